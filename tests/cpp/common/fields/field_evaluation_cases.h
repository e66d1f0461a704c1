/*
 * Builds one table and its hand-worked results as two halves joined by handle names:
 * build_field_cases fills a FieldTables and records each descriptor's index in Handles, and
 * field_evaluation_cases lists cases that point at a member of Handles. A caller builds the table
 * first, then for each case takes a fresh context, lets the case's `at` function edit it and
 * evaluates the handle its member pointer selects. Expected values follow from the numbers stored
 * by the builder, so a changed offset, texel or wavelength there needs the matching cases changed
 * too. Textures pass through a registry, and altered copies of its records are appended
 * afterwards.
 */
#pragma once
// One hand-built field table holding every descriptor kind and texture
// feature, and a table of (handle, context, expected value) cases over it:
// the processor's evaluators are checked against the expected values, the
// device's against the processor's on the same cases.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "field_table_fixture.h"

namespace tarn::test {

// Values of a 4 x 4 level-0 texture name the texel read: row j, column i
// holds 4 j + i (row 0 is the top edge, v = 1).
inline std::vector<float> indexed_4x4() {
    std::vector<float> v(16);
    for (int k = 0; k < 16; ++k) v[k] = static_cast<float>(k);
    return v;
}

// Three levels (4x4, 2x2, 1x1), constant within each level: 1, 2, 4.
inline std::vector<float> levels_1_2_4() {
    // Levels lie one after another, finest first: 16 + 4 + 1 = 21 values. As each level is
    // constant, a sampled value depends on the level chosen and not on the position within it.
    std::vector<float> v(16, 1.0f);
    v.insert(v.end(), 4, 2.0f);
    v.push_back(4.0f);
    return v;
}

// Indices into FieldTables::descriptors, filled in by build_field_cases. Cases name these members
// by pointer, so reordering the descriptors in the builder leaves the cases valid.
struct Handles {
    FieldHandle band4, inline025, scalar_inline, state_em, state_bm, state_bad_count, state_turbid;
    FieldHandle clamp, repeat, bilinear, other_filter, other_wrap, other_mapping, masked, all_masked, nan_texel, trilinear, world, world_repeat,
        world_trilinear, spectral3, spectral3_bad_outside, single_wl, band_independent, rgb_zero, rgb, rgb_bilinear;
};

// Overwrites every member of `h` and returns the tables that own the data. The handles are
// meaningful only with the returned tables, and a view must be taken from the tables in their
// final place, since it holds pointers into their vectors.
inline FieldTables build_field_cases(Handles& h) {
    FieldTables t;
    t.constants = {0.1f, 0.2f, 0.3f, 0.4f};
    h.band4 = t.add_descriptor(band_constant(FieldQuantity::Reflectance, 0, 4));
    h.inline025 = t.add_descriptor(inline_constant(FieldQuantity::Reflectance, 0.25f));
    h.scalar_inline = t.add_descriptor(inline_constant(FieldQuantity::Reflectance, 0.5f, FieldValueType::Scalar));

    // Ten primitives by three bands from offset 5; value k of the table is 1000 + k.
    auto resource = [](std::int32_t layout, std::int32_t domain) {
        // The two arguments are passed in the opposite order to the record's fields, where the
        // domain comes before the layout.
        return StateFieldResource{1, static_cast<std::int32_t>(FieldQuantity::AbsorptionPartition), domain, layout,
                                  5, 10, 3};
    };
    t.state_resources = {resource(0, 0), resource(1, 0), resource(0, 1)};
    // The field ends at 5 + 10 * 3 = 35, so the table is exactly long enough. For primitive 4,
    // band 2, element-major order reads 5 + 4 * 3 + 2 = 19, giving 1019; band-major order reads 5
    // + 2 * 10 + 4 = 29, giving 1029.
    for (int k = 0; k < 35; ++k) t.state_values.push_back(1000.0f + static_cast<float>(k));
    h.state_em = t.add_descriptor(state_field(FieldQuantity::AbsorptionPartition, 0, 3));
    h.state_bm = t.add_descriptor(state_field(FieldQuantity::AbsorptionPartition, 1, 3));
    // The descriptor claims two bands where resource 0 has three; such a disagreement must find
    // nothing, even for band 0, which both would contain.
    h.state_bad_count = t.add_descriptor(state_field(FieldQuantity::AbsorptionPartition, 0, 2));
    // Resource 2 differs from resource 0 only in its domain, so a refusal here can only come from
    // the domain check.
    h.state_turbid = t.add_descriptor(state_field(FieldQuantity::AbsorptionPartition, 2, 3));

    FieldResourceRegistry r;
    const auto R = FieldQuantity::Reflectance;
    // One setup is reused for several textures: add_to registers its current settings, and each
    // change carries over to the textures after it. Reordering these blocks therefore changes what
    // later handles test.
    TextureSetup s;
    s.width = s.height = 4;
    s.values = indexed_4x4();
    // The fallback serves the case without uv, which then yields 0.25 instead of nothing.
    h.clamp = t.add_descriptor(texture_field(R, s.add_to(r), 1, h.inline025));
    s.wrap = FieldWrap::Repeat;
    h.repeat = t.add_descriptor(texture_field(R, s.add_to(r), 1));
    s.wrap = FieldWrap::Clamp;
    s.filter = FieldFilter::Bilinear;
    h.bilinear = t.add_descriptor(texture_field(R, s.add_to(r), 1));
    // Enumeration values the registry stores as passed: another filter
    // filters bilinearly, another wrap or mapping addresses no texel.
    s.filter = static_cast<FieldFilter>(9);
    h.other_filter = t.add_descriptor(texture_field(R, s.add_to(r), 1));
    s.wrap = static_cast<FieldWrap>(5);
    h.other_wrap = t.add_descriptor(texture_field(R, s.add_to(r), 1, h.inline025));
    // The wrap goes back to a known value so that the mapping alone makes other_mapping fall back;
    // the filter is still the unlisted one.
    s.wrap = FieldWrap::Clamp;
    s.mapping = static_cast<FieldMapping>(7);
    h.other_mapping = t.add_descriptor(texture_field(R, s.add_to(r), 1, h.inline025));

    TextureSetup m;
    m.width = m.height = 2;
    m.filter = FieldFilter::Bilinear;
    // Row 0 is the top, so the masked NaN is the bottom-left texel. At the centre the other three
    // share the weight equally, (0.2 + 0.4 + 0.8) / 3; on the left edge at half height only 0.2
    // remains, and dividing by the remaining weight returns 0.2 rather than 0.1.
    m.values = {0.2f, 0.4f, kNaN, 0.8f};
    m.validity = {1, 1, 0, 1};
    h.masked = t.add_descriptor(texture_field(R, m.add_to(r), 1));
    m.values = {kNaN, kNaN, kNaN, kNaN};
    m.validity = {0, 0, 0, 0};
    h.all_masked = t.add_descriptor(texture_field(R, m.add_to(r), 1, h.inline025));
    // The NaN is now the top-right texel and no mask hides it. Blending it in at the centre makes
    // the result unusable, so the fallback answers, while the top-left corner gives it zero weight
    // and must still read 0.5.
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
    // Two texels per world unit: a footprint of 2 units along x covers 4 texels, log2(4) = level
    // 2, which holds 4; 1 unit along y covers 2 texels, level 1, which holds 2.
    tri.world_to_texel = {2, 0, 0, 0, 2, 0};
    h.world_trilinear = t.add_descriptor(texture_field(R, tri.add_to(r), 1));

    TextureSetup w;
    w.width = w.height = 4;
    w.values = indexed_4x4();
    w.mapping = FieldMapping::WorldXy;
    // The id is kept because this record is copied after the textures have been taken from the
    // registry. The default world_to_texel uses x as the column and y as the row, so (1, 2) reads
    // 4 * 2 + 1 = 9.
    const std::int32_t world_id = w.add_to(r);
    h.world = t.add_descriptor(texture_field(R, world_id, 1));

    TextureSetup sp;
    sp.channels = 3;
    sp.values = {0.1f, 0.3f, 0.9f};
    sp.wavelengths = {400.0f, 500.0f, 600.0f};
    sp.outside = 0.05f;
    const std::int32_t spectral_id = sp.add_to(r);
    // Its fallback of 0.25 differs from every expected result, which shows that a wavelength
    // outside the samples gives the outside value 0.05, and that a missing wavelength finds
    // nothing instead of falling back.
    h.spectral3 = t.add_descriptor(texture_field(R, spectral_id, 3, h.inline025));
    TextureSetup one;
    one.values = {0.6f};
    one.wavelengths = {550.0f};
    one.outside = 0.05f;
    h.single_wl = t.add_descriptor(texture_field(R, one.add_to(r), 1));
    // With no wavelengths a single channel holds for the whole spectrum, so it answers even when
    // the context has no wavelength. The outside value stays set but is not what the case expects.
    one.wavelengths.clear();
    one.values = {0.33f};
    h.band_independent = t.add_descriptor(texture_field(R, one.add_to(r), 1));

    TextureSetup rgb;
    rgb.channels = 3;
    rgb.representation = FieldRepresentation::Rgb2Spec;
    rgb.outside = 0.7f;
    // Zero coefficients give a sigmoid of 0.5 at any wavelength, distinct from the outside value
    // 0.7, so the cases at 360 and 830 nm show that both ends of the range are included.
    rgb.values = {0.0f, 0.0f, 0.0f};
    h.rgb_zero = t.add_descriptor(texture_field(R, rgb.add_to(r), 3));
    // The values are quadratic, linear and constant coefficients. At 500 nm, (1e-4 * 500 - 0.05) *
    // 500 + 1 = 1, whose sigmoid is about 0.854; at 600 nm the polynomial is 7, giving about
    // 0.995.
    rgb.values = {1e-4f, -0.05f, 1.0f};
    h.rgb = t.add_descriptor(texture_field(R, rgb.add_to(r), 3));
    rgb.width = 2;
    rgb.filter = FieldFilter::Bilinear;
    rgb.values = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f};
    h.rgb_bilinear = t.add_descriptor(texture_field(R, rgb.add_to(r), 3));

