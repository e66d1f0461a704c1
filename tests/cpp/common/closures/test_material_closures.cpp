/*
 * Checks the values that optical, thermal, absorption-partition and albedo evaluation read for a
 * material, and the inputs they refuse. Values come by one of two routes: the compiled row found
 * through the material's property index, or, for registered surfaces under the constant profile,
 * band blocks at the material's spectral offset. Published state fields supply per-primitive
 * values. The tests fill a scene, take a view and evaluate materials against it. The view keeps
 * raw pointers and copied flags, so it must be taken after the last append and again after a flag
 * changes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "closure_scene_fixture.h"
#include "common/closures/absorption_partition.h"
#include "common/closures/material_optical_closure.h"
#include "common/closures/registered_surface_albedo.h"
#include "common/closures/thermal_closure_evaluation.h"

namespace {

using namespace tarn;
using namespace tarn::test;

FieldContext at_band(std::int32_t band, bool back = false) {
    FieldContext c;
    c.band = band;
    c.is_back_face = back;
    return c;
}

// The property index is the only link from a material to its compiled rows, so an index outside
// the tables must give an invalid closure and not an out-of-range read.
TEST(MaterialOpticalClosure, UnbuiltMaterialIsInvalid) {
    ClosureScene s;
    s.add_material(plain_material(MaterialType::Lambertian),
                   diffuse_row(s.value(FieldQuantity::Reflectance, 0.5f), s.value(FieldQuantity::BackReflectance, 0.5f),
                               s.value(FieldQuantity::Transmittance, 0.0f)),
                   thermal_row(s.value(FieldQuantity::Temperature, 300.0f, FieldValueType::Scalar),
                               s.value(FieldQuantity::Emissivity, 0.9f)));
    // Both closures are valid first, so the refusals below can come only from the changed property
    // index.
    ASSERT_TRUE(evaluate_optical_closure(s.view(), s.materials[0], at_band(0)).valid);
    ASSERT_TRUE(evaluate_thermal_closure(s.view(), s.materials[0], at_band(0)).valid);
    MaterialData unbuilt = s.materials[0];
    unbuilt.property_index = -1;
    const OpticalClosure o = evaluate_optical_closure(s.view(), unbuilt, at_band(0));
    EXPECT_FALSE(o.valid);
    // A refused optical closure still holds 1.34 as its refractive index, so that field cannot be
    // used to tell whether evaluation succeeded.
    EXPECT_EQ(o.refractive_index, 1.34f);
    EXPECT_FALSE(evaluate_thermal_closure(s.view(), unbuilt, at_band(0)).valid);
    unbuilt.property_index = 1;  // one past the tables
    EXPECT_FALSE(evaluate_optical_closure(s.view(), unbuilt, at_band(0)).valid);
}

// Under the profile "constant" registered surfaces read their band blocks
// directly; the compiled row contributes only its closure kind and policy.
TEST(MaterialOpticalClosure, ConstantProfileReadsDirectParameters) {
    ClosureScene s;
    s.constant_profile = true;
    const std::vector<float> r = {0.1f, 0.2f, 0.3f, 0.4f};
    const std::int32_t lambertian = s.direct_parameters({r});
    // Blocks are front reflectance, back reflectance and transmittance. The front sums to 0.7 +
    // 0.5 = 1.2, above one, while the back sums to 0.7, so the energy policy decides the outcome.
    const std::int32_t transmitter =
        s.direct_parameters({{0.7f, 0.7f, 0.7f, 0.7f}, {0.2f, 0.2f, 0.2f, 0.2f}, {0.5f, 0.5f, 0.5f, 0.5f}});
    const std::int32_t rpv =
        s.direct_parameters({{0.3f, 0.3f, 0.3f, 0.3f}, {0.8f, 0.8f, 0.8f, 0.8f}, {-0.2f, -0.2f, -0.2f, -0.2f},
                             {0.5f, 0.5f, 0.5f, 0.5f}});
    // Five blocks, of which the fourth is the wind azimuth and the fifth the refractive index.
    // Only band 3 has the index 2.0, so the same material is accepted in band 0 and refused in
    // band 3.
    const std::int32_t water = s.direct_parameters(
        {{0.02f, 0.02f, 0.02f, 0.02f}, {0.01f, 0.01f, 0.01f, 0.01f}, {0.03f, 0.03f, 0.03f, 0.03f},
         {45.0f, 45.0f, 45.0f, 45.0f}, {1.33f, 1.33f, 1.33f, 2.0f}});
    CompiledOpticalProperty diffuse;  // kind 0, Reject, no handles
    CompiledOpticalProperty rescale;
    rescale.energy_policy = EnergyPolicy::Rescale;
    CompiledOpticalProperty rpv_kind;
    rpv_kind.closure_kind = kClosureRpv;
    CompiledOpticalProperty water_kind;
    water_kind.closure_kind = kClosureWater;

    // `add_material` returns a reference into a vector that the next call may reallocate, so the
    // results are kept as copies. Each copy already has its property index.
    const MaterialData lam = s.add_material(registered_surface(kSurfaceLambertianId, lambertian), diffuse);
    const MaterialData rejecting = s.add_material(registered_surface(kSurfaceDiffuseTransmitterId, transmitter), diffuse);
    const MaterialData rescaling = s.add_material(registered_surface(kSurfaceDiffuseTransmitterId, transmitter), rescale);
    const MaterialData rpv_m = s.add_material(registered_surface(kSurfaceRpvId, rpv), rpv_kind);
    const MaterialData water_m = s.add_material(registered_surface(kSurfaceWaterId, water), water_kind);
    // Not a registered surface: refused under this profile whatever its row.
    MaterialData plain_rpv = plain_material(MaterialType::Rpv);
    // Shares the offset and closure kind of the registered RPV surface, leaving the material type
    // as the difference that causes the refusal.
    plain_rpv.spectral_offset = rpv;
    plain_rpv = s.add_material(plain_rpv, rpv_kind);
    // Three blocks wanted, one present from its offset: the rest reads as NaN.
    const MaterialData short_table = s.add_material(
        registered_surface(kSurfaceDiffuseTransmitterId, static_cast<std::int32_t>(s.fields.constants.size()) - 4),
        diffuse);
    // Taken once the constants and rows are complete, since a later append could move the storage
    // it points to.
    const ClosureSceneView v = s.view();

    // The Lambertian block starts at offset 0, so band 2 is its third value, 0.3. One block serves
    // both faces, and transmittance is zero without a block of its own.
    const OpticalClosure l = evaluate_optical_closure(v, lam, at_band(2));
    ASSERT_TRUE(l.valid);
    EXPECT_EQ(l.reflectance_front, 0.3f);
    EXPECT_EQ(l.reflectance_back, 0.3f);
    EXPECT_EQ(l.transmittance, 0.0f);
    // Band 4 would land on the 0.7 that starts the transmitter's first block, so the band must be
    // checked against the band count and not just against the table size.
    EXPECT_FALSE(evaluate_optical_closure(v, lam, at_band(4)).valid);
    EXPECT_FALSE(evaluate_optical_closure(v, lam, at_band(-1)).valid);

    // Under Reject, the front sum of 1.2 refuses the closure.
    EXPECT_FALSE(evaluate_optical_closure(v, rejecting, at_band(0)).valid);
    // Rescale divides all three values by the larger face sum, 1.2, including the back reflectance
    // whose own sum was only 0.7. The single transmittance thus stays common to both faces, and
    // the front sums to one again.
    const OpticalClosure rs = evaluate_optical_closure(v, rescaling, at_band(0, true));
    ASSERT_TRUE(rs.valid);
    EXPECT_FLOAT_EQ(rs.reflectance_front, 0.7f / 1.2f);
    EXPECT_FLOAT_EQ(rs.reflectance_back, 0.2f / 1.2f);
    EXPECT_FLOAT_EQ(rs.transmittance, 0.5f / 1.2f);
    // The context is on the back face, so the selected `reflectance` is the back one.
    EXPECT_EQ(rs.reflectance, rs.reflectance_back);

    const OpticalClosure rp = evaluate_optical_closure(v, rpv_m, at_band(1));
    ASSERT_TRUE(rp.valid);
    EXPECT_EQ(rp.kind, kClosureRpv);
    // The third RPV block supplies `rpv_theta`; a negative value is accepted there.
    EXPECT_EQ(rp.rpv_theta, -0.2f);
    const OpticalClosure w = evaluate_optical_closure(v, water_m, at_band(0));
    ASSERT_TRUE(w.valid);
    EXPECT_EQ(w.water_wind_azimuth_deg, 45.0f);
    EXPECT_EQ(w.refractive_index, 1.33f);
    EXPECT_FALSE(evaluate_optical_closure(v, water_m, at_band(3)).valid) << "index 2 is outside (1, 2)";

    EXPECT_FALSE(evaluate_optical_closure(v, plain_rpv, at_band(0)).valid);
    EXPECT_FALSE(evaluate_optical_closure(v, short_table, at_band(0)).valid);

    // Without the profile the same registered surface reads its compiled row.
    s.constant_profile = false;
    // The row now holds 0.9 where the direct block has 0.3 in band 2, so the result tells which
    // route was taken. The old copy `lam` still works because it finds the row by index, but the
    // view has to be rebuilt to see the profile change.
    s.optical[lam.property_index] = diffuse_row(s.value(FieldQuantity::Reflectance, 0.9f),
                                                s.value(FieldQuantity::BackReflectance, 0.9f),
                                                s.value(FieldQuantity::Transmittance, 0.0f));
    EXPECT_EQ(evaluate_optical_closure(s.view(), lam, at_band(2)).reflectance, 0.9f);
}

TEST(ThermalClosure, DirectParametersSplitOnlyWhenBothAreSet) {
    ClosureScene s;
    s.constant_profile = true;
    // Band 2 has an emissivity above one, so that band alone is refused for an otherwise usable
    // material.
    const std::int32_t emissivity = s.direct_parameters({{0.95f, 0.9f, 1.2f, 0.9f}});
    MaterialData m = registered_surface(kSurfaceLambertianId, emissivity);
    // Parameters 2, 3 and 4 are the base, sunlit and shaded temperatures in kelvin. Zero for the
    // shaded one means it is not set.
    m.params[2] = 300.0f;
    m.params[3] = 310.0f;
    m.params[4] = 0.0f;
    const MaterialData unsplit = s.add_material(m);
    // `m` is reused as a template: `add_material` takes it by value, so materials added earlier
    // keep their parameters.
    m.params[4] = 295.0f;
    const MaterialData split = s.add_material(m);
    // The sunlit and shaded temperatures stay set, which shows that they cannot stand in for a
    // base temperature of zero.
    m.params[2] = 0.0f;
    const MaterialData cold = s.add_material(m);
    const ClosureSceneView v = s.view();

    const ThermalClosure a = evaluate_thermal_closure(v, unsplit, at_band(1));
    ASSERT_TRUE(a.valid);
    EXPECT_EQ(a.temperature, 300.0f);
    // The sunlit parameter is 310, but without a shaded partner it is ignored and all three
    // temperatures take the base value.
    EXPECT_EQ(a.temperature_sunlit, 300.0f);
    EXPECT_EQ(a.temperature_shaded, 300.0f);
    EXPECT_EQ(a.emissivity, 0.9f);
    EXPECT_FALSE(a.split_sunlit_shaded);
    const ThermalClosure b = evaluate_thermal_closure(v, split, at_band(0));
    ASSERT_TRUE(b.valid);
    EXPECT_EQ(b.temperature, 300.0f);
    // With both set, the two parts take their own values while the base temperature stays at 300.
    EXPECT_EQ(b.temperature_sunlit, 310.0f);
    EXPECT_EQ(b.temperature_shaded, 295.0f);
    EXPECT_TRUE(b.split_sunlit_shaded);
    EXPECT_FALSE(evaluate_thermal_closure(v, split, at_band(2)).valid) << "emissivity 1.2";
    EXPECT_FALSE(evaluate_thermal_closure(v, split, at_band(4)).valid) << "band beyond the scene";
    EXPECT_FALSE(evaluate_thermal_closure(v, cold, at_band(0)).valid) << "0 K";
}

TEST(ThermalClosure, CompiledTemperaturesOfEachKind) {
    ClosureScene s;
    const FieldHandle emissivity = s.band_values(FieldQuantity::Emissivity, {0.9f, 0.91f, 0.92f, 0.93f});
    // The three temperatures differ so that each expected result identifies the field it was read
    // from.
    const FieldHandle t300 = s.value(FieldQuantity::Temperature, 300.0f, FieldValueType::Scalar);
    const FieldHandle t280 = s.value(FieldQuantity::Temperature, 280.0f, FieldValueType::Scalar);
    const FieldHandle t320 = s.value(FieldQuantity::Temperature, 320.0f, FieldValueType::Scalar);

    // Textures: one channel holding NaN (falls back), and two channels (refused).
    FieldResourceRegistry registry;
    TextureSetup one;
    one.values = {kNaN};
    const std::int32_t nan_texture = one.add_to(registry);
    TextureSetup two;
    two.channels = 2;
    two.values = {310.0f, 311.0f};
    two.wavelengths = {500.0f, 600.0f};
    const std::int32_t two_channels = two.add_to(registry);
    take_textures(s.fields, registry);
    // Both texture fields name the 280 K constant as their fallback. It replaces a NaN texel, but
    // does not rescue the field whose channel count is wrong for a scalar temperature.
    const FieldHandle falling_back = s.fields.add_descriptor(
        texture_field(FieldQuantity::Temperature, nan_texture, 1, t280, FieldValueType::Scalar));
    const FieldHandle two_channel = s.fields.add_descriptor(
        texture_field(FieldQuantity::Temperature, two_channels, 2, t280, FieldValueType::Scalar));

    const MaterialData constant = s.add_material(plain_material(MaterialType::Lambertian), {},
                                                 thermal_row(t300, emissivity));
    // `thermal_row` gives all three temperatures the same handle, so the split needs two handles
    // replaced and the flag set by hand.
    CompiledThermalProperty split_row = thermal_row(t300, emissivity);
    split_row.temperature_sunlit = t320;
    split_row.temperature_shaded = t280;
    split_row.split_sunlit_shaded = 1;
    const MaterialData split = s.add_material(plain_material(MaterialType::Lambertian), {}, split_row);
    const MaterialData textured = s.add_material(plain_material(MaterialType::Lambertian), {},
                                                 thermal_row(falling_back, emissivity));
    const MaterialData two_ch = s.add_material(plain_material(MaterialType::Lambertian), {},
                                               thermal_row(two_channel, emissivity));
    const MaterialData no_emissivity = s.add_material(plain_material(MaterialType::Lambertian), {},
                                                      thermal_row(t300, kNoField));
    const ClosureSceneView v = s.view();

    const ThermalClosure c = evaluate_thermal_closure(v, constant, at_band(3));
    ASSERT_TRUE(c.valid);
    // The scalar temperature holds in every band, whereas the emissivity is read per band: band 3
    // gives 0.93.
    EXPECT_EQ(c.temperature, 300.0f);
    EXPECT_EQ(c.emissivity, 0.93f);
    EXPECT_FALSE(c.split_sunlit_shaded);
    const ThermalClosure sp = evaluate_thermal_closure(v, split, at_band(0));
    EXPECT_EQ(sp.temperature_sunlit, 320.0f);
    EXPECT_EQ(sp.temperature_shaded, 280.0f);
    EXPECT_TRUE(sp.split_sunlit_shaded);
    // Supplies a uv so that the texture lookups are decided by the texture's contents and
    // channels, not by a missing coordinate.
    FieldContext with_uv = at_band(0);
    with_uv.has_uv = true;
    EXPECT_EQ(evaluate_thermal_closure(v, textured, with_uv).temperature, 280.0f) << "NaN texel falls back";
    EXPECT_FALSE(evaluate_thermal_closure(v, two_ch, with_uv).valid);
    // An absent emissivity handle refuses the closure; no default emissivity is assumed.
    EXPECT_FALSE(evaluate_thermal_closure(v, no_emissivity, at_band(0)).valid);

    // The constant profile sends only registered surfaces to their direct
    // parameters: this plain material still reads its row.
    s.constant_profile = true;
    EXPECT_TRUE(evaluate_thermal_closure(s.view(), constant, at_band(0)).valid);
}

TEST(ThermalClosure, PublishedProcessTemperatureReplacesTheMaterialOne) {
    ClosureScene s;
    const FieldHandle emissivity = s.value(FieldQuantity::Emissivity, 0.95f);
    const FieldHandle own = s.value(FieldQuantity::Temperature, 300.0f, FieldValueType::Scalar);
    // Three primitives, one value each.
    s.fields.state_resources = {
        {0, static_cast<std::int32_t>(FieldQuantity::Temperature), 0, 0, 0, 3, 1}};
    s.fields.state_values = {290.0f, 291.0f, 292.0f};
    const FieldHandle published =
        s.fields.add_descriptor(state_field(FieldQuantity::Temperature, 0, 1, FieldValueType::Scalar));
    const MaterialData m = s.add_material(plain_material(MaterialType::Lambertian), {}, thermal_row(own, emissivity));
    FieldContext c = at_band(0);
    c.global_primitive_id = 2;
    // The field exists in the tables but is not yet bound, so the material's own 300 K still
    // holds.
    EXPECT_EQ(evaluate_thermal_closure(s.view(), m, c).temperature, 300.0f);
    s.bindings[static_cast<std::size_t>(ProcessStateFieldSlot::Temperature)] = published;
    const ThermalClosure t = evaluate_thermal_closure(s.view(), m, c);
    ASSERT_TRUE(t.valid);
    // Primitive 2 reads the third published value, 292, in place of 300.
    EXPECT_EQ(t.temperature, 292.0f);
    EXPECT_EQ(t.temperature_sunlit, 300.0f) << "only the first temperature is replaced";
    c.global_primitive_id = 3;
    // Once a field is bound, a primitive it does not cover is an error: the evaluation does not
    // return to the material's 300 K.
    EXPECT_FALSE(evaluate_thermal_closure(s.view(), m, c).valid) << "primitive beyond the published field";
}

TEST(AbsorptionPartition, FoundThroughTheRowHandle) {
    ClosureScene s;
    CompiledOpticalProperty with;
    with.absorption_partition = s.band_values(FieldQuantity::AbsorptionPartition, {0.4f, 0.5f, 0.6f, 0.7f});
    const MaterialData a = s.add_material(plain_material(MaterialType::Lambertian), with);
    // Its default row has no partition handle, the case that must be reported as not found.
    s.add_material(plain_material(MaterialType::Lambertian));
    const ClosureSceneView v = s.view();
    const FieldValue p = evaluate_absorption_partition(v, a, at_band(1));
    EXPECT_TRUE(p.found);
    EXPECT_EQ(p.value, 0.5f);
    EXPECT_FALSE(evaluate_absorption_partition(v, s.materials[1], at_band(1)).found);
    EXPECT_TRUE(has_absorption_partition(v, 0));
    EXPECT_FALSE(has_absorption_partition(v, 1));
    // Only indices 0 and 1 exist; an index on either side of the table answers false.
    EXPECT_FALSE(has_absorption_partition(v, 2));
    EXPECT_FALSE(has_absorption_partition(v, -1));
}

TEST(RegisteredSurfaceAlbedo, ReflectancePlusTransmittanceOfKnownModels) {
    ClosureScene s;
    // Reflectance per primitive from a published field (two primitives, four bands, band-major).
    s.fields.state_resources = {{1, static_cast<std::int32_t>(FieldQuantity::Reflectance), 0, 1, 0, 2, 4}};
    // Band-major order puts primitive p of band b at 2b + p, so primitive 0 reads 0.1 and
    // primitive 1 reads 0.2 in each band.
    s.fields.state_values = {0.1f, 0.2f, 0.1f, 0.2f, 0.1f, 0.2f, 0.1f, 0.2f};
    const FieldHandle per_primitive = s.fields.add_descriptor(state_field(FieldQuantity::Reflectance, 0, 4));
    const FieldHandle t = s.value(FieldQuantity::Transmittance, 0.3f);
    // A spectral offset of -1 names no direct block. The constant profile is off here, so the
    // compiled row supplies the values.
    const MaterialData transmitter = s.add_material(
        registered_surface(kSurfaceDiffuseTransmitterId, -1),
        diffuse_row(s.value(FieldQuantity::Reflectance, 0.4f), s.value(FieldQuantity::BackReflectance, 0.2f), t));
    const MaterialData by_primitive = s.add_material(
        registered_surface(kSurfaceLambertianId, -1),
        diffuse_row(per_primitive, s.value(FieldQuantity::BackReflectance, 0.2f), s.value(FieldQuantity::Transmittance, 0.0f)));
    // Copies of the transmitter, each with one field changed. Their property index still leads to
    // a usable row, so the zero albedo comes from the type or the model id.
    MaterialData not_registered = s.materials[0];
    not_registered.type = MaterialType::Rpv;
    MaterialData unknown_model = s.materials[0];
    unknown_model.surface_model_id = 0x12345678u;
    const ClosureSceneView v = s.view();

    // The front gives 0.4 + 0.3 = 0.7 and the back 0.2 + 0.3 = 0.5, with the same transmittance on
    // both sides.
    EXPECT_FLOAT_EQ(registered_surface_albedo(v, transmitter, 0, false, nullptr, nullptr, -1), 0.7f);
    EXPECT_FLOAT_EQ(registered_surface_albedo(v, transmitter, 0, true, nullptr, nullptr, -1), 0.5f);
    EXPECT_EQ(registered_surface_albedo(v, not_registered, 0, false, nullptr, nullptr, -1), 0.0f);
    EXPECT_EQ(registered_surface_albedo(v, unknown_model, 0, false, nullptr, nullptr, -1), 0.0f);

    backend::RayHit hit;
    // The hit carries the primitive to the field lookup: band 2, primitive 1 is index 2 x 2 + 1 =
    // 5, value 0.2.
    hit.global_primitive_id = 1;
    EXPECT_FLOAT_EQ(registered_surface_albedo(v, by_primitive, 2, false, &hit, nullptr, -1), 0.2f);
    hit.global_primitive_id = 0;
    EXPECT_FLOAT_EQ(registered_surface_albedo(v, by_primitive, 2, false, &hit, nullptr, -1), 0.1f);
    // A bare position names no primitive, so the per-primitive field has no value.
    const float3 position{1, 2, 3};
    // A reflectance that cannot be evaluated yields a zero albedo; this function returns a plain
    // number with no validity flag.
    EXPECT_EQ(registered_surface_albedo(v, by_primitive, 2, false, nullptr, &position, 0), 0.0f);
}

}  // namespace
