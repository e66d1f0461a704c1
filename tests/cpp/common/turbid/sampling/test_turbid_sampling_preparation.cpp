/*
 * Covers the step that turns a sampling request into prepared owners with world-space triangles,
 * volume, sample weight, stream key and tag. One test pins the identifiers, a long table checks
 * which message each malformed request gets, and the last two follow the geometry and the
 * candidate limit through with worked numbers. Each table row builds its own request from a valid
 * cube or pair of owners and changes little else, so the message points to the rule that was
 * broken.
 */
#include "common/turbid/sampling/turbid_sampling_preparation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../failure_message.h"
#include "boundary_fixtures.h"

namespace {

using namespace tarn::test;
using tarn::backend::PreparedTurbidSamplingRequest;
using tarn::backend::turbid_sampling_debug_detail::prepare_request;
using tarn::turbid::TurbidDomainComponent;

TEST(TurbidSamplingPreparation, OwnerIdentifiers) {
    struct Case {
        uint64_t seed, instance, model;
        uint32_t stream_key, owner_tag;
    };
    // The seed changes only the stream key, while the model id changes the tag as well. Sample ids
    // are built from the tag, so reseeding an owner keeps its part of the id. These values are
    // fixed because a different hash would silently give other samples and ids for the same
    // request.
    const std::vector<Case> cases = {
        {0, 1, 1, 0x7a008676u, 0x43e0b941u},
        {42, 1, 1, 0xed9bf8ddu, 0x43e0b941u},
        {0, 1, 2, 0x5dab33c5u, 0x9077c36du},
    };
    for (const Case& c : cases) {
        SamplingRequestFixture f(cube_mesh());
        f.components[0].instance_id = c.instance;
        f.components[0].model_id = c.model;
        f.sampling.seed = c.seed;
        const PreparedTurbidSamplingRequest p = prepare_request(f.request());
        EXPECT_EQ(p.owners[0].stream_key, c.stream_key) << c.seed << " " << c.model;
        EXPECT_EQ(p.owners[0].owner_tag, c.owner_tag) << c.seed << " " << c.model;
    }
}

// Two owners over the whole geometry with the given (instance, model) pairs.
SamplingRequestFixture two_owners(uint64_t i0, uint64_t m0, uint64_t i1, uint64_t m1) {
    SamplingRequestFixture f(cube_mesh());
    // The last arguments differ, so a row that repeats the instance and model is refused for that
    // pair alone.
    f.components = {component_for(f.mesh, i0, m0, 100), component_for(f.mesh, i1, m1, 101)};
    return f;
}

// Row, column and translation of a 3 x 4 transform that scales the axes.
std::array<float, 12> scaling(float sx, float sy, float sz) { return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0}; }

