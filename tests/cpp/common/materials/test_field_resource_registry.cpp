/*
 * Tests a registry that packs 2D textures into flat shared arrays, together with the MIP size
 * arithmetic. Most cases start from a small valid set of arguments, change a field or two, and
 * check the returned index or the exact refusal message; after a refusal the arrays are compared
 * with a copy taken beforehand. RGB input takes a second route that turns it into coefficients
 * before it is stored. The last tests bind stored textures to material quantities and then call
 * apply, which appends field descriptors to the caller's tables and points the optical and thermal
 * rows at them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/materials/field_resource_registry.h"
#include "common/materials/texture_mip_pyramid.h"
#include "../table_bytes.h"

namespace {

using namespace tarn;
using tarn::test::same_bytes;

// Arguments that are accepted as they stand: a 2x2 texture with one channel and one level needs 2
// * 2 * 1 = 4 values. A test changes only the fields it is about, so a refusal can be traced to
// that change.
struct TextureArgs {
    std::int32_t width = 2, height = 2, channels = 1;
    std::vector<float> values = {0.1f, 0.2f, 0.3f, 0.4f};
    // Empty means none are given, which a one-channel spectral texture may do and one with more
    // channels may not.
    std::vector<float> wavelengths;
    FieldMapping mapping = FieldMapping::MeshUv;
    FieldFilter filter = FieldFilter::Bilinear;
    FieldWrap wrap = FieldWrap::Clamp;
    FieldRepresentation representation = FieldRepresentation::SpectralSamples;
    // -1 is accepted as a special value beside the range [0, 1].
    float outside = -1.0f;
    std::array<float, 6> world_to_texel = {1, 0, 0, 0, 1, 0};
    std::int32_t levels = 1;
    // Empty means no mask. Otherwise it holds one byte, 0 or 1, per texel over all levels, however
    // many channels there are.
    std::vector<std::uint8_t> validity;
};

std::int32_t add(FieldResourceRegistry& r, const TextureArgs& a) {
    return r.add_texture2d(a.width, a.height, a.channels, a.values, a.wavelengths, a.mapping, a.filter, a.wrap,
                           a.representation, a.outside, a.world_to_texel, a.levels, a.validity);
}

// Returns the refusal message, or an empty string when the texture is accepted, so both outcomes
// can be checked with one comparison. The index from add is dropped.
std::string add_error(FieldResourceRegistry& r, const TextureArgs& a) {
    try {
        add(r, a);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Covers all six arrays, so a refusal that had already appended to one of them is caught even if
// no texture record was added. Hashes and mask bytes are integers, for which == is enough; the
// other arrays involve floats, where == would call a NaN different from itself.
bool same_tables(const FieldResourceRegistry& a, const FieldResourceRegistry& b) {
    return same_bytes(a.textures(), b.textures()) && a.content_hashes() == b.content_hashes() &&
           same_bytes(a.texels(), b.texels()) && same_bytes(a.wavelengths(), b.wavelengths()) &&
           a.validity() == b.validity() && same_bytes(a.texture_bindings(), b.texture_bindings());
}

// A side that has reached 1 stays there while the other goes on halving, so 4x1 gives 4 + 2 + 1 =
// 7 texels. Asking for a level past 1x1 yields no value instead of counting that level again.
TEST(TextureMipPyramid, LevelsHalveRoundingUpUntilTheFirstOneByOne) {
    EXPECT_EQ(packed_mip_texel_count(4, 1, 3), 7u);  // 4x1, 2x1, 1x1
    EXPECT_FALSE(packed_mip_texel_count(4, 1, 4).has_value());
    EXPECT_EQ(packed_mip_texel_count(1, 1, 1), 1u);
    EXPECT_FALSE(packed_mip_texel_count(1, 1, 2).has_value());
    EXPECT_EQ(packed_mip_texel_count(5, 3, 4), 15u + 6u + 2u + 1u);  // 5x3, 3x2, 2x1, 1x1
    EXPECT_FALSE(packed_mip_texel_count(5, 3, 5).has_value());
    // Sizes near INT32_MAX neither overflow the halving nor the sum.
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // 2^31 - 1 halves and rounds up to 2^30, but adding 1 before dividing would overflow 32 bits.
    // The product below is just under 2^62 and fits in 64 bits.
    EXPECT_EQ(next_mip_extent(kMax), 1 << 30);
    EXPECT_EQ(packed_mip_texel_count(kMax, kMax, 1), std::uint64_t{kMax} * std::uint64_t{kMax});
}

// Some cases carry two faults, and the message expected for them fixes which check runs first.
// Moving a check in the registry can therefore fail a case even though the texture is still
// refused.
TEST(FieldResourceRegistry, RefusalsInCheckOrderLeaveAllSixArraysUnchanged) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(TextureArgs&)> change;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"zero width, values also wrong",
         [](auto& a) {
             a.width = 0;
             a.values.clear();
         },
         "texture dimensions and MIP level count must be positive"},
        {"zero levels", [](auto& a) { a.levels = 0; }, "texture dimensions and MIP level count must be positive"},
        {"MIP count beyond the complete pyramid, values also wrong",
         [](auto& a) {
             // A 2x2 texture is complete after two levels, 2x2 and 1x1, so three is one too many.
             a.levels = 3;
             a.values.clear();
         },
         "texture MIP level count exceeds the complete pyramid"},
        {"values missing a level", [](auto& a) { a.levels = 2; },
         "texture values must match all packed MIP levels and channels"},
        {"zero channels", [](auto& a) { a.channels = 0; },
         "texture values must match all packed MIP levels and channels"},
        {"values of two channels", [](auto& a) { a.channels = 2; },
         "texture values must match all packed MIP levels and channels"},
        // 65536^2 texels wrap to 0 in 32 bits and would match an empty array.
        {"texel count past 32 bits",
         [](auto& a) {
             a.width = a.height = 65536;
             a.values.clear();
         },
         "texture values must match all packed MIP levels and channels"},
        {"mask length, mask bytes also wrong",
         [](auto& a) {
             // Three entries for four texels, one of them neither 0 nor 1: the length is reported,
             // so it is checked before the bytes.
             a.validity = {1, 2, 1};
         },
         "texture validity must contain one entry per packed MIP texel"},
        {"mask byte 2",
         [](auto& a) {
             a.validity = {1, 0, 2, 1};
         },
         "texture validity entries must be zero or one"},
        {"spectral wavelengths count",
         [](auto& a) {
             // The values grow to 2 * 2 * 2 = 8 to satisfy the length check, so that the
             // wavelength count is what gets refused.
             a.channels = 2;
             a.values.resize(8, 0.5f);
             a.wavelengths = {500};
         },
         "spectral texture wavelengths must match channel count"},
        {"multi-channel texture without wavelengths",
         [](auto& a) {
             a.channels = 2;
             a.values.resize(8, 0.5f);
         },
         "spectral texture wavelengths must match channel count"},
        {"scalar with two wavelengths",
         [](auto& a) {
             a.wavelengths = {500, 600};
         },
         "scalar texture accepts at most one wavelength"},
        {"non-increasing wavelengths",
         [](auto& a) {
             // Three wavelengths for three channels pass the count check, and the repeated 500 is
             // then refused: the order has to be strictly increasing.
             a.channels = 3;
             a.values.resize(12, 0.5f);
             a.wavelengths = {500, 500, 600};
         },
         "texture wavelengths must be positive and increasing"},
        {"zero wavelength", [](auto& a) { a.wavelengths = {0}; },
         "texture wavelengths must be positive and increasing"},
        {"RGB2Spec with 2 channels",
         [](auto& a) {
             // Two channels without wavelengths would break the spectral rule as well, but this
             // representation is held to its own rule and message.
             a.representation = FieldRepresentation::Rgb2Spec;
             a.channels = 2;
             a.values.resize(8, 0.5f);
         },
         "RGB2Spec texture must contain three coefficient channels"},
        {"RGB2Spec with a wavelength",
         [](auto& a) {
             a.representation = FieldRepresentation::Rgb2Spec;
             a.wavelengths = {500};
         },
         "RGB2Spec texture must contain three coefficient channels"},
        {"outside value 1.5", [](auto& a) { a.outside = 1.5f; },
         "texture outside-spectral fallback must lie in [0, 1]"},
        {"outside value NaN", [](auto& a) { a.outside = nan; }, "texture outside-spectral fallback must lie in [0, 1]"},
        {"world-XY with Repeat and finite coefficients, coefficients also bad",
         [](auto& a) {
             // Both the wrap mode and a coefficient are unacceptable here. The wrap mode is
             // reported, so it is checked first.
             a.mapping = FieldMapping::WorldXy;
             a.wrap = FieldWrap::Repeat;
             a.world_to_texel[0] = inf;
         },
         "world-XY textures currently require clamp sampling"},
        {"world-XY with an infinite coefficient",
         [](auto& a) {
             a.mapping = FieldMapping::WorldXy;
             // The default wrap is Clamp, so this case gets past the wrap check and reaches the
             // coefficients.
             a.world_to_texel[5] = inf;
         },
         "world-to-texel coefficients must be finite"},
    };

    // A texture with wavelengths and a mask, plus one binding, puts data into each of the six
    // arrays. Entries that a refusal loses or alters would then show up, not just entries it adds.
    FieldResourceRegistry registry;
    TextureArgs first;
    first.channels = 2;
    first.values = {1, 2, 3, 4, 5, 6, 7, 8};
    first.wavelengths = {450, 650};
    first.validity = {1, 1, 0, 1};
    ASSERT_EQ(add(registry, first), 0);
    registry.set_texture_binding({0, FieldQuantity::Reflectance, 0, TextureFallbackKind::None, 0.0f});
    const FieldResourceRegistry before = registry;
    // The arguments start fresh for each case but the registry is shared, which works because a
    // refusal leaves nothing behind for the next case.
    for (const Case& c : cases) {
        TextureArgs args;
        c.change(args);
        EXPECT_EQ(add_error(registry, args), c.error) << c.name;
        EXPECT_TRUE(same_tables(registry, before)) << c.name;
    }

    // Boundaries that are accepted.
    const std::vector<std::pair<const char*, std::function<void(TextureArgs&)>>> accepted = {
        {"outside value -1", [](auto& a) { a.outside = -1.0f; }},
        {"outside value exactly 1", [](auto& a) { a.outside = 1.0f; }},
        {"scalar with one wavelength", [](auto& a) { a.wavelengths = {550}; }},
        {"mesh-UV with infinite coefficients", [&](auto& a) { a.world_to_texel = {inf, 0, 0, 0, -inf, nan}; }},
        {"4x1 with three levels",
         [](auto& a) {
             // The levels hold 4, 2 and 1 texels, hence seven values. Three levels is the complete
             // pyramid for this size, so this is the highest count accepted.
             a.width = 4;
             a.height = 1;
             a.levels = 3;
             a.values.assign(7, 0.25f);
         }},
    };
    // These textures do go into the registry, so it is no longer compared with the earlier copy;
    // the point is only that nothing is thrown.
    for (const auto& [name, change] : accepted) {
        TextureArgs args;
        change(args);
        EXPECT_EQ(add_error(registry, args), "") << name;
    }
}

// Texture a fills texels 0 to 3, so b starts at 4. Wavelengths and masks are counted separately: a
// has neither and gets -1 for both offsets, so b starts at 0 in those arrays.
TEST(FieldResourceRegistry, StoresRecordsAtTheCurrentArrayEnds) {
    FieldResourceRegistry registry;
    TextureArgs a;
    a.values = {0.5f, 0.5f, 0.5f, 0.5f};
    ASSERT_EQ(add(registry, a), 0);
    TextureArgs b;
    b.width = 1;
    b.height = 1;
    b.channels = 2;
    b.values = {0.1f, 0.9f};
    b.wavelengths = {400, 700};
    b.validity = {1};
    b.mapping = FieldMapping::WorldXy;
    b.world_to_texel = {2, 0, 1, 0, 2, 1};
    b.outside = 0.25f;
    ASSERT_EQ(add(registry, b), 1);

    const Texture2DResource& t0 = registry.textures()[0];
    EXPECT_EQ(t0.value_offset, 0);
    EXPECT_EQ(t0.wavelength_offset, -1);
    EXPECT_EQ(t0.wavelength_count, 0);
    EXPECT_EQ(t0.validity_offset, -1);
    const Texture2DResource& t1 = registry.textures()[1];
    EXPECT_EQ(t1.value_offset, 4);
    EXPECT_EQ(t1.wavelength_offset, 0);
    EXPECT_EQ(t1.wavelength_count, 2);
    EXPECT_EQ(t1.validity_offset, 0);
    EXPECT_EQ(t1.mapping, FieldMapping::WorldXy);
    EXPECT_EQ(t1.outside_spectral_value, 0.25f);
    EXPECT_EQ(t1.world_to_texel[2], 1.0f);
    EXPECT_EQ(registry.texels(), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.1f, 0.9f}));
    EXPECT_EQ(registry.wavelengths(), (std::vector<float>{400, 700}));
    EXPECT_EQ(registry.validity(), (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(registry.content_hashes().size(), 2u);
    for (std::uint64_t h : registry.content_hashes()) EXPECT_NE(h, 0u);

    registry.clear();
    EXPECT_TRUE(registry.textures().empty() && registry.texels().empty() && registry.content_hashes().empty());
}

// Adding identical content returns the earlier index and appends nothing, while a difference in
// one field is enough for a new record. Floats are compared by value, as the zero and NaN steps
// show, so a comparison of raw bytes could not replace it.
TEST(FieldResourceRegistry, ReusesAnIdenticalTextureOnly) {
    FieldResourceRegistry registry;
    TextureArgs base;
    base.validity = {1, 1, 0, 1};
    ASSERT_EQ(add(registry, base), 0);
    EXPECT_EQ(add(registry, base), 0);
    EXPECT_EQ(registry.texels().size(), 4u);

    // 0.0 and -0.0 have different bits but compare equal, so both must lead to index 1. Any hash
    // used to narrow the search has to agree for the two.
    TextureArgs signed_zero = base;
    signed_zero.values[0] = 0.0f;
    ASSERT_EQ(add(registry, signed_zero), 1);
    signed_zero.values[0] = -0.0f;  // numerically equal
    EXPECT_EQ(add(registry, signed_zero), 1);

    const std::vector<std::pair<const char*, std::function<void(TextureArgs&)>>> changes = {
        {"one texel", [](auto& a) { a.values[3] = 0.41f; }},
        {"one coefficient", [](auto& a) { a.world_to_texel[4] = 2.0f; }},
        {"filter", [](auto& a) { a.filter = FieldFilter::Nearest; }},
        {"one mask byte", [](auto& a) { a.validity[2] = 1; }},
        {"no mask", [](auto& a) { a.validity.clear(); }},
        {"outside value", [](auto& a) { a.outside = 0.5f; }},
    };
    // Indices 0 and 1 belong to base and the zero variant. Each change takes the next index on its
    // first add and gets the same one back on its second, so the six changes leave expected at 8.
    std::int32_t expected = 2;
    for (const auto& [name, change] : changes) {
        TextureArgs changed = base;
        change(changed);
        EXPECT_EQ(add(registry, changed), expected) << name;
        EXPECT_EQ(add(registry, changed), expected) << name << " again";
        ++expected;
    }

    // A NaN is not equal to itself, so a texture that holds one does not match even its own stored
    // copy. The two adds return 8 and 9.
    TextureArgs with_nan = base;
    with_nan.values[1] = std::numeric_limits<float>::quiet_NaN();
    const std::int32_t first_nan = add(registry, with_nan);
    EXPECT_EQ(first_nan, expected);
    EXPECT_EQ(add(registry, with_nan), expected + 1);
}

// Converts by the model's constant "largest component" table, so the first
// coefficient names the component chosen as largest.
TEST(FieldResourceRegistry, RgbTexturesBecomeCoefficientTextures) {
    // Two scale entries mean two grid points per axis, so the table has 3 largest components * 2^3
    // grid points * 3 coefficients = 72 entries.
    const std::vector<float> scale = {0.0f, 1.0f};
    std::vector<float> data(9 * 8);
    // Each component owns 8 * 3 = 24 entries in a row, so the integer division gives 0, 1 or 2.
    // Interpolating between equal entries returns that same number.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i / 24);  // largest component index
    FieldResourceRegistry registry;
    // The first three texels are gray and do not use the table: they set only the third
    // coefficient, to 0 for 0.5, -8192 for black and 8192 for white. In the last texel red and
    // green tie at 0.2 and green is taken, which gives 1, 1, 1.
    const std::vector<float> rgb = {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.2f, 0.2f, 0.1f};
    const std::int32_t id =
        registry.add_rgb_texture2d(2, 2, rgb, false, scale, data, FieldMapping::MeshUv, FieldFilter::Nearest,
                                   FieldWrap::Repeat, -1.0f, {1, 0, 0, 0, 1, 0}, 1, {});
    ASSERT_EQ(id, 0);
    const Texture2DResource& t = registry.textures()[0];
    EXPECT_EQ(t.channels, 3);
    EXPECT_EQ(t.representation, FieldRepresentation::Rgb2Spec);
    EXPECT_EQ(t.wavelength_count, 0);
    EXPECT_EQ(t.wrap, FieldWrap::Repeat);
    const std::vector<float> expected = {0, 0, 0, 0, 0, -8192, 0, 0, 8192, 1, 1, 1};
    EXPECT_EQ(registry.texels(), expected);
    // The same RGB texture is stored once.
    EXPECT_EQ(registry.add_rgb_texture2d(2, 2, rgb, false, scale, data, FieldMapping::MeshUv, FieldFilter::Nearest,
                                         FieldWrap::Repeat, -1.0f, {1, 0, 0, 0, 1, 0}, 1, {}),
              0);
}

// The RGB route checks its samples and model before the stored texture's own rules apply. All
// cases ask for WorldXy, but only the last adds Repeat; its RGB input and model are valid, so it
// gets as far as the wrap check.
TEST(FieldResourceRegistry, RgbRefusalsInCheckOrderLeaveTheArraysUnchanged) {
    struct Case {
        const char* name;
        std::int32_t width;
        std::vector<float> values, scale, data;
        FieldWrap wrap;
        std::string error;
    };
    const std::vector<float> rgb(12, 0.5f);
    const std::vector<float> scale = {0.0f, 1.0f};
    const std::vector<float> data(72, 0.0f);
    // In the zero width case the RGB length is wrong too, and the size is reported first. In the
    // resolution 1 case the nine data values do fit 9 * 1^3, so it is the resolution itself that
    // is refused.
    const std::vector<Case> cases = {
        {"zero width", 0, rgb, scale, data, FieldWrap::Clamp,
         "texture dimensions and MIP level count must be positive"},
        {"RGB length", 2, std::vector<float>(11, 0.5f), scale, data, FieldWrap::Clamp,
         "RGB texture values must match all packed MIP levels * 3"},
        {"resolution 1",
         2,
         rgb,
         {0.5f},
         std::vector<float>(9, 0.0f),
         FieldWrap::Clamp,
         "RGB2Spec model scale/data dimensions are invalid"},
        {"data size", 2, rgb, scale, std::vector<float>(71, 0.0f), FieldWrap::Clamp,
         "RGB2Spec model scale/data dimensions are invalid"},
        {"scale not increasing",
         2,
         rgb,
         {1.0f, 1.0f},
         data,
         FieldWrap::Clamp,
         "RGB2Spec model scale must be finite and increasing"},
        {"scale not finite",
         2,
         rgb,
         {0.0f, std::numeric_limits<float>::infinity()},
         data,
         FieldWrap::Clamp,
         "RGB2Spec model scale must be finite and increasing"},
        {"sample above 1",
         2,
         {0.5f, 0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         scale,
         data,
         FieldWrap::Clamp,
         "RGB texture samples must lie in [0, 1]"},
        {"NaN sample",
         2,
         {0.5f, std::nanf(""), 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         scale,
         data,
         FieldWrap::Clamp,
         "RGB texture samples must lie in [0, 1]"},
        {"texture checks apply to the coefficients", 2, rgb, scale, data, FieldWrap::Repeat,
         "world-XY textures currently require clamp sampling"},
    };
    FieldResourceRegistry registry;
    ASSERT_EQ(add(registry, TextureArgs{}), 0);
    const FieldResourceRegistry before = registry;
    for (const Case& c : cases) {
        std::string error;
        // Only invalid_argument is caught, so an exception of another type escapes and fails the
        // test.
        try {
            registry.add_rgb_texture2d(c.width, 2, c.values, true, c.scale, c.data, FieldMapping::WorldXy,
                                       FieldFilter::Nearest, c.wrap, -1.0f, {1, 0, 0, 0, 1, 0}, 1, {});
        } catch (const std::invalid_argument& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_TRUE(same_tables(registry, before)) << c.name;
    }
}

// Materials 0 and 1 with compiled rows: material 0 has reflectance and
// emissivity constants, material 1 an empty row; textures 0 (one channel)
// and 1 (three channels).
struct ApplyTables {
    FieldResourceRegistry registry;
    // The braces make two default elements, because these record types cannot be built from an
    // integer. With a vector of numbers the same form would make one element of value 2.
    std::vector<MaterialData> materials{2};
    std::vector<FieldDescriptor> descriptors{2};
    std::vector<CompiledOpticalProperty> optical{2};
    std::vector<CompiledThermalProperty> thermal{2};

    ApplyTables() {
        // property_index selects the material's row in both the optical and the thermal table.
        materials[0].property_index = 0;
        materials[1].property_index = 1;
        // Reflectance covers spectral entries 0 to 2 and emissivity 3 to 5. The closing -1 means
        // that the descriptor has no fallback.
        descriptors[0] = {kFieldKindConstant, FieldValueType::Spectral, FieldQuantity::Reflectance, 0, 3, 0.0f, -1};
        descriptors[1] = {kFieldKindConstant, FieldValueType::Spectral, FieldQuantity::Emissivity, 3, 3, 0.0f, -1};
        // Rows hold positions in the descriptor list, not values: 0 and 1 are the two constants
        // above.
        optical[0].reflectance = 0;
        thermal[0].emissivity = 1;
        add(registry, TextureArgs{});
        TextureArgs spectral;
        spectral.channels = 3;
        spectral.values.assign(12, 0.5f);
        spectral.wavelengths = {450, 550, 650};
        add(registry, spectral);
    }

    // Runs apply on this object's own tables, which are edited in place, so a test reads the
    // results from the same members. An empty string means success.
    std::string apply_error() {
        try {
            registry.apply(materials, descriptors, optical, thermal);
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "";
    }
};

// Bindings are applied in the order in which they were first set. With two descriptors present,
// the reflectance texture becomes 2, transmittance takes 3 and 4 (constant, then texture),
// temperature 5 and 6, and emissivity 7, eight in all.
TEST(FieldResourceRegistryApply, AppendsTextureDescriptorsWithTheirFallbacks) {
    ApplyTables f;
    auto& registry = f.registry;
    auto& descriptors = f.descriptors;
    auto& optical = f.optical;
    auto& thermal = f.thermal;
    registry.set_texture_binding({0, FieldQuantity::Reflectance, 1, TextureFallbackKind::ComponentDefault, 0.0f});
    registry.set_texture_binding({1, FieldQuantity::Transmittance, 0, TextureFallbackKind::Explicit, 0.25f});
    registry.set_texture_binding({1, FieldQuantity::Temperature, 0, TextureFallbackKind::None, 0.0f});
    registry.set_texture_binding({0, FieldQuantity::Emissivity, 0, TextureFallbackKind::None, 0.0f});
    // Rebinding (1, Temperature) replaces the earlier binding in place.
    registry.set_texture_binding({1, FieldQuantity::Temperature, 1, TextureFallbackKind::Explicit, 300.0f});
    // Five calls leave four bindings, since material and quantity together identify one. The
    // replaced binding keeps its place, which is why temperature still comes before emissivity in
    // the descriptors.
    ASSERT_EQ(registry.texture_bindings().size(), 4u);
    // Set beforehand so that the reset to 0 by the temperature texture can be observed.
    thermal[1].split_sunlit_shaded = 1;
    ASSERT_EQ(f.apply_error(), "");

    ASSERT_EQ(descriptors.size(), 8u);
    // Component default: the texture falls back on the existing constant.
    EXPECT_EQ(optical[0].reflectance, 2);
    EXPECT_EQ(descriptors[2].kind, kFieldKindTexture);
    EXPECT_EQ(descriptors[2].index, 1);
    EXPECT_EQ(descriptors[2].count, 3);
    EXPECT_EQ(descriptors[2].fallback, 0);
    // Explicit: an inline constant, then the texture.
    EXPECT_EQ(descriptors[3].kind, kFieldKindConstant);
    EXPECT_EQ(descriptors[3].value_type, FieldValueType::Spectral);
    EXPECT_EQ(descriptors[3].index, -1);
    EXPECT_EQ(descriptors[3].count, 1);
    EXPECT_EQ(descriptors[3].inline_value, 0.25f);
    EXPECT_EQ(descriptors[4].quantity, FieldQuantity::Transmittance);
    EXPECT_EQ(descriptors[4].fallback, 3);
    EXPECT_EQ(optical[1].transmittance, 4);
    // Temperature: scalar descriptors, written into all three slots, split off.
    EXPECT_EQ(descriptors[5].value_type, FieldValueType::Scalar);
    EXPECT_EQ(descriptors[5].inline_value, 300.0f);
    EXPECT_EQ(descriptors[6].value_type, FieldValueType::Scalar);
    EXPECT_EQ(descriptors[6].fallback, 5);
    EXPECT_EQ(thermal[1].temperature, 6);
    EXPECT_EQ(thermal[1].temperature_sunlit, 6);
    EXPECT_EQ(thermal[1].temperature_shaded, 6);
    EXPECT_EQ(thermal[1].split_sunlit_shaded, 0);
    // None: no fallback.
    EXPECT_EQ(descriptors[7].fallback, -1);
    // The row moves from the constant at 1 to the texture. That constant is not used as a
    // fallback, because None was asked for.
    EXPECT_EQ(thermal[0].emissivity, 7);
    EXPECT_EQ(thermal[0].temperature, -1);
}

// set_texture_binding accepts all of these; the refusal comes from apply, which checks them
// against the tables it is given. The descriptor list must still hold its two entries afterwards.
TEST(FieldResourceRegistryApply, RefusesBindingsThatNameNothing) {
    struct Case {
        const char* name;
        MaterialTextureBinding binding;
        std::function<void(ApplyTables&)> setup;
        std::string error;
    };
    // Reflectance belongs to the optical table, yet a thermal table that is too short is refused
    // as well: the row has to exist in both. Material 1 has an empty row, so ComponentDefault
    // finds no constant there to fall back on.
    const std::vector<Case> cases = {
        {"material beyond the table",
         {2, FieldQuantity::Reflectance, 0, TextureFallbackKind::None, 0},
         nullptr,
         "texture binding material is outside the material table"},
        {"material not built",
         {1, FieldQuantity::Reflectance, 0, TextureFallbackKind::None, 0},
         [](ApplyTables& f) { f.materials[1].property_index = -1; },
         "texture binding property is outside the closure tables"},
        {"row beyond the thermal table",
         {1, FieldQuantity::Reflectance, 0, TextureFallbackKind::None, 0},
         [](ApplyTables& f) { f.thermal.resize(1); },
         "texture binding property is outside the closure tables"},
        {"component default without a constant",
         {1, FieldQuantity::BackReflectance, 0, TextureFallbackKind::ComponentDefault, 0},
         nullptr,
         "component-default texture fallback requires an existing constant Property field"},
        {"quantity without a texture slot",
         {0, FieldQuantity::FluorescenceYield, 0, TextureFallbackKind::None, 0},
         nullptr,
         "texture binding quantity is not a Property parameter"},
    };
    for (const Case& c : cases) {
        ApplyTables f;
        // A std::function made from nullptr tests false, and calling it would throw.
        if (c.setup) c.setup(f);
        f.registry.set_texture_binding(c.binding);
        EXPECT_EQ(f.apply_error(), c.error) << c.name;
        EXPECT_EQ(f.descriptors.size(), 2u) << c.name;
    }
}

}  // namespace
