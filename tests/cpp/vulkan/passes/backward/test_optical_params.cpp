// The parameter block of the backward optical shaders, word by word where a
// shader depends on it.

#include <gtest/gtest.h>

#include <cstring>

#include "vulkan/passes/backward/optical_params.h"

namespace {

using namespace tarn::vulkan;

// Reads the bits of a packed word back as the float stored there. The copy through memcpy avoids
// the undefined behavior of reading a uint32_t through a float pointer.
float as_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

int32_t as_int(uint32_t w) {
    int32_t i;
    std::memcpy(&i, &w, 4);
    return i;
}

// One fully filled request that the tests below share. Its values mostly differ from one another,
// so a word packed at a neighbour's offset shows up as a wrong number; the three primitive counts,
// for instance, are 1000, 1200 and 1234.
OpticalParamsInputs inputs() {
    OpticalParamsInputs in;
    in.sensor.type = 1;
    in.sensor.width = 64;
    in.sensor.height = 48;
    in.sensor.fov = 0.75f;
    // Each element gets its own value, k + 0.5, so a shifted or transposed matrix would be seen.
    // Element 15 is 15.5.
    for (int k = 0; k < 16; ++k) in.sensor.camera_to_world[k] = static_cast<float>(k) + 0.5f;
    in.bands = 3;
    in.spp = 40;
    in.max_depth = 7;
    in.emitter.direction = {0.0f, 0.6f, 0.8f};
    in.emitter.spectral_offset = 12;
    in.sky.select_directional(30);
    in.repetition.num_repetitions = 2147483647;  // past a float's exact integers
    in.scene_max_z = 4.5f;
    in.scene_min_z = -1.25f;
    in.fluorescence_matrix_set_id = 3;
    in.instance_sif = true;
    in.instance_sif_grids = true;
    in.sided_sif = true;
    in.primitive_emissivities = true;
    in.primitive_temperature_count = 1000;  // published before instances were added
    in.primitive_emissivity_count = 1200;
    in.preassembled_sif = true;
    in.primitive_count = 1234;
    return in;
}

TEST(OpticalParams, SceneAndRequestWords) {
    // The second argument of optical_param_word is a byte offset, not a word index: width is at 0,
    // height at 4, and matrix element 15 at 48 + 4 * 15 = 108.
    const GpuOpticalParams p = pack_optical_params(inputs());
    EXPECT_EQ(optical_param_word(p, 0), 64u);
    EXPECT_EQ(optical_param_word(p, 4), 48u);
    EXPECT_EQ(optical_param_word(p, 8), 3u);
    EXPECT_EQ(optical_param_word(p, 12), 40u);  // spp until a batch is written
    EXPECT_EQ(as_float(optical_param_word(p, 24)), 0.75f);
    EXPECT_EQ(optical_param_word(p, 32), 1u);
    EXPECT_EQ(as_int(optical_param_word(p, 44)), 30);
    EXPECT_EQ(as_float(optical_param_word(p, 48 + 4 * 15)), 15.5f);
    EXPECT_EQ(as_float(optical_param_word(p, 116)), 0.6f);
    EXPECT_EQ(optical_param_word(p, 124), 1000u);  // the entries of binding 11 that are temperatures
    EXPECT_EQ(optical_param_word(p, 140), 1200u);  // and then emissivities
    EXPECT_EQ(as_float(optical_param_word(p, 152)), 4.5f);
    // Reading the word as an integer proves that the count was not stored as a float, which would
    // have rounded it to 2147483648.
    EXPECT_EQ(as_int(optical_param_word(p, 156)), 2147483647);
    EXPECT_EQ(as_int(optical_param_word(p, 172)), 3);
    EXPECT_EQ(optical_param_word(p, 180), 1234u);
    // 16: emissivities follow in binding 11; 32: the SIF sources came
    // assembled; 64: the instances' SIF source grids follow their spectra
    EXPECT_EQ(optical_param_word(p, 188), 2u | 8u | 16u | 32u | 64u);
    EXPECT_EQ(as_int(optical_param_word(p, 192)), 12);
    EXPECT_EQ(as_int(optical_param_word(p, 196)), -1);
    EXPECT_EQ(optical_param_word(p, 200), 7u);
    EXPECT_EQ(as_int(optical_param_word(p, 204)), -1);
    EXPECT_EQ(optical_param_word(p, 212), 40u);
    EXPECT_EQ(optical_param_word(p, 224), 5u);
    EXPECT_EQ(as_float(optical_param_word(p, 236)), -1.25f);  // the bottom of the scene beside its top
}

// Rows differ in the products asked for. Standard error and event output together give bits 3,
// scattering order gives 4. The slice count is 0 without scattering order, and order + 2 in the
// rows that ask for it: 2 gives 4, 0 gives 2. The extra word is 1 only where scattering order
// meets a homogeneous medium; the order itself is written even when unused.
TEST(OpticalParams, ProductWords) {
    struct Case {
        bool standard_error, event_aov, scattering_order, homogeneous;
        int32_t order;
        uint32_t bits, slices, extra;
    };
    const Case cases[] = {
        {false, false, false, true, 2, 0, 0, 0},
        {true, true, false, true, 2, 3, 0, 0},
        {false, false, true, false, 2, 4, 4, 0},
        {false, false, true, true, 0, 4, 2, 1},
    };
    for (const Case& c : cases) {
        OpticalParamsInputs in = inputs();
        in.products = {c.standard_error, c.event_aov, c.scattering_order, c.order};
        in.homogeneous_medium = c.homogeneous;
        const GpuOpticalParams p = pack_optical_params(in);
        EXPECT_EQ(optical_param_word(p, 240), c.bits);
        EXPECT_EQ(as_int(optical_param_word(p, 244)), c.order);
        EXPECT_EQ(optical_param_word(p, 248), c.slices);
        EXPECT_EQ(optical_param_word(p, 252), c.extra);
    }
}

// Passes 32 to 39 over rows 20 to 47 form the last submission of this 40-sample, 48-row image.
// Writing a batch replaces the word at 12, which held all 40 samples, with the 8 passes of the
// batch, so a shader that needs the full count has to read the word at 212.
TEST(OpticalParams, BatchWordsPerSubmission) {
    GpuOpticalParams p = pack_optical_params(inputs());
    set_optical_params_batch(p, OpticalSubmission{32, 8, 20, 28});
    EXPECT_EQ(optical_param_word(p, 12), 8u);
    EXPECT_EQ(optical_param_word(p, 208), 32u);
    EXPECT_EQ(optical_param_word(p, 212), 40u);  // the total stays
    EXPECT_EQ(optical_param_word(p, 216), 20u);
    EXPECT_EQ(optical_param_word(p, 220), 28u);
}

}  // namespace