TEST(TurbidSamplingPreparation, RefusesInCheckOrder) {
    const std::string bounds = "Turbid component bounds do not match closed triangle boundary";
    const std::string nesting = "Turbid connected shell orientation does not match outer/cavity nesting semantics";
    struct Case {
        const char* what;
        std::function<SamplingRequestFixture()> fixture;
        std::string message;
    };
    // Wraps a change into a function that builds a fresh cube on each call, so no row sees another
    // row's edits.
    const auto cube_with = [](std::function<void(SamplingRequestFixture&)> change) {
        return [change] {
            SamplingRequestFixture f(cube_mesh());
            change(f);
            return f;
        };
    };
    const auto declared = [](int side, float value) {
        return [side, value](SamplingRequestFixture& f) {
            (side == 0 ? f.components[0].bounds_min : f.components[0].bounds_max)[0] = value;
        };
    };
    // Shows that the bounds tolerance grows with the coordinates. At 1001 an offset of 0.9e-5
    // moves the declared bound by about 0.009 and still passes, whereas near the origin a
    // difference of only 1.1e-5 is refused.
    const auto far_cube = [](float offset) {
        return [offset] {
            SamplingRequestFixture f(cube_mesh(1000, 1001));
            f.components[0].bounds_max[1] = 1001 * (1 + offset);
            return f;
        };
    };
    // Scaling x by -1 reverses the winding, so a mesh that faces outward in object space faces
    // inward in world space and needs orientation -1. The declared x range has to move from [0, 1]
    // to [-1, 0] too, or the bounds check would refuse the row first.
    const auto mirrored = [](int8_t orientation) {
        return [orientation](SamplingRequestFixture& f) {
            TurbidDomainComponent& c = f.components[0];
            c.object_to_world = scaling(-1, 1, 1);
            c.bounds_min[0] = -1, c.bounds_max[0] = 0;
            c.closed_orientation = orientation;
        };
    };
    // Rows with an empty message are requests that must pass, often placed beside the nearest one
    // that must fail. The last two rows use distinct id pairs whose 32-bit hashes coincide. Stream
    // keys also depend on the seed, so that pair relies on the fixture's seed and need not collide
    // under another.
    const std::vector<Case> cases = {
        {"outward cube", cube_with([](SamplingRequestFixture&) {}), ""},
        {"outward cube, inward orientation", cube_with([](SamplingRequestFixture& f) {
             f.components[0].closed_orientation = -1;
         }),
         nesting},
        {"mirrored outward cube, inward orientation", cube_with(mirrored(-1)), ""},
        {"mirrored outward cube, outward orientation", cube_with(mirrored(1)), nesting},
        {"declared bounds 0.9e-5 off near the origin", cube_with(declared(0, -0.9e-5f)), ""},
        {"declared bounds 1.1e-5 off near the origin", cube_with(declared(0, -1.1e-5f)), bounds},
        {"declared bounds 0.9e-5 off far away", far_cube(0.9e-5f), ""},
        {"declared bounds 1.1e-5 off far away", far_cube(1.1e-5f), bounds},
        {"no leaf area density", cube_with([](SamplingRequestFixture& f) { f.components[0].leaf_area_density = 0; }),
         "Turbid leaf density and dimensions must be positive"},
        {"leaf area past float range",
         cube_with([](SamplingRequestFixture& f) {
             // The density fits in a float by itself, but the volume of 24 brings the leaf area to
             // 7.2e39, past the float maximum of about 3.4e38.
             f.components[0].object_to_world = scaling(2, 3, 4);
             f.components[0].bounds_max = {2, 3, 4};
             f.components[0].leaf_area_density = 3e38f;
         }),
         "overflow: Turbid target leaf area and sample weight must be finite, positive, and float-representable"},
        {"budget past the limit", cube_with([](SamplingRequestFixture& f) { f.sampling.sample_budget = 4194304; }),
         "overflow: Turbid accepted sample budget exceeds the native candidate/index limit"},
        {"no sampling revision", cube_with([](SamplingRequestFixture& f) { f.sampling_revision = 0; }),
         "sampling revision must be non-zero"},
        {"owner vertex offsets alone", cube_with([](SamplingRequestFixture& f) { f.set_offsets({{0, 8}}); }),
         "Turbid per-owner geometry offsets must be supplied together"},
        {"owner vertex offsets short", cube_with([](SamplingRequestFixture& f) { f.set_offsets({{0}, {0, 12}}); }),
         "Turbid owner vertex buffer length mismatch"},
        {"owner triangle offsets short of the end",
         cube_with([](SamplingRequestFixture& f) { f.set_offsets({{0, 8}, {0, 11}}); }),
         "Turbid owner triangle offsets must span the referenced buffer"},
        {"owner of three triangles",
         [] {
             SamplingRequestFixture f = two_owners(1, 1, 1, 2);
             f.mesh = joined(cube_mesh(), tetrahedron_mesh());
             // Dropping the last three indices leaves the tetrahedron with three of its four
             // faces. No closed surface has fewer than four triangles, and the offsets 12 to 15
             // describe the shortened buffer correctly, so only the missing face is at fault.
             f.mesh.triangles.resize(f.mesh.triangles.size() - 3);
             f.set_offsets({{0, 8, 12}, {0, 12, 15}});
             return f;
         },
         "Turbid owner geometry is missing a closed boundary"},
        {"part offsets without part triangles",
         cube_with([](SamplingRequestFixture& f) { f.set_offsets({{0, 8}, {0, 12}, {0, 1}, {0, 8}}); }),
         "Turbid part geometry offsets must be supplied together"},
        {"one part per owner",
         cube_with([](SamplingRequestFixture& f) { f.set_offsets({{0, 8}, {0, 12}, {0, 1}, {0, 8}, {0, 12}}); }), ""},
        {"part ranges that do not meet the owner's",
         [] {
             SamplingRequestFixture f = two_owners(1, 1, 1, 2);
             f.mesh = joined(cube_mesh(), cube_mesh());
             // The offsets are, in order, owner vertices, owner triangles, parts per owner, part
             // vertices and part triangles. The first part ends at vertex 6 while its owner ends
             // at 8.
             f.set_offsets({{0, 8, 16}, {0, 12, 24}, {0, 1, 2}, {0, 6, 16}, {0, 12, 24}});
             return f;
         },
         "Turbid part ranges do not partition owner geometry"},
        {"a triangle of another owner's vertices",
         [] {
             SamplingRequestFixture f = two_owners(1, 1, 1, 2);
             f.mesh = joined(cube_mesh(), cube_mesh());
             // Vertex 8 is the first one of the second owner, but triangle 0 belongs to the first,
             // whose range is 0 to 7. The index is valid for the whole buffer and wrong only for
             // its owner.
             f.mesh.triangles[0] = 8;
             f.set_offsets({{0, 8, 16}, {0, 12, 24}});
             return f;
         },
         "Turbid part triangle references another geometry range"},
        {"equal instance and model", [] { return two_owners(1, 1, 1, 1); }, "duplicate stable instance-component id"},
        {"owner tags that collide", [] { return two_owners(38, 309, 40, 185); },
         "Turbid stable owner tag collision; no ambiguous sample IDs were generated"},
        {"stream keys that collide", [] { return two_owners(706, 3843685962u, 417, 2355508549u); },
         "Turbid owner stream key collision; no correlated native sampling streams were launched"},
    };
    for (const Case& c : cases) {
        SamplingRequestFixture f = c.fixture();
        EXPECT_EQ(failure([&] { prepare_request(f.request()); }), c.message) << c.what;
    }
}

