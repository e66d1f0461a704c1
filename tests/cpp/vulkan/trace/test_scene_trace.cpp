// The closest-hit trace on the device: records, facing and normals of hits
// and misses, and the trace buffers' growth.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../lavapipe_device.h"
#include "../scene_fixture.h"
#include "../thrown_message.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using tarn::vulkan::VulkanSceneManager;
using vulkan_test::ray;
using vulkan_test::thrown_message;

// Builds small scenes of unit squares on a test device, traces rays whose answers are known
// beforehand and checks the host records that come back. The order of calls matters: geometry goes
// in first, then build(), then trace_closest(), and geometry added after a build makes the scene
// unbuilt again. The tests also watch trace_capacity(), which is still 0 after an empty or refused
// batch and so shows that no trace buffers were made for it.
class SceneTraceTest : public vulkan_test::LavapipeTest {};

TEST_F(SceneTraceTest, FacingFollowsTheWorldSpaceWindingAlsoUnderAMirror) {
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    const int32_t square = vulkan_test::add_unit_square(s, 3);
    s.add_instance(square, 0, 0, 0, 1);
    // x mirrored onto [5, 6]: the world winding turns over, the square faces -z there.
    const float mirror[12] = {-1, 0, 0, 6, 0, 1, 0, 0, 0, 0, 1, 0};
    s.add_instance(square, mirror);
    s.build();
    const std::vector<tarn::backend::Ray> rays = {ray({0.25f, 0.5f, 1}, {0, 0, -1}), ray({0.25f, 0.5f, -1}, {0, 0, 1}),
                                                  ray({5.25f, 0.5f, 1}, {0, 0, -1}), ray({5.25f, 0.5f, -1}, {0, 0, 1})};
    const auto hits = s.trace_closest(rays);
    // Rays 0 and 1 meet the plain square from above and below, rays 2 and 3 the mirrored one. A
    // facing taken from the object-space winding would give false, true, false, true and fail on
    // the last two.
    const bool back[4] = {false, true, true, false};
    for (std::size_t i = 0; i < rays.size(); ++i) {
        ASSERT_TRUE(hits[i].hit) << i;
        EXPECT_EQ(hits[i].is_back_face, back[i]) << i;
        EXPECT_FLOAT_EQ(hits[i].t, 1.0f) << i;
        EXPECT_EQ(hits[i].instance_id, i < 2 ? 0 : 1) << i;
        // Global ids run on across instances: the first square takes 0 and 1 for its two
        // triangles, so primitive 0 of the second instance is 2.
        EXPECT_EQ(hits[i].global_primitive_id, hits[i].primitive_id + (i < 2 ? 0 : 2)) << i;
        EXPECT_EQ(hits[i].material_id, 3);
        EXPECT_EQ(hits[i].geometric_normal.z, -rays[i].direction.z) << i;  // against the ray
        EXPECT_EQ(hits[i].normal.z, hits[i].geometric_normal.z) << i;     // no vertex normals
    }
}

TEST_F(SceneTraceTest, TracingNeedsABuiltSceneAlsoForNoRays) {
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    const std::string unbuilt = "Vulkan: build the scene before tracing rays";
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { s.trace_closest({}); }), unbuilt);
    vulkan_test::add_unit_square(s);
    s.build();
    EXPECT_TRUE(s.trace_closest({}).empty());
    EXPECT_EQ(s.trace_capacity(), 0u);  // no buffers for no rays
    vulkan_test::add_unit_square(s);
    // The square added after build() makes the earlier build stale, so tracing is refused again,
    // with rays or without.
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { s.trace_closest({ray({0, 0, 1}, {0, 0, -1})}); }), unbuilt);
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { s.trace_closest({}); }), unbuilt);
}

