// Rays through the edges two triangles of a lifted ground share meet it: the
// CPU scene traverses in coordinates moved toward the scene (traversal_shift.h),
// and its hit records stay in world coordinates.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"
#include "embree/traversal_shift.h"

namespace {

using tarn::float3;
using tarn::int3;
using tarn::embree::EmbreeSceneManager;
using tarn::embree::exact_shift;

constexpr int kQuadsX = 6, kQuadsY = 4;  // of a ground of scale by 0.75 scale

// How the ground gets to its height: in its own vertices, by its instance's
// translation, or moved there by a new transform after a build at zero.
enum class Placement { vertices, instance, moved };

struct Case {
    const char* name;
    double scale, lift, view_degrees;
    Placement placement;
};

// A ground of kQuadsX by kQuadsY quads (two triangles each, sharing the
// diagonal) at height z, the vertices rounded once from double as a user's
// arrays are.
int32_t add_ground(EmbreeSceneManager& s, double scale, double z) {
    std::vector<float3> v;
    std::vector<int3> t;
    for (int j = 0; j <= kQuadsY; ++j)
        for (int i = 0; i <= kQuadsX; ++i)
            v.push_back({float(scale * i / kQuadsX), float(0.75 * scale * j / kQuadsY), float(z)});
    const auto k = [](int i, int j) { return j * (kQuadsX + 1) + i; };
    for (int j = 0; j < kQuadsY; ++j)
        for (int i = 0; i < kQuadsX; ++i) {
            t.push_back({k(i, j), k(i + 1, j), k(i + 1, j + 1)});
            t.push_back({k(i, j), k(i + 1, j + 1), k(i, j + 1)});
        }
    return s.add_mesh(v, {}, t, 0, {});
}

void build_ground(EmbreeSceneManager& s, const Case& c) {
    s.add_material(tarn::MaterialType::Lambertian, -1, tarn::EnergyPolicy::Reject, tarn::kNoSurfaceModelId);
    const bool in_vertices = c.placement == Placement::vertices;
    const int32_t mesh = add_ground(s, c.scale, in_vertices ? c.lift : 0.0);
    const bool by_instance = c.placement == Placement::instance;
    s.add_instance(mesh, 0, 0, by_instance ? static_cast<float>(c.lift) : 0.0f, 1);
    s.build();
    if (c.placement != Placement::moved) return;
    const float lifted[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, static_cast<float>(c.lift)};
    s.update_instance_transform(0, lifted);
    s.refit_ias();
}

class LiftedGround : public ::testing::TestWithParam<Case> {};

// Rays from a scale's distance aimed at points of the quads' diagonals and
// borders, at the case's view zenith and every azimuth, each traced by every
// query: the closest hit, the shadow test, and both in packets of 8. The
// closest hit lies where the ray meets the ground's plane, within its bound.
TEST_P(LiftedGround, RaysThroughSharedEdgesMeetIt) {
    const Case c = GetParam();
    EmbreeSceneManager s;
    build_ground(s, c);
    const auto rays = s.rays("tracing rays");
    constexpr int kPacket = 8, kRays = 4000;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.02, 0.98);
    const double zenith = c.view_degrees * M_PI / 180.0;
    int closest_misses = 0, shadow_misses = 0, packet_misses = 0, shadow_packet_misses = 0, off_plane = 0;
    for (int n = 0; n < kRays; n += kPacket) {
        float3 origins[kPacket], directions[kPacket];
        for (int k = 0; k < kPacket; ++k) {
            // A point along a diagonal, or along a border of two quads across x or across y.
            const int edge = (n + k) % 3;
            const int i = static_cast<int>(rng() % (edge == 2 ? kQuadsX - 1 : kQuadsX)) + (edge == 2 ? 1 : 0);
            const int j = static_cast<int>(rng() % (edge == 1 ? kQuadsY - 1 : kQuadsY)) + (edge == 1 ? 1 : 0);
            const double a = u(rng);
            const double fx = edge == 2 ? i : i + a, fy = edge == 1 ? j : j + a;
            const double x = c.scale * fx / kQuadsX, y = 0.75 * c.scale * fy / kQuadsY;
            const double azimuth = 2.0 * M_PI * u(rng);
            const double d[3] = {-std::sin(zenith) * std::cos(azimuth), -std::sin(zenith) * std::sin(azimuth),
                                 -std::cos(zenith)};
            const double reach = c.scale;
            directions[k] = {float(d[0]), float(d[1]), float(d[2])};
            origins[k] = {float(x - reach * d[0]), float(y - reach * d[1]), float(c.lift - reach * d[2])};
        }
        const bool active[kPacket] = {true, true, true, true, true, true, true, true};
        tarn::backend::RayHit packet_hits[kPacket];
        bool blocked[kPacket];
        ASSERT_TRUE(rays.trace_ray_packet(origins, directions, active, kPacket, 0.0f, 1e30f, packet_hits));
        for (int k = 0; k < kPacket; ++k) {
            const float3 o = origins[k], d = directions[k];
            const auto hit = rays.trace_ray(o, d, 0.0f, 1e30f, false);
            closest_misses += hit.hit ? 0 : 1;
            shadow_misses += rays.trace_shadow(o, d, 0.0f, 1e30f) ? 0 : 1;
            packet_misses += packet_hits[k].hit ? 0 : 1;
            ASSERT_TRUE(rays.trace_shadow_packet(&origins[k], d, active, 1, 0.0f, 1e30f, blocked));
            shadow_packet_misses += blocked[0] ? 0 : 1;
            if (!hit.hit) continue;
            // Where the float ray meets the plane z = lift (exactly, in double).
            const double t = (c.lift - double(o.z)) / double(d.z);
            const double want[3] = {o.x + t * d.x, o.y + t * d.y, c.lift};
            const double got[3] = {hit.position.x, hit.position.y, hit.position.z};
            for (int a = 0; a < 3; ++a)
                off_plane += std::fabs(got[a] - want[a]) <= 4.0 * hit.position_error + 1e-7 * c.scale ? 0 : 1;
        }
    }
    EXPECT_EQ(closest_misses, 0) << c.name;
    EXPECT_EQ(shadow_misses, 0) << c.name;
    EXPECT_EQ(packet_misses, 0) << c.name;
    EXPECT_EQ(shadow_packet_misses, 0) << c.name;
    EXPECT_EQ(off_plane, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Grounds, LiftedGround,
    ::testing::Values(Case{"1 m squares 10 km up", 1.0, 1e4, 45.0, Placement::vertices},
                      Case{"1 cm squares 100 m up, grazing", 1e-2, 100.0, 80.0, Placement::vertices},
                      Case{"1 m squares placed 10 km up", 1.0, 1e4, 45.0, Placement::instance},
                      Case{"1 m squares moved 10 km up", 1.0, 1e4, 45.0, Placement::moved}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The move along an axis is exact for every coordinate of the range, and none
// where the range meets zero or spans more than a factor of 4.
TEST(TraversalShift, MovesARangeExactlyOrNotAtAll) {
    EXPECT_EQ(exact_shift(10000.0f, 10000.0f), 10000.0f);
    EXPECT_EQ(exact_shift(-10000.2f, -9999.0f), -exact_shift(9999.0f, 10000.2f));
    EXPECT_EQ(exact_shift(0.0f, 1.0f), 0.0f);
    EXPECT_EQ(exact_shift(-1.0f, 1.0f), 0.0f);
    EXPECT_EQ(exact_shift(1.0f, 4.5f), 0.0f);
    for (const auto& [lo, hi] : {std::pair{100.0f, 100.01f}, std::pair{1.0f, 4.0f}, std::pair{3e-3f, 5e-3f}}) {
        const float s = exact_shift(lo, hi);
        ASSERT_NE(s, 0.0f) << lo;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> x(lo, hi);
        for (int k = 0; k < 1000; ++k) {
            const float v = k == 0 ? lo : k == 1 ? hi : x(rng);
            EXPECT_EQ(double(v - s), double(v) - double(s)) << v;
        }
    }
}

}  // namespace