TEST(TurbidSamplingPreparation, WorldGeometryVolumeAndWeight) {
    SamplingRequestFixture f(cube_mesh());
    TurbidDomainComponent& c = f.components[0];
    c.object_to_world = {2, 0, 0, 5, 0, 3, 0, 0, 0, 0, 4, 0};  // diag(2, 3, 4), moved by 5 along x
    c.bounds_min = {5, 0, 0};
    c.bounds_max = {7, 3, 4};
    c.leaf_area_density = 0.5f;
    f.sampling.sample_budget = 8;
    const PreparedTurbidSamplingRequest p = prepare_request(f.request());
    ASSERT_EQ(p.owners.size(), 1u);
    const auto& owner = p.owners[0];
    EXPECT_DOUBLE_EQ(owner.volume, 24.0);
    // Density times volume, shared equally among the budgeted samples: 0.5 * 24 / 8 = 1.5.
    EXPECT_FLOAT_EQ(owner.sample_weight, 0.5f * 24 / 8);
    // Vertices are stored per triangle corner, 12 * 3 = 36, instead of the 8 shared ones. The
    // assertion stops the test here because the next lines index into the array.
    ASSERT_EQ(owner.world_vertices.size(), 36u);
    // Corner 3 of the bottom face's first triangle is (1, 1, 0) in object space.
    EXPECT_EQ(owner.world_vertices[2].x, 7.0f);
    EXPECT_EQ(owner.world_vertices[2].y, 3.0f);
    EXPECT_EQ(owner.world_vertices[2].w, 0.0f);
}

TEST(TurbidSamplingPreparation, CandidateLimit) {
    SamplingRequestFixture f(cube_mesh());
    f.sampling.sample_budget = 4194303;
    // Without a limit of its own, a request gets 1024 candidates per budgeted sample. For 4194303
    // this still fits in 32 bits, while a budget of 4194304 would give exactly 2^32, which is why
    // the table above refuses it.
    EXPECT_EQ(prepare_request(f.request()).candidate_limit, 4294966272u);
    f.candidate_limit = 1000;
    EXPECT_EQ(prepare_request(f.request()).candidate_limit, 1000u);
}

}  // namespace