    // This replaces the texture vectors of `t`, so it must come after the last add_to and before
    // records are appended by hand, which it would otherwise discard. Registry ids remain valid as
    // indices into t.textures.
    take_textures(t, r);
    // Shapes the registry refuses but a device table could still hold.
    Texture2DResource world_repeat = t.textures[world_id];
    // Only the record is copied: its offsets still refer to the texels of the original, so no
    // texel data has to be added.
    world_repeat.wrap = FieldWrap::Repeat;
    t.textures.push_back(world_repeat);
    h.world_repeat = t.add_descriptor(texture_field(R, static_cast<std::int32_t>(t.textures.size() - 1), 1));
    Texture2DResource bad_outside = t.textures[spectral_id];
    bad_outside.outside_spectral_value = 1.5f;
    t.textures.push_back(bad_outside);
    // It has no fallback, so an outside value that is refused shows up as not found.
    h.spectral3_bad_outside = t.add_descriptor(texture_field(R, static_cast<std::int32_t>(t.textures.size() - 1), 3));
    return t;
}

// One evaluation and its expected result. `at` changes only what the case is about; when `found`
// is false, `value` stays 0, which is also what the evaluator has to return with a failed lookup.
struct Case {
    std::string name;
    FieldHandle Handles::*handle;
    std::function<void(FieldContext&)> at;
    bool found;
    double value = 0.0;
    FieldQuantity quantity = FieldQuantity::Reflectance;
};

