/*
 * Pins the constants and default values of the material records. The surface identifiers are
 * compared with literal numbers, so a change to a key or to the hash function fails here. The
 * defaults matter because a freshly made row has to read as empty, with no field pointing at a
 * descriptor.
 */
#include <gtest/gtest.h>

#include "common/materials/material_records.h"

namespace {

using namespace tarn;

TEST(MaterialRecords, RegisteredSurfaceIdsAreTheFnv1aHashesOfTheirKeys) {
    EXPECT_EQ(kSurfaceLambertianId, 0x3ad8a4a5u);
    EXPECT_EQ(kSurfaceDiffuseTransmitterId, 0x7bbe3950u);
    EXPECT_EQ(kSurfaceRpvId, 0x8c7944c6u);
    EXPECT_EQ(kSurfaceWaterId, 0xe7257071u);
    EXPECT_EQ(fnv1a32(""), 0x811c9dc5u);
}

// A property_index of -1 marks a material that has no compiled row yet. Zero could not serve,
// since it is a valid row number.
TEST(MaterialRecords, DefaultsAreTheEmptyRowsAndAnUnbuiltMaterial) {
    const MaterialData material;
    EXPECT_EQ(material.surface_model_id, kNoSurfaceModelId);
    EXPECT_EQ(material.compiled_class, 0);
    EXPECT_EQ(material.property_index, -1);
    for (std::int32_t word : material.reserved) EXPECT_EQ(word, 0);

    const CompiledOpticalProperty optical;
    // A handle added to the optical row has to be listed here by hand, or its default goes
    // unchecked.
    const FieldHandle handles[] = {optical.reflectance,
                                   optical.back_reflectance,
                                   optical.transmittance,
                                   optical.rpv_rho0,
                                   optical.rpv_k,
                                   optical.rpv_theta,
                                   optical.rpv_rho_c,
                                   optical.water_diffuse_reflectance,
                                   optical.water_slope_variance_upwind,
                                   optical.water_slope_variance_crosswind,
                                   optical.water_wind_azimuth,
                                   optical.water_refractive_index,
                                   optical.absorption_partition};
    for (FieldHandle h : handles) EXPECT_EQ(h, kNoField);
    EXPECT_EQ(optical.energy_policy, EnergyPolicy::Reject);
    EXPECT_EQ(optical.closure_kind, kClosureDiffuse);

    const CompiledThermalProperty thermal;
    EXPECT_EQ(thermal.temperature, kNoField);
    EXPECT_EQ(thermal.temperature_sunlit, kNoField);
    EXPECT_EQ(thermal.temperature_shaded, kNoField);
    EXPECT_EQ(thermal.emissivity, kNoField);
    EXPECT_EQ(thermal.split_sunlit_shaded, 0);
}

}  // namespace
