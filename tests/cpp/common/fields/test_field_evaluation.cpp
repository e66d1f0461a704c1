#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/fields/field_evaluation.h"
#include "field_table_fixture.h"

namespace {

using namespace tarn;
using namespace tarn::test;

// Values of a 4 x 4 level-0 texture name the texel read: row j, column i
// holds 4 j + i (row 0 is the top edge, v = 1).
std::vector<float> indexed_4x4() {
    std::vector<float> v(16);
    for (int k = 0; k < 16; ++k) v[k] = static_cast<float>(k);
    return v;
}

// Three levels (4x4, 2x2, 1x1), constant within each level: 1, 2, 4.
std::vector<float> levels_1_2_4() {
    std::vector<float> v(16, 1.0f);
    v.insert(v.end(), 4, 2.0f);
    v.push_back(4.0f);
    return v;
}

struct Handles {
    FieldHandle band4, inline025, scalar_inline, state_em, state_bm, state_bad_count, state_turbid;
    FieldHandle clamp, repeat, bilinear, masked, all_masked, nan_texel, trilinear, world, world_repeat,
        world_trilinear, spectral3, spectral3_bad_outside, single_wl, band_independent, rgb_zero, rgb, rgb_bilinear;
};

FieldTables build(Handles& h) {
    FieldTables t;
    t.constants = {0.1f, 0.2f, 0.3f, 0.4f};
    h.band4 = t.add_descriptor(band_constant(FieldQuantity::Reflectance, 0, 4));
    h.inline025 = t.add_descriptor(inline_constant(FieldQuantity::Reflectance, 0.25f));
    h.scalar_inline = t.add_descriptor(inline_constant(FieldQuantity::Reflectance, 0.5f, FieldValueType::Scalar));

    // Ten primitives by three bands from offset 5; value k of the table is 1000 + k.
    auto resource = [](std::int32_t layout, std::int32_t domain) {
        return StateFieldResource{1, static_cast<std::int32_t>(FieldQuantity::AbsorptionPartition), domain, layout,
                                  5, 10, 3};
    };
    t.state_resources = {resource(0, 0), resource(1, 0), resource(0, 1)};
    for (int k = 0; k < 35; ++k) t.state_values.push_back(1000.0f + static_cast<float>(k));
    h.state_em = t.add_descriptor(state_field(FieldQuantity::AbsorptionPartition, 0, 3));
    h.state_bm = t.add_descriptor(state_field(FieldQuantity::AbsorptionPartition, 1, 3));
    h.state_bad_count = t.add_descriptor(state_field(FieldQuantity::AbsorptionPartition, 0, 2));
    h.state_turbid = t.add_descriptor(state_field(FieldQuantity::AbsorptionPartition, 2, 3));

    FieldResourceRegistry r;
    const auto R = FieldQuantity::Reflectance;
    TextureSetup s;
    s.width = s.height = 4;
    s.values = indexed_4x4();
    h.clamp = t.add_descriptor(texture_field(R, s.add_to(r), 1, h.inline025));
    s.wrap = FieldWrap::Repeat;
    h.repeat = t.add_descriptor(texture_field(R, s.add_to(r), 1));
    s.wrap = FieldWrap::Clamp;
    s.filter = FieldFilter::Bilinear;
    h.bilinear = t.add_descriptor(texture_field(R, s.add_to(r), 1));

    TextureSetup m;
    m.width = m.height = 2;
    m.filter = FieldFilter::Bilinear;
    m.values = {0.2f, 0.4f, kNaN, 0.8f};
    m.validity = {1, 1, 0, 1};
    h.masked = t.add_descriptor(texture_field(R, m.add_to(r), 1));
    m.values = {kNaN, kNaN, kNaN, kNaN};
    m.validity = {0, 0, 0, 0};
    h.all_masked = t.add_descriptor(texture_field(R, m.add_to(r), 1, h.inline025));
    m.values = {0.5f, kNaN, 0.5f, 0.5f};
    m.validity.clear();
    h.nan_texel = t.add_descriptor(texture_field(R, m.add_to(r), 1, h.inline025));

    TextureSetup tri;
    tri.width = tri.height = 4;
    tri.levels = 3;
    tri.filter = FieldFilter::Trilinear;
    tri.values = levels_1_2_4();
    h.trilinear = t.add_descriptor(texture_field(R, tri.add_to(r), 1));
    tri.mapping = FieldMapping::WorldXy;
    tri.world_to_texel = {2, 0, 0, 0, 2, 0};
    h.world_trilinear = t.add_descriptor(texture_field(R, tri.add_to(r), 1));

    TextureSetup w;
    w.width = w.height = 4;
    w.values = indexed_4x4();
    w.mapping = FieldMapping::WorldXy;
    const std::int32_t world_id = w.add_to(r);
    h.world = t.add_descriptor(texture_field(R, world_id, 1));

    TextureSetup sp;
    sp.channels = 3;
    sp.values = {0.1f, 0.3f, 0.9f};
    sp.wavelengths = {400.0f, 500.0f, 600.0f};
    sp.outside = 0.05f;
    const std::int32_t spectral_id = sp.add_to(r);
    h.spectral3 = t.add_descriptor(texture_field(R, spectral_id, 3, h.inline025));
    TextureSetup one;
    one.values = {0.6f};
    one.wavelengths = {550.0f};
    one.outside = 0.05f;
    h.single_wl = t.add_descriptor(texture_field(R, one.add_to(r), 1));
    one.wavelengths.clear();
    one.values = {0.33f};
    h.band_independent = t.add_descriptor(texture_field(R, one.add_to(r), 1));

    TextureSetup rgb;
    rgb.channels = 3;
    rgb.representation = FieldRepresentation::Rgb2Spec;
    rgb.outside = 0.7f;
    rgb.values = {0.0f, 0.0f, 0.0f};
    h.rgb_zero = t.add_descriptor(texture_field(R, rgb.add_to(r), 3));
    rgb.values = {1e-4f, -0.05f, 1.0f};
    h.rgb = t.add_descriptor(texture_field(R, rgb.add_to(r), 3));
    rgb.width = 2;
    rgb.filter = FieldFilter::Bilinear;
    rgb.values = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f};
    h.rgb_bilinear = t.add_descriptor(texture_field(R, rgb.add_to(r), 3));