// Like the other context editors below, it captures its arguments by value, because the returned
// function outlives this call.
inline std::function<void(FieldContext&)> band(int b) {
    return [b](FieldContext& c) { c.band = b; };
}
inline std::function<void(FieldContext&)> uv(float u, float v) {
    return [u, v](FieldContext& c) { c.uv = {u, v}; };
}
inline std::function<void(FieldContext&)> wavelength(float nm) {
    return [nm](FieldContext& c) { c.wavelength_nm = nm; };
}
// Both ids are set so a case can check which one wins: the global id is used unless it is
// negative, and only then the mesh-local one.
inline std::function<void(FieldContext&)> primitive(int global, int local, int b) {
    return [=](FieldContext& c) {
        c.global_primitive_id = global;
        c.primitive_id = local;
        c.band = b;
    };
}
// Footprint of `rho` level-0 texels along the first screen axis of a 4-texel-wide texture.
inline std::function<void(FieldContext&)> uv_footprint(float rho) {
    // Dividing by the width of 4 cancels the scaling to texels, so the level is log2(rho): 0.5
    // would be below level 0 and is held there, 2 gives level 1, and 8 would give level 3 but
    // stops at level 2.
    return [rho](FieldContext& c) { c.duv_dx = {rho / 4.0f, 0.0f}; };
}
inline std::function<void(FieldContext&)> world(float x, float y) {
    return [x, y](FieldContext& c) { c.position = {x, y, 0.0f}; };
}

inline double sigmoid(double x) { return 0.5 * x / std::sqrt(x * x + 1.0) + 0.5; }

// Entries expect a context from uv_context: uv (0.5, 0.5) at 500 nm unless edited. With clamp, u
// runs between the outer texel centres, so the centre of a width of 4 is 0.5 * 3 = 1.5 and blends
// columns 1 and 2. With repeat it runs over whole texels, so (0.25, 0.5) gives column 0.25 * 4 = 1
// and row (1 - 0.5) * 4 = 2, value 9.
inline std::vector<Case> field_evaluation_cases() {
    const auto none = [](FieldContext&) {};
    // log2(2.83) is about 1.501, so the result lies halfway between level 1, holding 2, and level
    // 2, holding 4: about 3.0.
    const double blend_283 = 2.0 + 2.0 * (std::log2(2.83) - 1.0);
    return {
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
        {"another filter is bilinear", &Handles::other_filter, uv(0.5f, 0.5f), true, (5 + 6 + 9 + 10) / 4.0},
        {"another wrap falls back", &Handles::other_wrap, uv(0.5f, 0.5f), true, 0.25},
        {"another mapping falls back", &Handles::other_mapping, uv(0.5f, 0.5f), true, 0.25},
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
}

}  // namespace tarn::test