TEST_F(SceneTraceTest, MissesKeepTheDefaultsAndBuffersGrowByDoubling) {
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    vulkan_test::add_unit_square(s);
    s.build();
    std::vector<tarn::backend::Ray> rays(65, ray({0.5f, 0.5f, 1}, {0, 0, -1}));
    rays[7] = ray({3, 3, 1}, {0, 0, -1});
    rays[7].tmax = 50.0f;
    // Capacity starts at 64 rays, doubles to 128 when 65 no longer fit, and stays at 128 for a
    // later batch of 10 because it does not shrink.
    const struct {
        std::size_t rays;
        uint64_t capacity;
    } steps[] = {{1, 64}, {65, 128}, {10, 128}};
    for (const auto& step : steps) {
        // The batch is cut from the end of the list, so the missing ray 7 is part of the batch of
        // 65 but not of those of 1 and 10.
        const std::vector<tarn::backend::Ray> batch(rays.end() - static_cast<std::ptrdiff_t>(step.rays), rays.end());
        ASSERT_EQ(s.trace_closest(batch).size(), step.rays);
        EXPECT_EQ(s.trace_capacity(), step.capacity) << step.rays;
    }
    const auto hits = s.trace_closest(rays);
    const tarn::backend::RayHit& miss = hits[7];
    EXPECT_FALSE(miss.hit);
    EXPECT_FALSE(miss.is_back_face);
    // A miss reports the ray's own tmax as its distance, which is why ray 7 was given a value that
    // can be told from a default.
    EXPECT_EQ(miss.t, 50.0f);
    EXPECT_EQ(miss.instance_id, -1);
    EXPECT_EQ(miss.primitive_id, -1);
    EXPECT_EQ(miss.global_primitive_id, -1);
    EXPECT_EQ(miss.material_id, -1);
    EXPECT_EQ(miss.position.z, 0.0f);
    EXPECT_EQ(miss.normal.z, 1.0f);
    EXPECT_EQ(miss.geometric_normal.z, 1.0f);
    for (std::size_t i = 0; i < rays.size(); ++i) EXPECT_EQ(hits[i].hit, i != 7) << i;
    EXPECT_FLOAT_EQ(hits[0].position.x, 0.5f);
    EXPECT_FLOAT_EQ(hits[0].position.z, 0.0f);
}

TEST_F(SceneTraceTest, RaysTheDeviceMayNotTakeAreRefusedBeforeAnyWork) {
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    vulkan_test::add_unit_square(s);
    s.build();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<tarn::backend::Ray> rays(3, ray({0.5f, 0.5f, 1}, {0, 0, -1}));
    // Each case spoils one field of a good ray and names the whole expected message. The last one
    // relies on the default tmin being above 0, since a tmax of 0 has to fall below it.
    const std::pair<std::function<void(tarn::backend::Ray&)>, const char*> cases[] = {
        {[&](tarn::backend::Ray& r) { r.origin.y = nan; }, "origins must be finite and within +-1e+09"},
        {[](tarn::backend::Ray& r) { r.origin.x = 1e30f; }, "origins must be finite and within +-1e+09"},
        {[](tarn::backend::Ray& r) { r.direction.z = std::numeric_limits<float>::infinity(); },
         "each row of directions must be a finite non-zero vector"},
        {[](tarn::backend::Ray& r) { r.direction = {0, 0, 0}; },
         "each row of directions must be a finite non-zero vector"},
        {[](tarn::backend::Ray& r) { r.tmin = -1e-3f; }, "t_min must be finite and >= 0"},
        {[](tarn::backend::Ray& r) { r.tmax = 0.0f; }, "t_max must be at least t_min"}};
    for (const auto& [change, message] : cases) {
        std::vector<tarn::backend::Ray> bad = rays;
        // The spoilt ray is the last of three, so a check that looked at just the first ray would
        // let it through.
        change(bad[2]);
        EXPECT_EQ(thrown_message<std::invalid_argument>([&] { s.trace_closest(bad); }), message);
    }
    // Still 0 after every refused batch: the rays are checked before any buffer is allocated.
    EXPECT_EQ(s.trace_capacity(), 0u);
}

}  // namespace
