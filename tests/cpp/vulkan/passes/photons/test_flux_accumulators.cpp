// What the photon passes compute on the host without a device: the 32.32
// accumulator decoding, the forward pass's region layout, the variant table,
// the dispatch grid and the grid's index-range rule.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/validation/requests/photon_request_checks.h"
#include "../../thrown_message.h"
#include "vulkan/passes/common/fixed_point_accumulators.h"
#include "vulkan/passes/photons/flux_pass_params.h"
#include "vulkan/passes/photons/forward_accumulator_layout.h"
#include "vulkan/passes/four_component/four_component_pass.h"

namespace {

using namespace tarn::vulkan;

TEST(FixedPointAccumulators, DecodeUnsignedFractionAndIntegerWords) {
    struct Case {
        uint32_t fraction, integer;
        float value;
    };
    for (const Case& c : {Case{0x80000000u, 3u, 3.5f}, Case{0xFFFFFFFFu, 0u, 1.0f},  // 0.99999999977 rounds to 1
                          Case{0u, 0x80000000u, 2147483648.0f}, Case{0x40000000u, 0u, 0.25f}}) {
        const std::vector<float> v = decode_fixed_point_accumulators(std::vector<uint32_t>{c.fraction, c.integer}, 1);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0], c.value) << c.fraction << " " << c.integer;
    }
    EXPECT_TRUE(decode_fixed_point_accumulators(std::vector<uint32_t>{}, 0).empty());
    EXPECT_THROW(decode_fixed_point_accumulators(std::vector<uint32_t>{1u}, 1), std::out_of_range);
}

TEST(ForwardAccumulatorLayout, RegionsStartAtAlignedOffsets) {
    // 1 x 1 cells, one layer, three bands, no leaf slots (one row is still allocated).
    const ForwardAccumulatorLayout l = forward_accumulator_layout(256, 3, 3, 0);
    EXPECT_EQ(l.offset, (std::array<uint64_t, 7>{0, 256, 512, 768, 1024, 1280, 1536}));
    EXPECT_EQ(l.count, (std::array<uint64_t, 7>{3, 3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(l.size, 1560u);
    // Alignments below 4 bytes are raised to 4; leaf rows per slot.
    const ForwardAccumulatorLayout packed = forward_accumulator_layout(1, 10, 2, 5);
    EXPECT_EQ(packed.offset, (std::array<uint64_t, 7>{0, 80, 160, 176, 192, 208, 288}));
    EXPECT_EQ(packed.size, 368u);
    EXPECT_THROW(forward_accumulator_layout(256, UINT64_MAX / 4, 1, 0), std::overflow_error);
}

TEST(FluxShaderFamily, VariantsFilesAndDispatch) {
    struct Case {
        bool turbid, constant;
        FluxVariant slot;
        std::string file;
        uint32_t specialization;
    };
    for (const Case& c : {Case{false, true, kFluxConstant, "forward_flux_constant.spv", 0},
                          Case{true, false, kFluxTurbid, "forward_flux.spv", 1},
                          Case{true, true, kFluxTurbid, "forward_flux.spv", 1},
                          Case{false, false, kFluxGeneral, "forward_flux.spv", 0}}) {
        const FluxVariantChoice v = flux_variant(c.turbid, c.constant);
        EXPECT_EQ(v.slot, c.slot);
        EXPECT_EQ(v.shader, c.file);
        EXPECT_EQ(v.specialization, c.specialization);
    }
    const DispatchGrid grid = flux_dispatch_grid(65, 3);
    EXPECT_EQ(grid.x, 2u);
    // One row per block of kFluxBandsPerPhoton bands: a path carries all bands of its block.
    for (const auto& [bands, rows] : {std::pair{1, 1u}, {3, 1u}, {8, 1u}, {9, 2u}, {17, 3u}})
        EXPECT_EQ(flux_dispatch_grid(65, bands).y, rows) << bands;
    EXPECT_EQ(flux_dispatch_grid(kFluxBatchPhotons, 1).x, 32768u);
}

TEST(FluxShaderFamily, GridElementsMustFitASignedDeviceIndex) {
    using tarn::validation::require_map_index_range;
    const std::string message = "irradiance-map grid element count exceeds signed device index range";
    EXPECT_EQ(vulkan_test::thrown_message<std::overflow_error>([] { require_map_index_range({65536, 32768, 1}); }),
              message);
    EXPECT_NO_THROW(require_map_index_range({65535, 32768, 1}));
    // The layers of a forward grid count as one more factor.
    EXPECT_NO_THROW(require_map_index_range({1024, 1024, 2, 1023}));
    EXPECT_EQ(
        vulkan_test::thrown_message<std::overflow_error>([] { require_map_index_range({1024, 1024, 2, 1024}); }),
        message);
}

TEST(FourComponentLabels, KeepTheLowByteOfEachWord) {
    EXPECT_EQ(label_bytes({0x103u, 4u, 0xFFFFFF00u}), (std::vector<uint8_t>{3, 4, 0}));
}

}  // namespace
