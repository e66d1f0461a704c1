// What the photon passes compute on the host without a device: the 32.32
// accumulators' sums in each band's unit, the bands' units,
// the forward pass's region layout, the variant table, the dispatch grid and
// the grid's index-range rule.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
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
#include "vulkan/passes/photons/photon_tally_scales.h"
#include "vulkan/passes/four_component/four_component_pass.h"

namespace {

using namespace tarn::vulkan;

TEST(FixedPointAccumulators, DrainedSumsDecodeUnsignedWordsInEachBandsOwnUnit) {
    // Each case one element of band 0 (unit 1) on a sum of 0.5: both words are
    // unsigned, the fraction in units of 2^-32, and the sum keeps double precision.
    struct Case {
        uint32_t fraction, integer;
        double value;
    };
    for (const Case& c : {Case{0x80000000u, 3u, 3.5}, Case{0xFFFFFFFFu, 0u, 4294967295.0 * 0x1p-32},
                          Case{0u, 0x80000000u, 2147483648.0}, Case{0x40000000u, 0u, 0.25}}) {
        std::vector<double> sums{0.5};
        const uint32_t words[] = {c.fraction, c.integer};
        add_scaled_fixed_point(words, {1.0}, sums);
        EXPECT_EQ(sums[0], 0.5 + c.value) << c.fraction << " " << c.integer;
    }
    // Two bands whose units are 1e-12 apart; elements alternate bands.
    const std::vector<double> units{2.0, 3e-12};
    std::vector<double> sums{1.0, 1.0, 0.0};
    const uint32_t words[] = {0x80000000u, 3u, 0u, 0xFFFFFFFFu, 1u, 0u};
    add_scaled_fixed_point(words, units, sums);
    EXPECT_EQ(sums, (std::vector<double>{1.0 + 3.5 * 2.0, 1.0 + 4294967295.0 * 3e-12, 0x1p-32 * 2.0}));
}

// 16 times the power a photon of each band starts with from each source (its
// light times the entry factor, over the source's chance, times the area per
// photon): a source's unit does not follow the other's light.
TEST(PhotonTallyScales, ThePowerAPhotonOfEachBandAndSourceStartsWith) {
    using tarn::transport::ForwardSourceView;
    const double pi = 3.14159265358979;
    // Table: sun 2 (band 0) and 1e-12 (band 1) at 0, uniform sky 0.5 and 0 at 2, Hosek-Wilkie blocks at 4 (zenith
    // 0.25 and 0; the first value 0.25 too; band 0 twice as bright toward its sun, whose own zenith radiance the
    // model is normalised to, as its zenith), a directional table at 24 whose largest value is 3.
    std::vector<float> table{2.0f, 1e-12f, 0.5f, 0.0f, 0.25f, 0.0f, 1.0f, -10.0f};
    table.resize(24, 0.0f);
    table[4 + 9] = 0.25f;
    table.resize(24 + 2 * 512, 1.0f);
    table[24 + 100] = 3.0f;
    ForwardSourceView tile;  // periodic 10 x 10, sun at zenith angle acos(0.8)
    tile.sun_direction = {0.6f, 0.0f, 0.8f};
    tile.table = table.data();
    tile.table_size = table.size();
    tile.repetitions = 10;
    tile.tile_x = tile.tile_y = 10.0f;
    ForwardSourceView box = tile;  // bounded 10 x 10 x 2, sun straight down: only the top lets it in
    box.repetitions = 0;
    box.sun_direction = {0.0f, 0.0f, 1.0f};
    box.max_x = box.max_y = 10.0f;
    box.max_z = 2.0f;
    struct Case {
        const char* name;
        ForwardSourceView view;
        float prob_sun;
        // of a photon of each band, from the sun and from the sky, over 4 photons (25 of a tile of 100 each); 0: none
        std::vector<double> sun, sky;
    };
    const auto with = [](ForwardSourceView v, int uniform, int directional, int hosek_wilkie) {
        v.sky_uniform_offset = uniform;
        v.sky_directional_offset = directional;
        v.sky_hosek_wilkie_offset = hosek_wilkie;
        return v;
    };
    ForwardSourceView hosek_wilkie = with(tile, 2, -1, 4);
    hosek_wilkie.sky_sun_direction = {0.6f, 0.0f, 0.8f};
    const double peak = 0.25 * 2.0 / (1.0 + std::exp(-10.0 * std::acos(0.8)));
    ForwardSourceView set = tile;
    set.sun_direction = {0.0f, 0.0f, -1.0f};  // below the horizon
    ForwardSourceView dark = tile;
    dark.sun_offset = 3;  // a sun of 0 and 0.25
    // The sky's faces over the box's footprint: (100 + 2 * 20 + 2 * 20) / 100.
    const double sky_box = 1.8;
    for (const Case& c : {
             Case{"sun alone", tile, 1.0f, {25 * 2 * 0.8, 25 * 1e-12 * 0.8}, {0.0, 0.0}},
             Case{"sun over its chance", with(tile, 2, -1, -1), 0.25f, {25 * 2 * 0.8 / 0.25, 25 * 1e-12 * 0.8 / 0.25},
                  {25 * pi * 0.5 / 0.75, 0.0}},
             Case{"the sky over its chance", with(tile, 2, -1, -1), 0.9f, {25 * 2 * 0.8 / 0.9, 25 * 1e-12 * 0.8 / 0.9},
                  {25 * pi * 0.5 / 0.1, 0.0}},
             Case{"a directional sky's largest value", with(tile, 2, 24, -1), 0.0f, {0.0, 0.0},
                  {25 * pi * 3.0, 25 * pi * 1.0}},
             Case{"a Hosek-Wilkie sky's peak, around its sun", hosek_wilkie, 0.0f, {0.0, 0.0}, {25 * pi * peak, 0.0}},
             Case{"a sun below the horizon", with(set, 2, -1, -1), 0.5f, {0.0, 0.0}, {25 * pi * 0.5 / 0.5, 0.0}},
             Case{"bands without light", dark, 1.0f, {0.0, 25 * 0.25 * 0.8}, {0.0, 0.0}},
             Case{"a box's top", box, 1.0f, {25 * 2, 25 * 1e-12}, {0.0, 0.0}},
             Case{"a box's faces under the sky", with(box, 2, -1, -1), 0.0f, {0.0, 0.0},
                  {25 * pi * 0.5 * sky_box, 0.0}},
         }) {
        const std::vector<float> got = photon_tally_scales(c.view, 2, 10.0f, 10.0f, 4, c.prob_sun);
        ASSERT_EQ(got.size(), 4u) << c.name;
        for (std::size_t b = 0; b < 2; ++b) {
            for (const auto& [power, source] : {std::pair{c.sun[b], kSunPhotons}, std::pair{c.sky[b], kSkyPhotons}}) {
                const double want = power > 0.0 ? 16.0 * power : 1.0;  // 1 for a band and source without light
                EXPECT_NEAR(got[2 * b + source], want, 1e-6 * want) << c.name << " " << b << " " << source;
            }
        }
    }
    // A band's scale stays a normal float.
    std::vector<float> faint{1e-30f};
    ForwardSourceView tiny = tile;
    tiny.table = faint.data();
    tiny.table_size = 1;
    EXPECT_EQ(photon_tally_scales(tiny, 1, 1e-9f, 1e-9f, 1'000'000, 1.0f), (std::vector<float>{FLT_MIN, 1.0f}));
}

TEST(ForwardAccumulatorLayout, RegionsStartAtAlignedOffsets) {
    // 1 x 1 cells, one layer, three bands, no leaf slots (one row is still allocated); 16 bytes an element, one
    // accumulator per source.
    const ForwardAccumulatorLayout l = forward_accumulator_layout(256, 3, 3, 0);
    EXPECT_EQ(l.offset, (std::array<uint64_t, kForwardRegions>{0, 256, 512, 768, 1024}));
    EXPECT_EQ(l.count, (std::array<uint64_t, kForwardRegions>{3, 3, 3, 3, 3}));
    EXPECT_EQ(l.size, 1072u);
    // Alignments below 4 bytes are raised to 4; leaf rows per slot.
    const ForwardAccumulatorLayout packed = forward_accumulator_layout(1, 10, 2, 5);
    EXPECT_EQ(packed.offset, (std::array<uint64_t, kForwardRegions>{0, 160, 320, 352, 384}));
    EXPECT_EQ(packed.size, 416u);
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
