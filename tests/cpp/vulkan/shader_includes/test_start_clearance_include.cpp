// start_clearance.glsl against the processor's start_clearance: the Vulkan
// photons and terrain-following camera rays start as far back from their
// plane as the C++ ones, bit for bit, so that both trace the same paths.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "common/geometry/start_clearance.h"
#include "../float_words.h"
#include "../lavapipe_device.h"
#include "../probe_dispatch.h"

namespace {

using vulkan_test::float_word;

class StartClearanceShader : public vulkan_test::LavapipeTest {};

TEST_F(StartClearanceShader, AgreesWithTheProcessor) {
    // Sizes from a leaf's millimetres to a 20 km tile, and coordinates from the
    // origin to projected map coordinates, each also past the other.
    const std::vector<float> sizes = {0.0f, std::numeric_limits<float>::denorm_min(), 1e-3f, 0.3f, 2.0f, 2e4f, 1e9f};
    const std::vector<float> magnitudes = {0.0f, 1e-3f, 100.0f, 1e4f, 5e6f, 1e30f};
    std::vector<uint32_t> inputs;
    for (const float size : sizes)
        for (const float magnitude : magnitudes) inputs.insert(inputs.end(), {float_word(size), float_word(magnitude)});
    const std::size_t n = inputs.size() / 2;
    const vulkan_test::Probe probe(context(), "start_clearance_probe.spv", 2);
    const std::vector<uint32_t> device = probe.run({inputs, std::vector<uint32_t>(n, 7u)}, 1)[1];
    for (std::size_t i = 0; i < n; ++i) {
        const float size = vulkan_test::word_float(inputs[2 * i]), magnitude = vulkan_test::word_float(inputs[2 * i + 1]);
        SCOPED_TRACE(testing::Message() << "size " << size << ", magnitude " << magnitude);
        EXPECT_EQ(device[i], float_word(tarn::start_clearance(size, magnitude)));
    }
}

}  // namespace
