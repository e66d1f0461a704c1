/*
 * Runs the shared cases through the processor's evaluator, then tests constants, texture levels
 * and the RGB spectrum model directly. Each test owns its FieldTables and evaluates through a
 * view, which only points into those vectors and so has to be taken once they are filled. Failed
 * lookups are checked as closely as successful ones: a bad handle, an absent or shortened table or
 * an unusable number must come back as not found. The last test draws random records over small
 * fixed tables and requires every value reported as found to be finite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/fields/field_evaluation.h"
#include "field_evaluation_cases.h"

namespace {

using namespace tarn;
using namespace tarn::test;

TEST(FieldEvaluation, EveryKindOverOneHandBuiltTable) {
    Handles h{};
    const FieldTables tables = build_field_cases(h);
    const FieldTableView view = tables.view();
    const std::vector<Case> cases = field_evaluation_cases();
    for (const Case& c : cases) {
        // Each case starts from a new context, so the edits of one cannot leak into the next.
        FieldContext context = uv_context();
        c.at(context);
        const FieldValue v = evaluate_spectral_field(view, h.*c.handle, context, c.quantity);
        EXPECT_EQ(v.found, c.found) << c.name;
        if (c.found) {
            // The tolerance is absolute up to 1 and relative above it: 2e-6 for a reflectance, but
            // about 0.002 for a state value of 1019, where float steps are coarser.
            EXPECT_NEAR(v.value, c.value, 2e-6 * std::max(1.0, std::fabs(c.value))) << c.name;
        } else {
            EXPECT_EQ(v.value, 0.0f) << c.name;
        }
    }
}

TEST(FieldEvaluation, HandlesAndAbsentTablesFindNothing) {
    Handles h{};
    const FieldTables tables = build_field_cases(h);
    const FieldContext context = uv_context();
    const FieldTableView view = tables.view();
    EXPECT_FALSE(evaluate_spectral_field(view, kNoField, context, FieldQuantity::Reflectance).found);
    // Handles are indices, so the descriptor count is the first one past the end.
    EXPECT_FALSE(evaluate_spectral_field(view, view.descriptor_count, context, FieldQuantity::Reflectance).found);
    // Every kind refuses cleanly when the table it needs is missing.
    const std::pair<FieldHandle, FieldTableView> absent[] = {
        {h.band4, [&] { auto v = view; v.constants = nullptr; return v; }()},
        {h.state_em, [&] { auto v = view; v.state_values = nullptr; return v; }()},
        {h.bilinear, [&] { auto v = view; v.texels = nullptr; return v; }()},
        {h.masked, [&] { auto v = view; v.validity = nullptr; return v; }()},
        {h.spectral3, [&] { auto v = view; v.wavelengths = nullptr; return v; }()},
        {h.rgb, [&] { auto v = view; v.textures = nullptr; return v; }()},
    };
    for (const auto& [handle, v] : absent) {
        FieldContext c = context;
        // A valid primitive is needed, or state_em would fail for want of one rather than for its
        // missing table. Taking the quantity from the descriptor likewise rules out a mismatch as
        // the cause.
        c.global_primitive_id = 0;
        const FieldQuantity q = v.descriptors[handle].quantity;
        EXPECT_FALSE(evaluate_spectral_field(v, handle, c, q).found) << "handle " << handle;
    }
    // Kept out of the loop above because that loop reads the descriptor itself to get its
    // quantity.
    FieldTableView no_descriptors = view;
    no_descriptors.descriptors = nullptr;
    EXPECT_FALSE(evaluate_spectral_field(no_descriptors, h.inline025, context, FieldQuantity::Reflectance).found);
}

TEST(ConstantField, InlineValuesHaveOneComponentAndTablesStayInBounds) {
    FieldTables t;
    t.constants = {0.1f, 0.2f, 0.3f, 0.4f};
    const FieldTableView view = t.view();
    const FieldDescriptor inline_d = inline_constant(FieldQuantity::Temperature, 300.0f, FieldValueType::Scalar);
    EXPECT_EQ(evaluate_constant_field(view, inline_d, 0).value, 300.0f);
    EXPECT_FALSE(evaluate_constant_field(view, inline_d, 1).found);
    EXPECT_FALSE(evaluate_constant_field(view, inline_d, -1).found);
    const FieldDescriptor bands = band_constant(FieldQuantity::Reflectance, 1, 3);
    // The block starts at offset 1, so band 2 reads entry 1 + 2 = 3, which is 0.4.
    EXPECT_EQ(evaluate_constant_field(view, bands, 2).value, 0.4f);
    EXPECT_FALSE(evaluate_constant_field(view, bands, 3).found);
    // Band 0 alone would read entry 2, which exists, but the block would end at 2 + 3 = 5 in a
    // table of 4. The whole block is checked, not just the requested entry.
    EXPECT_FALSE(evaluate_constant_field(view, band_constant(FieldQuantity::Reflectance, 2, 3), 0).found)
        << "the block runs past the table";
    FieldDescriptor texture = bands;
    texture.kind = kFieldKindTexture;
    EXPECT_FALSE(evaluate_constant_field(view, texture, 0).found);
    t.constants[3] = kNaN;
    EXPECT_FALSE(evaluate_constant_field(t.view(), bands, 2).found) << "a NaN constant is no value";
}

TEST(TextureSampling, WorldXyLevelsScaleTexelCoordinatesAboutTexelCentres) {
    // Level 0 holds 0..15, level 1 (2 x 2) 100..103, level 2 200.
    std::vector<float> values = indexed_4x4();
    // Appended in level order after the 16 finest texels, so level 1 takes entries 16 to 19 and
    // level 2 entry 20.
    for (float v : {100.0f, 101.0f, 102.0f, 103.0f, 200.0f}) values.push_back(v);
    TextureSetup s;
    s.width = s.height = 4;
    s.levels = 3;
    s.values = values;
    s.mapping = FieldMapping::WorldXy;
    FieldResourceRegistry r;
    FieldTables t;
    s.add_to(r);
    take_textures(t, r);
    const FieldTableView view = t.view();
    FieldContext c;
    // Level-0 texel (2.6, 0.4) is level-1 ((2.6 + 0.5) / 2 - 0.5, (0.4 + 0.5) / 2 - 0.5) = (1.05, -0.05 -> 0).
    c.position = {2.6f, 0.4f, 0.0f};
    // Rounding (1.05, 0) gives column 1, row 0 of level 1, which holds 101.
    EXPECT_EQ(sample_texture_channel_level(view, t.textures[0], c, 0, 1).value, 101.0f);
    EXPECT_EQ(sample_texture_channel_level(view, t.textures[0], c, 0, 2).value, 200.0f);
    EXPECT_EQ(sample_texture_channel_level(view, t.textures[0], c, 0, 0).value, 3.0f);  // (3, 0)
    EXPECT_FALSE(sample_texture_channel_level(view, t.textures[0], c, 0, 3).found);
    EXPECT_FALSE(sample_texture_channel_level(view, t.textures[0], c, 0, -1).found);
    EXPECT_FALSE(sample_texture_channel_level(view, t.textures[0], c, 1, 0).found) << "one channel only";
    // Nearest filtering ignores the footprint.
    c.dpdx_xy = {8.0f, 0.0f};
    EXPECT_EQ(sample_texture_channel(view, t.textures[0], c, 0).value, 3.0f);
    // A table cut short of the level is refused rather than overrun.
    FieldTableView cut = view;
    // The dropped texel is entry 20, the whole of level 2. Level 1 ends at entry 19 and must stay
    // readable.
    cut.texel_count -= 1;
    EXPECT_FALSE(sample_texture_channel_level(cut, t.textures[0], c, 0, 2).found);
    EXPECT_TRUE(sample_texture_channel_level(cut, t.textures[0], c, 0, 1).found);
}

TEST(Rgb2Spec, GrayTexelsReconstructTheirOwnFlatSpectrum) {
    // A gray texel v becomes the offset c2 = (v - 0.5) / sqrt(v (1 - v)),
    // whose sigmoid is exactly v at every wavelength; the model table is not
    // consulted for gray, so a minimal one serves.
    const std::vector<float> scale = {0.0f, 1.0f};
    const std::vector<float> model(9 * 8, 0.0f);
    // For v = 0.9 the offset is 0.4 / sqrt(0.09) = 1.333, and its sigmoid is 0.5 * 1.333 / 1.667 +
    // 0.5 = 0.9. The values stay strictly between 0 and 1, where the divisor is not zero.
    const std::vector<float> grays = {0.02f, 0.25f, 0.5f, 0.9f};
    std::vector<float> rgb;
    for (float v : grays) rgb.insert(rgb.end(), {v, v, v});
    FieldResourceRegistry r;
    const std::int32_t id = r.add_rgb_texture2d(4, 1, rgb, false, scale, model, FieldMapping::MeshUv,
                                                FieldFilter::Nearest, FieldWrap::Clamp, -1.0f,
                                                {1, 0, 0, 0, 1, 0}, 1, {});
    FieldTables t;
    take_textures(t, r);
    const FieldHandle h = t.add_descriptor(texture_field(FieldQuantity::Reflectance, id, 3));
    for (std::size_t i = 0; i < grays.size(); ++i) {
        for (float nm : {360.0f, 555.0f, 830.0f}) {
            // With clamp, u = i / 3 lands on the centre of texel i in a row of four, so each gray
            // is read unblended.
            FieldContext c = uv_context(static_cast<float>(i) / 3.0f, 0.5f);
            c.wavelength_nm = nm;
            const FieldValue v = evaluate_spectral_field(t.view(), h, c, FieldQuantity::Reflectance);
            ASSERT_TRUE(v.found);
            EXPECT_NEAR(v.value, grays[i], 2e-6) << grays[i] << " at " << nm;
        }
    }
}

// Squaring 1e30 overflows a float, and dividing by the resulting infinity would give 0.5 instead
// of the limit 1 or 0. In the last check x itself is infinite, where the plain formula would give
// NaN.
TEST(Rgb2Spec, SigmoidSaturatesInsteadOfOverflowing) {
    EXPECT_EQ(rgb2spec_value(0.0f, 0.0f, 1e30f, 500.0f).value, 1.0f);
    EXPECT_EQ(rgb2spec_value(0.0f, 0.0f, -1e30f, 500.0f).value, 0.0f);
    EXPECT_EQ(rgb2spec_value(0.0f, 0.0f, 8192.0f, 500.0f).found, true);
    EXPECT_EQ(rgb2spec_value(3e38f, 0.0f, 0.0f, 800.0f).value, 1.0f) << "x overflows to infinity";
}

// Device tables are trusted to be consistent, but a stale or hand-edited one
// must still give "not found" rather than a read past a table. Run under the
// sanitizers this catches any such read; here it checks found values are finite.
TEST(FieldEvaluation, MalformedRecordsNeverReadPastTheTables) {
    // A fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 rng(99);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const float inf = std::numeric_limits<float>::infinity();
    const float odd[] = {kNaN, inf, -inf, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f, 1e30f};
    auto any_float = [&](float lo, float hi) {
        // About one draw in five comes from the nine special values, the rest from the given
        // range.
        return pick(0, 4) == 0 ? odd[pick(0, 8)] : std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    FieldTables t;
    // These value tables stay the same in all rounds; only the records pointing into them are
    // redrawn. Offsets range from below zero to past the end, up to 70 for 64 texels.
    t.constants.assign(8, 0.5f);
    t.texels.assign(64, 0.25f);
    t.validity.assign(64, 1);
    t.wavelengths = {400, 450, 500, 550, 600, 650, 700, 750};
    t.state_values.assign(16, 0.75f);
    for (int round = 0; round < 400; ++round) {
        t.textures.clear();
        t.descriptors.clear();
        t.state_resources.clear();
        for (int k = 0; k < 4; ++k) {
            Texture2DResource x;
            x.width = pick(-1, 9);
            x.height = pick(-1, 9);
            x.channels = pick(-1, 4);
            x.value_offset = pick(-2, 70);
            x.wavelength_offset = pick(-2, 9);
            x.wavelength_count = pick(-1, 4);
            x.mapping = static_cast<FieldMapping>(pick(-1, 2));
            x.filter = static_cast<FieldFilter>(pick(-1, 3));
            x.wrap = static_cast<FieldWrap>(pick(-1, 2));
            x.representation = static_cast<FieldRepresentation>(pick(-1, 2));
            x.outside_spectral_value = any_float(-1, 2);
            for (float& c : x.world_to_texel) c = any_float(-4, 4);
            // About a quarter of the textures claim the largest 32-bit level count, so level
            // arithmetic that trusted it could overflow.
            x.mip_level_count = pick(0, 3) == 0 ? std::numeric_limits<std::int32_t>::max() : pick(-1, 6);
            x.validity_offset = pick(-2, 70);
            t.textures.push_back(x);
            t.state_resources.push_back({pick(0, 1), pick(1, 3), pick(0, 1), pick(0, 2), pick(-1, 17), pick(-1, 9),
                                         pick(-1, 5)});
        }
        for (int k = 0; k < 8; ++k) {
            // The last field is the fallback. Drawn from -2 to 9 for eight descriptors, it may be
            // out of range, name the record itself or close a loop, so the evaluation also has to
            // end.
            t.descriptors.push_back({pick(-1, 3), static_cast<FieldValueType>(pick(0, 1)),
                                     static_cast<FieldQuantity>(pick(1, 3)), pick(-2, 9), pick(-1, 9),
                                     any_float(-1, 2), pick(-2, 9)});
        }
        // Taken after the records are added, because push_back may move a vector's storage and
        // changes its count.
        const FieldTableView view = t.view();
        for (int k = 0; k < 50; ++k) {
            FieldContext c;
            c.uv = {any_float(-2, 3), any_float(-2, 3)};
            c.has_uv = pick(0, 3) != 0;
            c.position = {any_float(-10, 10), any_float(-10, 10), 0.0f};
            c.duv_dx = {any_float(-4, 4), any_float(-4, 4)};
            c.dpdy_xy = {any_float(-4, 4), any_float(-4, 4)};
            c.band = pick(-1, 9);
            c.wavelength_nm = any_float(300, 900);
            c.global_primitive_id = pick(-1, 9);
            c.primitive_id = pick(-1, 9);
            const FieldHandle h = pick(-1, 8);
            const auto q = static_cast<FieldQuantity>(pick(1, 3));
            const FieldValue v = evaluate_spectral_field(view, h, c, q);
            // Inline and outside values may be NaN or infinite here, so finding nothing is the
            // only acceptable answer when one of them would be the result.
            ASSERT_TRUE(!v.found || std::isfinite(v.value));
            // Calling the sampler directly tests textures that no descriptor reaches, with
            // channels from -1 up to 4.
            const FieldValue tex = sample_texture_channel(view, t.textures[pick(0, 3)], c, pick(-1, 4));
            ASSERT_TRUE(!tex.found || std::isfinite(tex.value));
        }
    }
}

}  // namespace
