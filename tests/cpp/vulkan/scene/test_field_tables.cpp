// Field tables packed for the shaders, and their lazy compilation.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "../lavapipe_device.h"
#include "../scene_fixture.h"
#include "vulkan/scene/field_tables.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn;
using namespace tarn::vulkan;

// Compares raw bytes, so padding and members that a field-by-field check might miss have to be
// zero as well.
bool all_zero(const void* record, std::size_t bytes) {
    const auto* b = static_cast<const unsigned char*>(record);
    for (std::size_t k = 0; k < bytes; ++k)
        if (b[k] != 0) return false;
    return true;
}

// A NaN is unequal to itself, so the masked texels are compared by bit pattern. memcpy reads the
// bits without breaking the aliasing rules.
uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

TEST(FieldTables, EmptyListsPackOneZeroRecord) {
    // The outputs start out longer than the result, so the packing has to replace their content;
    // appending to it or leaving old records would show in the sizes.
    std::vector<GpuFieldDescriptor> fields(3);
    std::vector<GpuOpticalProperty> optical(3);
    std::vector<GpuTexture2DResource> textures(2);
    pack_field_tables({}, {}, fields, optical);
    pack_texture_resources({}, textures);
    // The sizes are asserted, not merely expected, because the lines below index the first record.
    ASSERT_EQ(fields.size(), 1u);
    ASSERT_EQ(optical.size(), 1u);
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_TRUE(all_zero(&fields[0], sizeof(GpuFieldDescriptor)));
    EXPECT_TRUE(all_zero(&optical[0], sizeof(GpuOpticalProperty)));
    EXPECT_TRUE(all_zero(&textures[0], sizeof(GpuTexture2DResource)));
}

TEST(FieldTables, RecordsCarryTheirWordsByModelKind) {
    FieldDescriptor d;
    d.kind = kFieldKindTexture;
    d.value_type = FieldValueType::Spectral;
    d.quantity = FieldQuantity::RpvK;
    d.index = 5;
    d.count = 31;
    d.fallback = -1;
    CompiledOpticalProperty diffuse, rpv, water;
    // Each property gets its own small number, so a value packed into the wrong word shows up at
    // once.
    diffuse.reflectance = 1, diffuse.back_reflectance = 2, diffuse.transmittance = 3, diffuse.absorption_partition = 9;
    diffuse.energy_policy = EnergyPolicy::Rescale;
    rpv.closure_kind = kClosureRpv, rpv.rpv_rho0 = 4, rpv.rpv_k = 5, rpv.rpv_theta = 6, rpv.rpv_rho_c = 7;
    water.closure_kind = kClosureWater, water.water_diffuse_reflectance = 10, water.water_slope_variance_upwind = 11,
    water.water_slope_variance_crosswind = 12, water.water_wind_azimuth = 13, water.water_refractive_index = 14;
    std::vector<GpuFieldDescriptor> fields;
    std::vector<GpuOpticalProperty> optical;
    pack_field_tables({d}, {diffuse, rpv, water}, fields, optical);
    // Count and fallback are integers in the host descriptor but floats in the packed record.
    EXPECT_EQ(fields[0].count, 31.0f);
    EXPECT_EQ(fields[0].fallback, -1.0f);
    EXPECT_EQ(fields[0].spectral, 1);
    EXPECT_EQ(fields[0].quantity, 11);
    // Words 0 to 3 change meaning with the model: reflectance, back reflectance and transmittance
    // for diffuse, the four parameters for RPV, and diffuse reflectance, two slope variances and
    // wind azimuth for water. Word 4 is the closure kind, word 5 the energy policy, word 6 the
    // absorption partition and word 7 the refractive index. A slot that the model does not use
    // holds -1.
    const int32_t expected[3][8] = {{1, 2, 3, -1, 0, 1, 9, -1}, {4, 5, 6, 7, 1, 0, -1, -1},
                                    {10, 11, 12, 13, 2, 0, -1, 14}};
    for (int k = 0; k < 3; ++k) {
        // Reading the record as plain words pins its memory layout too: swapping two members of
        // the struct would fail here even if every name still held the right value.
        const auto* words = reinterpret_cast<const int32_t*>(&optical[static_cast<std::size_t>(k)]);
        EXPECT_EQ(std::vector<int32_t>(words, words + 8), std::vector<int32_t>(expected[k], expected[k] + 8)) << k;
    }
}

