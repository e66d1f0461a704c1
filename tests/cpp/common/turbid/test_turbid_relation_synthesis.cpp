/*
 * Takes one placed cube from a compiled domain to committed scene relations and checks that they
 * describe it in world coordinates. The order is fixed: the domain is compiled into the store,
 * relations are synthesised from that store, and the commit puts them back into it, where the
 * coverage check and the assertions read them. Bounds and volume are compared directly, the
 * boundary by asking whether a point lies inside it.
 */
#include "common/turbid/turbid_relation_synthesis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "common/turbid/turbid_domain_compile.h"
#include "common/turbid/turbid_relation_coverage.h"
#include "common/turbid/turbid_scene_relations_commit.h"
#include "sampling/boundary_fixtures.h"
#include "turbid_sampler_double.h"

namespace {

using namespace tarn::backend;

// Whether the part's closed boundary encloses p, by the solid angle its
// triangles subtend there (about 4 pi inside, 0 outside), in double.
bool part_contains(const TurbidSceneRelations& r, const TurbidScenePartRelation& part, std::array<double, 3> p) {
    double sum = 0;
    for (uint64_t t = part.triangle_offset; t < part.triangle_offset + part.triangle_count; ++t) {
        double v[3][3];
        for (int k = 0; k < 3; ++k) {
            for (int axis = 0; axis < 3; ++axis) v[k][axis] = r.vertices[3 * r.triangles[3 * t + k] + axis] - p[axis];
        }
        const auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
        const double bc[3] = {v[1][1] * v[2][2] - v[1][2] * v[2][1], v[1][2] * v[2][0] - v[1][0] * v[2][2],
                              v[1][0] * v[2][1] - v[1][1] * v[2][0]};
        const double la = std::sqrt(dot(v[0], v[0])), lb = std::sqrt(dot(v[1], v[1])), lc = std::sqrt(dot(v[2], v[2]));
        // The atan2 gives half the triangle's signed solid angle, hence the factor 2, and stays
        // correct when the denominator is negative.
        sum += 2 * std::atan2(dot(v[0], bc),
                              la * lb * lc + dot(v[0], v[1]) * lc + dot(v[0], v[2]) * lb + dot(v[1], v[2]) * la);
    }
    // Inward triangles make the sum negative, so only its size counts; 2 pi is halfway between the
    // two possible results.
    return std::fabs(sum) > 2 * M_PI;
}

TEST(TurbidRelationSynthesis, APlacedCrownIsFoundWhereItWasPlaced) {
    // The unit cube turned a quarter about z and moved by (5, 0, 1): [4, 5] x [0, 1] x [1, 2].
    tarn::test::SamplingRequestFixture f(tarn::test::cube_mesh());
    // The matrix gives x' = 5 - y, y' = x, z' = z + 1. The bounds are written out by hand, so they
    // must change together with it.
    f.components[0].object_to_world = {0, -1, 0, 5, 1, 0, 0, 0, 0, 0, 1, 1};
    f.components[0].bounds_min = {4, 0, 1};
    f.components[0].bounds_max = {5, 1, 2};
    tarn::turbid::TurbidSamplingDebugRequest request = f.request();
    request.domain_key = 10;
    TurbidDomainStorage store;
    compile_turbid_domain(store, request, tarn::test::prefix_sampler);

    commit_turbid_scene_relations(store, synthesize_turbid_scene_relations(store));
    check_turbid_relation_coverage(store);
    const TurbidSceneRelations& r = store.relations;
    ASSERT_EQ(r.parts.size(), 1u);
    const TurbidScenePartRelation& part = r.parts[0];
    EXPECT_EQ(part.bounds_min, (std::array<float, 3>{4, 0, 1}));
    EXPECT_EQ(part.bounds_max, (std::array<float, 3>{5, 1, 2}));
    EXPECT_DOUBLE_EQ(part.volume, 1.0);
    EXPECT_TRUE(part_contains(r, part, {4.25, 0.75, 1.5}));
    EXPECT_FALSE(part_contains(r, part, {0.25, 0.75, 0.5}));  // the same point of the unplaced cube
}

}  // namespace
