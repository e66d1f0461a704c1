// leaves_scene_heights of ray_geometry.glsl against the processor's: every
// shader's walk through the tiles of a periodic scene ends by the same rule
// as the C++ walks, a ray above the scene heading up (or level) or below it
// heading down (or level) having left it.

#include <gtest/gtest.h>

#include <limits>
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
    std::vector<uint32_t> inputs;
    for (const Case& c : cases)
        inputs.insert(inputs.end(), {float_word(c.z), float_word(c.dz), float_word(c.bottom), float_word(c.top)});
    const vulkan_test::Probe probe(context(), "scene_heights_probe.spv", 2);
    const std::vector<uint32_t> device = probe.run({inputs, std::vector<uint32_t>(cases.size(), 7u)}, 1)[1];
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "z " << c.z << ", dz " << c.dz << ", heights " << c.bottom << " to " << c.top);
        EXPECT_EQ(tarn::leaves_scene_heights({0.5f, 0.5f, c.z}, {0.6f, 0.0f, c.dz}, c.bottom, c.top), c.left);
        EXPECT_EQ(device[i], c.left ? 1u : 0u);
    }
}

}  // namespace