TEST(FieldTables, InvalidTexelsBecomeNaNAtEveryMipLevelAndNaNValuesInfinity) {
    // 5 x 3, 3 x 2 and 2 x 1 texels of two channels: 15 + 6 + 2 = 23 texels.
    const int32_t texels = 23;
    std::vector<float> values(2 * texels);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = 0.01f * static_cast<float>(k);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Texel 7, channel 1 is value 15. Its validity stays 1, so it must not end up looking like a
    // masked texel.
    values[2 * 7 + 1] = nan;  // a valid texel's own NaN
    std::vector<uint8_t> validity(texels, 1);
    // Level 0 holds texels 0 to 14, level 1 holds 15 to 20 and level 2 holds 21 and 22. Texel 21
    // stays valid, so the last level has one of each kind.
    const int invalid[] = {0, 14, 15, 20, 22};  // first and last of each level's run
    for (int t : invalid) validity[static_cast<std::size_t>(t)] = 0;
    FieldResourceRegistry registry;
    // This single texel of two channels goes in first so that the second texture does not start at
    // 0; a mask applied without the offset would hit the wrong values.
    registry.add_texture2d(2, 1, 1, {0.5f, nan}, {}, FieldMapping::MeshUv, FieldFilter::Nearest, FieldWrap::Clamp,
                           FieldRepresentation::SpectralSamples, -1.0f, {1, 0, 0, 0, 1, 0}, 1, {});
    registry.add_texture2d(5, 3, 2, values, {500.0f, 600.0f}, FieldMapping::MeshUv, FieldFilter::Trilinear, FieldWrap::Clamp,
                           FieldRepresentation::SpectralSamples, -1.0f, {1, 0, 0, 0, 1, 0}, 3, validity);
    const std::vector<float> packed = pack_texture_values_with_validity(registry);
    ASSERT_EQ(packed.size(), 2u + values.size());
    // A texture without a mask keeps its values; its NaN, like a valid
    // texel's, becomes an infinity (no value on both sides, never "masked").
    EXPECT_EQ(packed[0], 0.5f);
    EXPECT_EQ(packed[1], inf);
    for (int32_t t = 0; t < texels; ++t) {
        const bool bad = validity[static_cast<std::size_t>(t)] == 0;
        for (int c = 0; c < 2; ++c) {
            // The 2 skips the first texture's values. Texel 7, channel 1 is thus at 2 + 14 + 1 =
            // 17.
            const float v = packed[static_cast<std::size_t>(2 + 2 * t + c)];
            const float given = values[static_cast<std::size_t>(2 * t + c)];
            if (bad) {
                // Both channels of a masked texel carry exactly this quiet NaN, whatever values
                // they had before.
                EXPECT_EQ(bits(v), 0x7fc00000u) << t;
            } else {
                EXPECT_EQ(v, std::isnan(given) ? inf : given) << t;
            }
        }
    }
    std::vector<GpuTexture2DResource> textures;
    pack_texture_resources(registry.textures(), textures);
    // The offset counts floats, not texels: the first texture has one texel but two values.
    EXPECT_EQ(textures[1].value_offset, 2);
    EXPECT_EQ(textures[1].mip_level_count, 3);
    // The six numbers of the mapping are split into two rows of three, u and v, each padded with a
    // zero to four floats.
    EXPECT_EQ(textures[1].world_to_texel_u[0], 1.0f);
    EXPECT_EQ(textures[1].world_to_texel_v[1], 1.0f);
    EXPECT_EQ(textures[1].world_to_texel_v[3], 0.0f);
}

class FieldCompileTest : public vulkan_test::LavapipeTest {};

TEST_F(FieldCompileTest, CompilesOnlyWhenMaterialsOrPublishedStateChanged) {
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    vulkan_test::add_unit_square(s);
    s.add_instance(0, 0, 0, 0, 1);
    s.set_num_bands(2);
    // Three blocks of two bands each; the material at offset 0 uses all six values.
    s.upload_spectral_params({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    s.add_material(MaterialType::DiffuseTransmitter, 0, EnergyPolicy::Reject, kNoSurfaceModelId);
    EXPECT_TRUE(s.fields_dirty());
    // The return value is the state revision that was compiled. Nothing has been published yet, so
    // it is 0 although the materials were compiled.
    EXPECT_EQ(s.compile_material_fields(), 0u);
    EXPECT_FALSE(s.fields_dirty());
    ASSERT_EQ(s.field_descriptors().size(), 3u);
    EXPECT_EQ(s.field_descriptors()[1].index, 2);  // back reflectance at o + n
    EXPECT_EQ(s.materials()[0].compiled_class, 3);
    // A compile replaces the tables whole: unchanged storage shows that none ran.
    const auto* before = s.field_descriptors().data();
    s.compile_material_fields();
    EXPECT_EQ(s.field_descriptors().data(), before);
    s.set_primitive_temperatures({300.0f, 301.0f});
    EXPECT_EQ(s.compile_material_fields(), 1u);
    EXPECT_EQ(s.compiled_revision(), 1u);
    // This count covers the material descriptors alone, so the temperature field behind them does
    // not change it.
    EXPECT_EQ(s.compiled_descriptor_count(), 3u);
    EXPECT_GT(s.field_descriptors().size(), 3u);  // the temperature field follows the materials
    // A constant past the table is refused (a material a placed mesh uses that does not fit) and leaves the
    // compiled tables.
    s.add_instance(vulkan_test::add_unit_square(s, 1), 0, 0, 0, 1);
    // Starting at 2, three blocks of two bands would need 2 + 6 = 8 values, and the table has only
    // 6.
    s.add_material(MaterialType::DiffuseTransmitter, 2, EnergyPolicy::Reject, kNoSurfaceModelId);
    EXPECT_THROW(s.compile_material_fields(), std::invalid_argument);
    // The scene stays dirty after a refusal, so the next call tries again instead of taking the
    // old tables for current.
    EXPECT_TRUE(s.fields_dirty());
    EXPECT_EQ(s.compiled_optical().size(), 1u);
}

}  // namespace