    take_textures(t, r);
    // Shapes the registry refuses but a device table could still hold.
    Texture2DResource world_repeat = t.textures[world_id];
    world_repeat.wrap = FieldWrap::Repeat;
    t.textures.push_back(world_repeat);
    h.world_repeat = t.add_descriptor(texture_field(R, static_cast<std::int32_t>(t.textures.size() - 1), 1));
    Texture2DResource bad_outside = t.textures[spectral_id];
    bad_outside.outside_spectral_value = 1.5f;
    t.textures.push_back(bad_outside);
    h.spectral3_bad_outside = t.add_descriptor(texture_field(R, static_cast<std::int32_t>(t.textures.size() - 1), 3));
    return t;
}

struct Case {
    std::string name;
    FieldHandle Handles::*handle;
    std::function<void(FieldContext&)> at;
    bool found;
    double value = 0.0;
    FieldQuantity quantity = FieldQuantity::Reflectance;
};

std::function<void(FieldContext&)> band(int b) {
    return [b](FieldContext& c) { c.band = b; };
}
std::function<void(FieldContext&)> uv(float u, float v) {
    return [u, v](FieldContext& c) { c.uv = {u, v}; };
}
std::function<void(FieldContext&)> wavelength(float nm) {
    return [nm](FieldContext& c) { c.wavelength_nm = nm; };
}
std::function<void(FieldContext&)> primitive(int global, int local, int b) {
    return [=](FieldContext& c) {
        c.global_primitive_id = global;
        c.primitive_id = local;
        c.band = b;
    };
}
// Footprint of `rho` level-0 texels along the first screen axis of a 4-texel-wide texture.
std::function<void(FieldContext&)> uv_footprint(float rho) {
    return [rho](FieldContext& c) { c.duv_dx = {rho / 4.0f, 0.0f}; };
}
std::function<void(FieldContext&)> world(float x, float y) {
    return [x, y](FieldContext& c) { c.position = {x, y, 0.0f}; };
}

