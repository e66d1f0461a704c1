// photon_band_survival.glsl against the processor's photon_band_survival.h:
// the Vulkan photons end and reweigh each band by the same rule as the CPU
// and OptiX photons, each band against its own start.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "common/transport/photon_band_survival.h"
#include "../float_words.h"
#include "../lavapipe_device.h"
#include "../probe_dispatch.h"

namespace {

class PhotonBandSurvivalShader : public vulkan_test::LavapipeTest {};

// Also the layout of the probe's buffers: a case's starts begin eight words after its weights.
constexpr int kBands = 8;
// Any negative value would do: the roulette runs only for a draw of zero or more.
constexpr float kNoRoulette = -1.0f;

struct Case {
    const char* name;
    int count;
    float u;  // the roulette's draw, or kNoRoulette
    // At most kBands entries, and as many starts as weights, because both are packed by the
    // weights' length. `count` may be smaller.
    std::vector<float> weights, starts;
    std::vector<float> after;  // the weights the rule leaves
    bool alive;
};

TEST_F(PhotonBandSurvivalShader, EachBandGoesOnAgainstItsOwnStart) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The roulette case at draw 0.5: 6e5 of 1e6 has chance 0.6, survives and returns to 6e5 / 0.6
    // = 1e6; 4e-10 of 1e-9 has 0.4 and ends; 3.0 of 1.0 is capped at 0.95 and becomes 3 / 0.95.
    const std::vector<Case> cases = {
        {"a faint band beside a bright one is cut against its own start", 3, kNoRoulette,
         {0.5f, 0.5e-9f, 5e-9f}, {1e6f, 1e-9f, 1.0f}, {0.5f, 0.5e-9f, 0.0f}, true},
        {"no band above its cut, or not a number", 2, kNoRoulette, {1e-9f, nan}, {1.0f, 1.0f}, {0.0f, 0.0f}, false},
        {"a band without light ends, the others go on", 2, kNoRoulette, {0.0f, 0.3f}, {0.0f, 1.0f}, {0.0f, 0.3f}, true},
        {"the roulette plays each band's own chance against one draw", 4, 0.5f,
         {6e5f, 4e-10f, 3.0f, 7e-10f}, {1e6f, 1e-9f, 1.0f, 1e-9f}, {1e6f, 0.0f, 3.0f / 0.95f, 1e-9f}, true},
        {"the roulette ends every band", 2, 0.9f, {0.3f, 5e-10f}, {1.0f, 1e-9f}, {0.0f, 0.0f}, false},
        {"bands past the count are left as they are", 1, 0.5f, {0.8f, 1e-12f}, {1.0f, 1.0f}, {1.0f, 1e-12f}, true},
    };
    std::vector<uint32_t> inputs;
    for (const Case& c : cases) {
        // Words 0 to 7 are weights, 8 to 15 starts, 16 the count, 17 the draw; the last two stay
        // zero.
        std::array<uint32_t, 20> words{};
        for (std::size_t b = 0; b < c.weights.size(); ++b) {
            words[b] = vulkan_test::float_word(c.weights[b]);
            words[kBands + b] = vulkan_test::float_word(c.starts[b]);
        }
        words[16] = static_cast<uint32_t>(c.count);
        words[17] = vulkan_test::float_word(c.u);
        inputs.insert(inputs.end(), words.begin(), words.end());
    }
    const vulkan_test::Probe probe(context(), "photon_band_survival_probe.spv", 2);
    // Twelve words per case, eight weights and then the alive flag. They are prefilled with 7, so
    // a flag the shader never wrote matches neither 0 nor 1.
    const std::vector<uint32_t> device = probe.run({inputs, std::vector<uint32_t>(12 * cases.size(), 7u)}, 1)[1];
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::array<double, kBands> weights{}, starts{};
        for (std::size_t b = 0; b < c.weights.size(); ++b) {
            weights[b] = c.weights[b];
            starts[b] = c.starts[b];
        }
        // The cut comes first and changes the weights in place; the roulette then plays only with
        // what is left, and only if some band is.
        bool alive = tarn::transport::keep_photon_bands(weights, starts, c.count);
        if (alive && c.u >= 0.0f) alive = tarn::transport::play_photon_band_roulette(weights, starts, c.count, c.u);
        EXPECT_EQ(alive, c.alive) << "processor";
        EXPECT_EQ(device[12 * i + 8], c.alive ? 1u : 0u) << "shader";
        for (std::size_t b = 0; b < c.after.size(); ++b) {
            const double want = c.after[b];
            const double shader = vulkan_test::word_float(device[12 * i + b]);
            // The tolerance scales with the expected weight, so faint bands near 1e-9 are held as
            // tightly as bright ones, and an ended band must be exactly zero.
            EXPECT_NEAR(weights[b], want, 1e-6 * want) << "processor, band " << b;
            EXPECT_NEAR(shader, want, 1e-6 * want) << "shader, band " << b;
        }
    }
}

}  // namespace
