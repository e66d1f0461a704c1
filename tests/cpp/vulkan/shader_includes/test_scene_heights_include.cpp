// leaves_scene_heights and tile_walk_goes_on of ray_geometry.glsl against the
// processor's: every shader's walk through the tiles of a periodic scene ends
// by the same rule as the C++ walks, once its count is spent or the ray has
// left the scene (above it heading up or level, below it heading down or
// level).

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "common/sampling/periodic_tiling.h"
#include "../float_words.h"
#include "../lavapipe_device.h"
#include "../probe_dispatch.h"

namespace {

using vulkan_test::float_word;

class SceneHeightsShader : public vulkan_test::LavapipeTest {};

struct Case {
    float z, dz, bottom, top;
    bool left;
};

TEST_F(SceneHeightsShader, AgreesWithTheProcessor) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases = {
        {5.0f, 0.8f, 0.0f, 3.0f, true},    {5.0f, 0.0f, 0.0f, 3.0f, true},   {5.0f, -0.0f, 0.0f, 3.0f, true},
        {5.0f, -0.8f, 0.0f, 3.0f, false},  {3.0f, 0.8f, 0.0f, 3.0f, false},  {1.0f, 0.8f, 0.0f, 3.0f, false},
        {1.0f, -0.8f, 0.0f, 3.0f, false},  {1.0f, 0.0f, 0.0f, 3.0f, false},  {-1.0f, -0.8f, 0.0f, 3.0f, true},
        {-1.0f, 0.0f, 0.0f, 3.0f, true},   {-1.0f, 0.8f, 0.0f, 3.0f, false}, {0.0f, -0.8f, 0.0f, 3.0f, false},
        {0.0f, -0.8f, 0.0f, 0.0f, false},  {1e-7f, 0.0f, 0.0f, 0.0f, true},  {5.0f, nan, 0.0f, 3.0f, false},
        {nan, 0.8f, 0.0f, 3.0f, false},    {inf, 0.8f, 0.0f, 3.0f, true},    {-inf, -0.8f, 0.0f, 3.0f, true},
    };
    // (wraps, count): below the count, at it, past it, a count of 0, a negative count, the largest count.
    const std::vector<std::pair<int32_t, int32_t>> walks = {
        {0, 1}, {1, 1}, {2, 1}, {0, 0}, {0, -1}, {2147483646, 2147483647}, {2147483647, 2147483647}};
    std::vector<uint32_t> inputs, counts;
    std::vector<std::pair<Case, std::pair<int32_t, int32_t>>> items;
    for (const Case& c : cases)
        for (const auto& w : walks) {
            items.push_back({c, w});
            inputs.insert(inputs.end(), {float_word(c.z), float_word(c.dz), float_word(c.bottom), float_word(c.top)});
            counts.insert(counts.end(), {static_cast<uint32_t>(w.first), static_cast<uint32_t>(w.second), 0u, 0u});
        }
    inputs.insert(inputs.end(), counts.begin(), counts.end());
    const vulkan_test::Probe probe(context(), "scene_heights_probe.spv", 2);
    const uint32_t groups = static_cast<uint32_t>((items.size() + 63) / 64);
    const std::vector<uint32_t> device = probe.run({inputs, std::vector<uint32_t>(2 * items.size(), 7u)}, groups)[1];
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Case& c = items[i].first;
        const auto [wraps, count] = items[i].second;
        SCOPED_TRACE(testing::Message() << "z " << c.z << ", dz " << c.dz << ", heights " << c.bottom << " to "
                                        << c.top << ", wraps " << wraps << " of " << count);
        const tarn::float3 o{0.5f, 0.5f, c.z}, d{0.6f, 0.0f, c.dz};
        const bool goes_on = wraps < count && !c.left;
        EXPECT_EQ(tarn::leaves_scene_heights(o, d, c.bottom, c.top), c.left);
        EXPECT_EQ(tarn::tile_walk_goes_on(wraps, count, o, d, c.bottom, c.top), goes_on);
        EXPECT_EQ(device[2 * i], c.left ? 1u : 0u);
        EXPECT_EQ(device[2 * i + 1], goes_on ? 1u : 0u);
    }
}

}  // namespace