double sigmoid(double x) { return 0.5 * x / std::sqrt(x * x + 1.0) + 0.5; }

TEST(FieldEvaluation, EveryKindOverOneHandBuiltTable) {
    Handles h{};
    const FieldTables tables = build(h);
    const FieldTableView view = tables.view();
    const auto none = [](FieldContext&) {};
    const double blend_283 = 2.0 + 2.0 * (std::log2(2.83) - 1.0);

    const std::vector<Case> cases = {
        // Constants.
        {"band constant at band 2", &Handles::band4, band(2), true, 0.3},
        {"band constant beyond its bands", &Handles::band4, band(4), false},
        {"band constant at band -1", &Handles::band4, band(-1), false},
        {"inline constant serves any band", &Handles::inline025, band(3), true, 0.25},
        {"quantity mismatch", &Handles::band4, none, false, 0.0, FieldQuantity::Transmittance},
        {"scalar constant is not spectral", &Handles::scalar_inline, none, false},
        // State fields: ten primitives by three bands from offset 5.
        {"element major", &Handles::state_em, primitive(4, -1, 2), true, 1000 + 5 + 14,
         FieldQuantity::AbsorptionPartition},
        {"band major", &Handles::state_bm, primitive(4, -1, 2), true, 1000 + 5 + 24,
         FieldQuantity::AbsorptionPartition},
        {"mesh primitive when no global id", &Handles::state_em, primitive(-1, 4, 2), true, 1000 + 5 + 14,
         FieldQuantity::AbsorptionPartition},
        {"global id wins over the mesh id", &Handles::state_em, primitive(4, 9, 2), true, 1000 + 5 + 14,
         FieldQuantity::AbsorptionPartition},
        {"no primitive", &Handles::state_em, primitive(-1, -1, 0), false, 0.0, FieldQuantity::AbsorptionPartition},
        {"primitive beyond the field", &Handles::state_em, primitive(10, -1, 0), false, 0.0,
         FieldQuantity::AbsorptionPartition},
        {"band beyond the field", &Handles::state_bm, primitive(0, -1, 3), false, 0.0,
         FieldQuantity::AbsorptionPartition},
        {"descriptor count differs from the bands", &Handles::state_bad_count, primitive(0, -1, 0), false, 0.0,
         FieldQuantity::AbsorptionPartition},
        {"turbid-domain resource", &Handles::state_turbid, primitive(0, -1, 0), false, 0.0,
         FieldQuantity::AbsorptionPartition},
        // Wrap and nearest filtering.
        {"clamp (0, 1) is the top-left texel", &Handles::clamp, uv(0, 1), true, 0},
        {"clamp (1, 0) is the bottom-right texel", &Handles::clamp, uv(1, 0), true, 15},
        {"clamp beyond the square", &Handles::clamp, uv(-5, 7), true, 0},
        {"repeat (0.25, 0.5)", &Handles::repeat, uv(0.25f, 0.5f), true, 9},
        {"repeat (1.25, 0.5) wraps to it", &Handles::repeat, uv(1.25f, 0.5f), true, 9},
        {"repeat (0.25, 0.75)", &Handles::repeat, uv(0.25f, 0.75f), true, 5},
        {"repeat (-0.75, -0.25) wraps to it", &Handles::repeat, uv(-0.75f, -0.25f), true, 5},
        {"repeat (1.25, 1.75) wraps to it", &Handles::repeat, uv(1.25f, 1.75f), true, 5},
        {"no uv falls back", &Handles::clamp, [](FieldContext& c) { c.has_uv = false; }, true, 0.25},
        // Bilinear and masks.
        {"bilinear centre", &Handles::bilinear, uv(0.5f, 0.5f), true, (5 + 6 + 9 + 10) / 4.0},
        {"bilinear last column uses it twice", &Handles::bilinear, uv(1.0f, 0.5f), true, (7 + 11) / 2.0},
        {"masked texel left out", &Handles::masked, uv(0.5f, 0.5f), true, (0.2 + 0.4 + 0.8) / 3.0},
        {"single valid neighbour", &Handles::masked, uv(0.0f, 0.5f), true, 0.2},
        {"all neighbours masked fall back", &Handles::all_masked, uv(0.5f, 0.5f), true, 0.25},
        {"NaN texel falls back", &Handles::nan_texel, uv(0.5f, 0.5f), true, 0.25},
        {"NaN neighbour of zero weight is not read", &Handles::nan_texel, uv(0.0f, 1.0f), true, 0.5},
        // MIP levels from the footprint (levels hold 1, 2, 4).
        {"no footprint reads level 0", &Handles::trilinear, none, true, 1},
        {"footprint 0.5 reads level 0", &Handles::trilinear, uv_footprint(0.5f), true, 1},
        {"footprint 2 reads level 1", &Handles::trilinear, uv_footprint(2.0f), true, 2},
        {"footprint 2.83 blends levels 1 and 2", &Handles::trilinear, uv_footprint(2.83f), true, blend_283},
        {"footprint 8 is capped at level 2", &Handles::trilinear, uv_footprint(8.0f), true, 4},
        {"world footprint 2 x 2 texels reads level 2", &Handles::world_trilinear,
         [](FieldContext& c) { c.dpdx_xy = {2.0f, 0.0f}; }, true, 4},
        {"world footprint on the second axis", &Handles::world_trilinear,
         [](FieldContext& c) { c.dpdy_xy = {0.0f, 1.0f}; }, true, 2},
        // World-XY mapping.
        {"world (1, 2)", &Handles::world, world(1, 2), true, 9},
        {"world far outside reads the edge", &Handles::world, world(100, -100), true, 3},
        {"world repeat is never found", &Handles::world_repeat, world(1, 2), false},
        {"world mapping needs no uv", &Handles::world, [](FieldContext& c) { c.has_uv = false; }, true, 0},
        // Spectral samples at 400, 500, 600 nm holding 0.1, 0.3, 0.9.
        {"450 nm blends equally", &Handles::spectral3, wavelength(450), true, 0.2},
        {"575 nm blends", &Handles::spectral3, wavelength(575), true, 0.25 * 0.3 + 0.75 * 0.9},
        {"500 nm exactly", &Handles::spectral3, wavelength(500), true, 0.3},
        {"600 nm is the last sample", &Handles::spectral3, wavelength(600), true, 0.9},
        {"650 nm is outside", &Handles::spectral3, wavelength(650), true, 0.05},
        {"399 nm is outside", &Handles::spectral3, wavelength(399), true, 0.05},
        {"outside value above 1 is none", &Handles::spectral3_bad_outside, wavelength(650), false},
        {"no wavelength", &Handles::spectral3, wavelength(0), false},
        {"one wavelength, matched", &Handles::single_wl, wavelength(550), true, 0.6},
        {"one wavelength, missed", &Handles::single_wl, wavelength(500), true, 0.05},
        {"one wavelength, negative", &Handles::single_wl, wavelength(-1), false},
        {"band-independent channel", &Handles::band_independent, wavelength(0), true, 0.33},
        // RGB2Spec.
        {"zero coefficients at 830 nm", &Handles::rgb_zero, wavelength(830), true, 0.5},
        {"zero coefficients at 360 nm", &Handles::rgb_zero, wavelength(360), true, 0.5},
        {"359.9 nm is outside", &Handles::rgb_zero, wavelength(359.9f), true, 0.7},
        {"830.1 nm is outside", &Handles::rgb_zero, wavelength(830.1f), true, 0.7},
        {"RGB2Spec needs a wavelength", &Handles::rgb_zero, wavelength(0), false},
        {"sigmoid at 500 nm", &Handles::rgb, wavelength(500), true, sigmoid((1e-4 * 500 - 0.05) * 500 + 1)},
        {"sigmoid at 600 nm", &Handles::rgb, wavelength(600), true, sigmoid((1e-4 * 600 - 0.05) * 600 + 1)},
        // Midway between offsets 0 and 4 the coefficients blend to 2; blending
        // the spectra would give (0.5 + sigmoid(4)) / 2 instead.
        {"coefficients are filtered, not spectra", &Handles::rgb_bilinear, uv(0.5f, 0.5f), true, sigmoid(2.0)},
    };
    for (const Case& c : cases) {
        FieldContext context = uv_context();
        c.at(context);
        const FieldValue v = evaluate_spectral_field(view, h.*c.handle, context, c.quantity);
        EXPECT_EQ(v.found, c.found) << c.name;
        if (c.found) {
            EXPECT_NEAR(v.value, c.value, 2e-6 * std::max(1.0, std::fabs(c.value))) << c.name;
        } else {
            EXPECT_EQ(v.value, 0.0f) << c.name;
        }
    }
}

