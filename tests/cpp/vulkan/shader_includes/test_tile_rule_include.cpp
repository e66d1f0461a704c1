// tile_rule.glsl against the processor's scene_is_tiled: the shaders decide
// whether a scene is tiled by the same rule as every C++ tracer.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "common/sampling/tile_rule.h"
#include "../lavapipe_device.h"
#include "../probe_dispatch.h"

namespace {

class TileRuleShader : public vulkan_test::LavapipeTest {};

// Copies the object representation, so -0.0, the denormal and the NaN reach the shader's words
// with their exact bits, which a numeric conversion to an integer would lose.
uint32_t bits(float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
}

struct Case {
    int32_t count;
    float x, y;
    bool tiled;
};

TEST_F(TileRuleShader, AgreesWithTheProcessor) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denormal = std::numeric_limits<float>::denorm_min();
    // The last count of its row is written -2147483647 - 1 because 2147483648 does not fit an int,
    // so negating it would not give an int32_t literal.
    const std::vector<Case> cases = {
        {3, 2.0f, 2.0f, true},      {1, 1e9f, 1e-30f, true},   {2147483647, 2.0f, 2.0f, true},
        {3, -2.0f, 2.0f, false},    {3, 2.0f, -2.0f, false},   {3, 0.0f, 2.0f, false},
        {3, -2.0f, -2.0f, false},   {3, -0.0f, 2.0f, false},   {3, 2.0f, nan, false},
        {0, 2.0f, 2.0f, false},     {-2, 2.0f, 2.0f, false},   {-2147483647 - 1, 2.0f, 2.0f, false},
        {0, 0.0f, 0.0f, false},     {3, denormal, 2.0f, true},
    };
    std::vector<uint32_t> inputs;
    // Four words per item: the count, the two sizes and a zero as padding. A negative count wraps
    // modulo 2^32, -2 becoming 0xfffffffe, which keeps its bit pattern.
    for (const Case& c : cases) inputs.insert(inputs.end(), {static_cast<uint32_t>(c.count), bits(c.x), bits(c.y), 0u});
    const vulkan_test::Probe probe(context(), "tile_rule_probe.spv", 2);
    // The results start at 7, which is neither answer, so an item the shader never writes fails
    // below.
    const std::vector<uint32_t> device = probe.run({inputs, std::vector<uint32_t>(cases.size(), 7u)}, 1)[1];
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "count " << c.count << ", sizes " << c.x << " x " << c.y);
        // Checking the processor against the table as well keeps both sides from passing by
        // sharing a wrong answer.
        EXPECT_EQ(tarn::scene_is_tiled(c.count, c.x, c.y), c.tiled);
        EXPECT_EQ(device[i], c.tiled ? 1u : 0u);
    }
}

}  // namespace
