/*
 * Tests the step that turns material records into compiled rows: each material gets a row in the
 * optical and thermal tables, and the fields of those rows are positions in a shared descriptor
 * list. The first test runs with thermal mode off and checks which descriptors each material type
 * appends, in what order and at which spectral offsets. The second runs with it on, where
 * temperatures and emissivity are compiled and reflectance is left out.
 */
#include "common/materials/material_compilation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/materials/registered_surface_ids.h"

namespace {

using namespace tarn;

// The defaults describe a material without a registered model whose spectral data starts at 0. An
// offset of -1 means that it has no spectral data.
MaterialData material(MaterialType type, uint32_t model = kNoSurfaceModelId, int32_t offset = 0) {
    MaterialData m;
    m.type = type;
    m.surface_model_id = model;
    m.spectral_offset = offset;
    return m;
}

TEST(MaterialCompilation, OpticalRowsPerMaterialType) {
    struct Case {
        const char* name;
        MaterialData m;
        int32_t compiled_class;
        int32_t closure_kind;
        std::vector<FieldQuantity> quantities;  // descriptors appended, in order
        std::vector<int32_t> indices;           // their table offsets (-1 inline)
    };
    using Q = FieldQuantity;
    // Each spectral quantity takes n entries, so a transmitter at offset 10 has its three
    // quantities at 10, 13 and 16. A Lambertian surface uses 10 for both sides, and its
    // transmittance is an inline constant.
    const int32_t n = 3;
    const std::vector<Case> cases = {
        {"lambertian", material(MaterialType::Lambertian, kNoSurfaceModelId, 10), 1, kClosureDiffuse,
         {Q::Reflectance, Q::BackReflectance, Q::Transmittance}, {10, 10, -1}},
        {"registered lambertian", material(MaterialType::RegisteredSurface, kSurfaceLambertianId, 10), 1,
         kClosureDiffuse, {Q::Reflectance, Q::BackReflectance, Q::Transmittance}, {10, 10, -1}},
        {"diffuse transmitter", material(MaterialType::DiffuseTransmitter, kNoSurfaceModelId, 10), 3, kClosureDiffuse,
         {Q::Reflectance, Q::BackReflectance, Q::Transmittance}, {10, 13, 16}},
        {"rpv", material(MaterialType::Rpv, kNoSurfaceModelId, 0), 5, kClosureRpv,
         {Q::RpvRho0, Q::RpvK, Q::RpvTheta, Q::RpvRhoC}, {0, 3, 6, 9}},
        {"registered rpv", material(MaterialType::RegisteredSurface, kSurfaceRpvId, 0), 4, kClosureRpv,
         {Q::RpvRho0, Q::RpvK, Q::RpvTheta, Q::RpvRhoC}, {0, 3, 6, 9}},
        {"water", material(MaterialType::RegisteredSurface, kSurfaceWaterId, 0), 5, kClosureWater,
         {Q::WaterDiffuseReflectance, Q::WaterSlopeVarianceUpwind, Q::WaterSlopeVarianceCrosswind,
          Q::WaterWindAzimuth, Q::WaterRefractiveIndex},
         {0, 3, 6, 9, 12}},
        {"unknown identifier", material(MaterialType::RegisteredSurface, 12345u, 0), 0, kClosureDiffuse, {}, {}},
        {"no spectral offset", material(MaterialType::Lambertian, kNoSurfaceModelId, -1), 1, kClosureDiffuse, {}, {}},
    };
    for (const Case& c : cases) {
        const auto t = compile_materials({c.m}, {EnergyPolicy::Rescale}, n, /*thermal_mode=*/false);
        ASSERT_EQ(t.optical.size(), 1u) << c.name;
        EXPECT_EQ(t.materials[0].compiled_class, c.compiled_class) << c.name;
        EXPECT_EQ(t.materials[0].property_index, 0) << c.name;
        EXPECT_EQ(t.optical[0].closure_kind, c.closure_kind) << c.name;
        // With thermal mode off the thermal row exists but stays empty.
        EXPECT_EQ(t.thermal[0].temperature, kNoField) << c.name;
        ASSERT_EQ(t.descriptors.size(), c.quantities.size()) << c.name;
        for (std::size_t k = 0; k < c.quantities.size(); ++k) {
            EXPECT_EQ(t.descriptors[k].quantity, c.quantities[k]) << c.name << " " << k;
            EXPECT_EQ(t.descriptors[k].index, c.indices[k]) << c.name << " " << k;
            EXPECT_EQ(t.descriptors[k].count, c.indices[k] < 0 ? 1 : n) << c.name;
        }
        // The requested policy reaches only rows that received descriptors; an empty row keeps the
        // default, Reject.
        const EnergyPolicy expected = c.quantities.empty() ? EnergyPolicy::Reject : EnergyPolicy::Rescale;
        EXPECT_EQ(t.optical[0].energy_policy, expected) << c.name;
    }
}

TEST(MaterialCompilation, ThermalRowsWithAndWithoutSunlitShadedSplit) {
    MaterialData split = material(MaterialType::Lambertian);
    // Entries 2, 3 and 4 are the overall, sunlit and shaded temperatures.
    const float p[5] = {0, 0, 300, 310, 290};
    std::copy(p, p + 5, split.params);
    MaterialData single = split;
    // A shaded temperature of 0 turns the split off, although the sunlit value is still 310. Both
    // slots then share the overall temperature's descriptor.
    single.params[4] = 0.0f;
    const MaterialData transmitter = material(MaterialType::DiffuseTransmitter);
    const auto t = compile_materials({split, single, transmitter},
                                     {EnergyPolicy::Reject, EnergyPolicy::Reject, EnergyPolicy::Reject}, 2, true);
    // The split material takes descriptors 0 to 3, its three temperatures and then emissivity,
    // which leaves two for the other materials.
    ASSERT_EQ(t.descriptors.size(), 6u);
    EXPECT_EQ(t.descriptors[0].inline_value, 300.0f);
    EXPECT_EQ(t.descriptors[1].inline_value, 310.0f);
    EXPECT_EQ(t.descriptors[2].inline_value, 290.0f);
    EXPECT_EQ(t.descriptors[3].quantity, FieldQuantity::Emissivity);
    EXPECT_EQ(t.thermal[0].split_sunlit_shaded, 1);
    EXPECT_EQ(t.thermal[0].temperature_sunlit, 1);
    EXPECT_EQ(t.thermal[1].split_sunlit_shaded, 0);
    EXPECT_EQ(t.thermal[1].temperature_sunlit, t.thermal[1].temperature);
    EXPECT_EQ(t.thermal[1].temperature_shaded, t.thermal[1].temperature);
    EXPECT_EQ(t.thermal[2].temperature, kNoField);
    // The transmitter also gets class 1 here, where it gets 3 with thermal mode off.
    for (const auto& m : t.materials) EXPECT_EQ(m.compiled_class, 1);
    for (const auto& row : t.optical) EXPECT_EQ(row.reflectance, kNoField);
}

}  // namespace