TEST(FieldEvaluation, HandlesAndAbsentTablesFindNothing) {
    Handles h{};
    const FieldTables tables = build(h);
    const FieldContext context = uv_context();
    const FieldTableView view = tables.view();
    EXPECT_FALSE(evaluate_spectral_field(view, kNoField, context, FieldQuantity::Reflectance).found);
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
        c.global_primitive_id = 0;
        const FieldQuantity q = v.descriptors[handle].quantity;
        EXPECT_FALSE(evaluate_spectral_field(v, handle, c, q).found) << "handle " << handle;
    }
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
    EXPECT_EQ(evaluate_constant_field(view, bands, 2).value, 0.4f);
    EXPECT_FALSE(evaluate_constant_field(view, bands, 3).found);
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
            FieldContext c = uv_context(static_cast<float>(i) / 3.0f, 0.5f);
            c.wavelength_nm = nm;
            const FieldValue v = evaluate_spectral_field(t.view(), h, c, FieldQuantity::Reflectance);
            ASSERT_TRUE(v.found);
            EXPECT_NEAR(v.value, grays[i], 2e-6) << grays[i] << " at " << nm;
        }
    }
}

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
    std::mt19937 rng(99);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const float inf = std::numeric_limits<float>::infinity();
    const float odd[] = {kNaN, inf, -inf, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f, 1e30f};
    auto any_float = [&](float lo, float hi) {
        return pick(0, 4) == 0 ? odd[pick(0, 8)] : std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    FieldTables t;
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
            x.mip_level_count = pick(0, 3) == 0 ? std::numeric_limits<std::int32_t>::max() : pick(-1, 6);
            x.validity_offset = pick(-2, 70);
            t.textures.push_back(x);
            t.state_resources.push_back({pick(0, 1), pick(1, 3), pick(0, 1), pick(0, 2), pick(-1, 17), pick(-1, 9),
                                         pick(-1, 5)});
        }
        for (int k = 0; k < 8; ++k) {
            t.descriptors.push_back({pick(-1, 3), static_cast<FieldValueType>(pick(0, 1)),
                                     static_cast<FieldQuantity>(pick(1, 3)), pick(-2, 9), pick(-1, 9),
                                     any_float(-1, 2), pick(-2, 9)});
        }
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
            ASSERT_TRUE(!v.found || std::isfinite(v.value));
            const FieldValue tex = sample_texture_channel(view, t.textures[pick(0, 3)], c, pick(-1, 4));
            ASSERT_TRUE(!tex.found || std::isfinite(tex.value));
        }
    }
}

}  // namespace
