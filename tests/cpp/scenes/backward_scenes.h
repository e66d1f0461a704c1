#pragma once
// Backward-image scenes that either module's scene manager builds from the
// same calls: a Lambertian plane under the sun, a small canopy of leaf
// triangles over a ground of the four registered surface models, under sun
// and sky, alone or as a periodic tile (its ground optionally an RGB
// texture), and a plane of textured strips.

#include <cmath>
#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/geometry/sensor_data.h"
#include "common/geometry/vector_types.h"
#include "common/materials/material_records.h"
#include "common/materials/registered_surface_ids.h"

namespace scene_test {

// A horizontal rectangle [x0, x1] x [y0, y1] at height z, wound to face +z,
// with texture coordinates (0, 0) to (uv_scale, uv_scale) when uv_scale > 0.
template <class Scene>
int32_t add_rectangle(Scene& s, float x0, float y0, float x1, float y1, float z, int32_t material,
                      float uv_scale = 0.0f) {
    const std::vector<tarn::float3> n(4, tarn::float3{0.0f, 0.0f, 1.0f});
    std::vector<tarn::float2> uv;
    if (uv_scale > 0.0f) uv = {{0.0f, 0.0f}, {uv_scale, 0.0f}, {uv_scale, uv_scale}, {0.0f, uv_scale}};
    return s.add_mesh({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, n, {{0, 1, 2}, {0, 2, 3}}, material, uv);
}

// A nadir orthographic camera of width x height pixels over [cx -+ w/2] x [cy -+ h/2] from z = 20.
inline tarn::backend::SensorData nadir_camera(int32_t width, int32_t height, float cx, float cy, float w, float h) {
    tarn::backend::SensorData sensor;
    sensor.type = 0;
    sensor.width = width;
    sensor.height = height;
    sensor.ortho_width = w;
    sensor.ortho_height = h;
    const float cam[16] = {1, 0, 0, cx, 0, 1, 0, cy, 0, 0, 1, 20, 0, 0, 0, 1};
    std::copy(cam, cam + 16, sensor.camera_to_world);
    return sensor;
}

// `models`: the generic (diffuse) bit 0x1, RPV 0x2, water 0x10; in thermal
// mode every material compiles to the thermal model 0x4.
inline constexpr uint64_t kThermalModels = 0x4;
template <class Scene>
void require_constant_optical_fields(Scene& s, uint64_t models = 0x1, const char* workflow = "optical_surface") {
    s.set_field_program_requirements(tarn::backend::compiler_field_program_requirements(
        workflow, "constant", 0, 0, 0, 0, 0, 0, models, 0x1, false, 1, std::string(64, 'a')));
}

// Requirements of a scene whose reflectances are textures, as the host
// compiler states them: the bit sets of the bound textures.
struct TextureRequirements {
    const char* profile;
    uint64_t representations, mappings, filters, wraps;
    bool footprint;
};

template <class Scene>
void require_textured_optical_fields(Scene& s, const TextureRequirements& t, uint64_t models) {
    const uint64_t spectral = 0x2, reflectance = 0x2;
    s.set_field_program_requirements(tarn::backend::compiler_field_program_requirements(
        "optical_surface", t.profile, spectral, t.representations, t.mappings, t.filters, t.wraps, reflectance,
        models, 0x1, t.footprint, 1, std::string(64, 'a')));
}

// The sun at `zenith_deg` in the x-z plane.
inline tarn::float3 sun_at(float zenith_deg) {
    const float a = zenith_deg * 3.14159265358979f / 180.0f;
    return {std::sin(a), 0.0f, std::cos(a)};
}

// One band: a registered Lambertian plane of reflectance `rho` under a sun
// of irradiance `sun` at `zenith_deg`, no sky.
template <class Scene>
void build_lambertian_plane(Scene& s, float rho, float sun, float zenith_deg) {
    s.set_num_bands(1);
    s.upload_spectral_params({rho, sun});
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject,
                   tarn::kSurfaceLambertianId);
    s.add_instance(add_rectangle(s, -50, -50, 50, 50, 0, 0), 0, 0, 0, 1);
    s.set_emitter(0, sun_at(zenith_deg), 1);
    s.set_sensor(nadir_camera(4, 3, 0, 0, 2, 1.5f));
    require_constant_optical_fields(s);
    s.build();
}

// Thermal mode at 10 um under the thermal workflow: a Lambertian plane of
// emissivity `emissivity` at `temperature` K under a uniform sky of radiance
// `sky` and a sun (which thermal images do not see).
template <class Scene>
void build_thermal_plane(Scene& s, float emissivity, float temperature, float sky) {
    s.set_num_bands(1);
    s.upload_spectral_params({emissivity, 1000.0f, sky});
    s.set_thermal_mode(true, {10000.0f});
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject,
                   tarn::kSurfaceLambertianId);
    s.material(0).params[2] = temperature;
    s.add_instance(add_rectangle(s, -50, -50, 50, 50, 0, 0), 0, 0, 0, 1);
    s.set_emitter(0, sun_at(30.0f), 1);
    s.set_sky(2);
    s.set_sensor(nadir_camera(4, 3, 0, 0, 2, 1.5f));
    require_constant_optical_fields(s, kThermalModels, "thermal_surface");
    s.build();
}

enum class CanopyLight { reflected, thermal, sif_only };

// A 4 x 5 RGB texture over the strip x < 5 (world XY, bilinear, clamped),
// reconstructed by a two-step model whose coefficients vary along
// all three axes; values within (0, 1).
template <class Scene>
int32_t add_rgb_strip_texture(Scene& s) {
    std::vector<float> model(9 * 8);
    for (std::size_t k = 0; k < model.size(); ++k)
        model[k] = k % 3 == 0 ? 1e-5f * static_cast<float>(k % 7) : k % 3 == 1 ? -0.004f : 0.2f * static_cast<float>(k % 5) - 0.3f;
    std::vector<float> rgb;
    for (int t = 0; t < 20; ++t)
        rgb.insert(rgb.end(), {0.1f + 0.04f * static_cast<float>(t), 0.5f, 0.9f - 0.03f * static_cast<float>(t)});
    return s.add_rgb_texture2d(4, 5, rgb, false, {0.0f, 1.0f}, model, tarn::FieldMapping::WorldXy,
                               tarn::FieldFilter::Bilinear, tarn::FieldWrap::Clamp, -1.0f,
                               {0.75f, 0.0f, 0.0f, 0.0f, 0.45f, 0.0f}, 1, {});
}

// Two bands over the tile [0, 10]^2: a ground of Lambertian, RPV and water
// strips, a diffuse-transmitter panel and a layer of tilted leaf triangles
// (energy rescaled, vertex normals) above it; sun at 30 degrees and a
// uniform sky. `tiles` > 0 repeats the tile that many times; `rgb_ground`
// takes the Lambertian strip's reflectance from add_rgb_strip_texture. In thermal
// light (10 and 11 um, the thermal workflow) each material's first parameter
// is its emissivity: the Lambertian strip at 300 K, the RPV strip sunlit at
// 310 K and shaded at 295 K, the water at 290 K, the panel and the leaves
// sunlit at 303 K and shaded at 298 K, under a sky of thermal radiance.
template <class Scene>
void build_canopy(Scene& s, int32_t tiles = 0, CanopyLight light = CanopyLight::reflected, bool rgb_ground = false) {
    s.set_num_bands(2);
    s.upload_spectral_params({
        0.3f, 0.5f,                          // 0: Lambertian ground
        0.2f, 0.35f, 0.8f, 0.7f, -0.2f, -0.1f, 0.5f, 0.4f,  // 2: RPV rho0, k, theta, rho_c
        0.02f, 0.03f, 0.01f, 0.01f, 0.012f, 0.012f, 45.0f, 45.0f, 1.34f, 1.33f,  // 10: water
        0.1f, 0.45f, 0.12f, 0.4f, 0.05f, 0.6f,  // 20: leaves R, Rb, T (rescaled where R + T > 1)
        900.0f, 800.0f,                      // 26: sun
        40.0f, 60.0f,                        // 28: sky
        0.004f, 0.006f,                      // 30: thermal sky
    });
    const bool thermal = light == CanopyLight::thermal;
    if (thermal) s.set_thermal_mode(true, {10000.0f, 11000.0f});
    if (light == CanopyLight::sif_only) s.set_sif_only_mode(true);
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_material(tarn::MaterialType::RegisteredSurface, 2, tarn::EnergyPolicy::Reject, tarn::kSurfaceRpvId);
    s.add_material(tarn::MaterialType::RegisteredSurface, 10, tarn::EnergyPolicy::Reject, tarn::kSurfaceWaterId);
    s.add_material(tarn::MaterialType::RegisteredSurface, 20, tarn::EnergyPolicy::Rescale,
                   tarn::kSurfaceDiffuseTransmitterId);
    const float temperatures[4][3] = {{300, 0, 0}, {300, 310, 295}, {290, 0, 0}, {305, 303, 298}};
    for (int m = 0; m < 4; ++m)
        for (int k = 0; k < 3; ++k) s.material(m).params[2 + k] = thermal ? temperatures[m][k] : 0.0f;
    s.add_instance(add_rectangle(s, 0, 0, 4, 10, 0, 0), 0, 0, 0, 1);
    s.add_instance(add_rectangle(s, 4, 0, 7, 10, 0, 1), 0, 0, 0, 1);
    s.add_instance(add_rectangle(s, 7, 0, 10, 10, 0, 2), 0, 0, 0, 1);
    s.add_instance(add_rectangle(s, 1, 1, 4, 4, 0, 3), 0, 0, 3.0f, 1);
    std::vector<tarn::float3> leaves, normals;
    std::vector<tarn::int3> triangles;
    for (int k = 0; k < 24; ++k) {
        const float x = 1.0f + 1.2f * static_cast<float>(k % 6), y = 1.0f + 2.0f * static_cast<float>(k / 6);
        const float tilt = 0.15f * static_cast<float>(k % 5);
        const int base = static_cast<int>(leaves.size());
        leaves.insert(leaves.end(), {{x, y, 0.0f}, {x + 0.8f, y, 0.6f * tilt}, {x + 0.2f, y + 0.9f, -0.4f * tilt}});
        triangles.push_back({base, base + 1, base + 2});
        for (int v = 0; v < 3; ++v) normals.push_back({0.1f * static_cast<float>(v) - 0.1f, 0.05f, 1.0f});
    }
    s.add_instance(s.add_mesh(leaves, normals, triangles, 3, {}), 0.0f, 0.0f, 1.5f, 1.0f);
    s.set_emitter(0, sun_at(30.0f), 26);
    s.set_sky(thermal ? 30 : 28);
    if (tiles > 0) s.set_repetitive(tiles, 10.0f, 10.0f);
    s.set_sensor(nadir_camera(8, 6, 5, 5, 10, 10));
    if (rgb_ground) {
        s.set_thermal_mode(false, {500.0f, 600.0f});
        s.bind_material_texture(0, static_cast<int32_t>(tarn::FieldQuantity::Reflectance), add_rgb_strip_texture(s), 0,
                                0.0f);
        require_textured_optical_fields(s, {"reconstructed", 0x2, 0x2, 0x2, 0x1, false}, 0x13);
    } else {
        require_constant_optical_fields(s, thermal ? kThermalModels : 0x13, thermal ? "thermal_surface" : "optical_surface");
    }
    s.build();
}

// Two bands at 500 and 600 nm over [0, 10]^2 under sun and sky, seen by an
// 8 x 6 nadir camera. The strip x < 5 is a Lambertian whose reflectance is a
// 2 x 2 spectral texture (450, 550, 650 nm; mesh UV, bilinear, repeated twice
// across); the strip x > 5 one whose reflectance is an 8 x 8 world-XY texture
// with three MIP levels read through the pixel footprint (trilinear), with
// one invalid texel that falls back to the material's constant 0.3.
template <class Scene>
void build_textured_plane(Scene& s) {
    s.set_num_bands(2);
    s.set_thermal_mode(false, {500.0f, 600.0f});
    s.upload_spectral_params({0.3f, 0.3f, 900.0f, 800.0f, 40.0f, 60.0f});
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_instance(add_rectangle(s, 0, 0, 5, 10, 0, 0, 2.0f), 0, 0, 0, 1);
    s.add_instance(add_rectangle(s, 5, 0, 10, 10, 0, 1), 0, 0, 0, 1);
    const int32_t spectral = s.add_texture2d(
        2, 2, 3, {0.1f, 0.4f, 0.7f, 0.6f, 0.2f, 0.3f, 0.05f, 0.5f, 0.9f, 0.8f, 0.8f, 0.1f}, {450.0f, 550.0f, 650.0f},
        tarn::FieldMapping::MeshUv, tarn::FieldFilter::Bilinear, tarn::FieldWrap::Repeat, -1.0f, {1, 0, 0, 0, 1, 0}, 1,
        {});
    // Levels of 64, 16 and 4 texels: a ramp at level 0, constants 0.5 and 0.7 above.
    std::vector<float> mips;
    std::vector<uint8_t> valid(84, 1);
    for (int t = 0; t < 64; ++t) mips.push_back(0.1f + 0.01f * static_cast<float>(t));
    mips.insert(mips.end(), 16, 0.5f);
    mips.insert(mips.end(), 4, 0.7f);
    valid[27] = 0;
    // 1.5 texels per unit: a pixel's footprint spans 1.9 by 2.5 texels, between levels 1 and 2.
    const int32_t mipped = s.add_texture2d(8, 8, 1, mips, {}, tarn::FieldMapping::WorldXy, tarn::FieldFilter::Trilinear,
                                           tarn::FieldWrap::Clamp, -1.0f, {1.5f, 0.0f, -7.5f, 0.0f, 1.5f, 0.0f}, 3,
                                           valid);
    const auto reflectance = static_cast<int32_t>(tarn::FieldQuantity::Reflectance);
    s.bind_material_texture(0, reflectance, spectral, 0, 0.0f);
    s.bind_material_texture(1, reflectance, mipped, 1, 0.0f);
    s.set_emitter(0, sun_at(30.0f), 2);
    s.set_sky(4);
    s.set_sensor(nadir_camera(8, 6, 5, 5, 10, 10));
    require_textured_optical_fields(s, {"sampled", 0x1, 0x3, 0x6, 0x3, true}, 0x1);
    s.build();
}

// Thermal mode at 10 and 11 um under the thermal workflow over [0, 10]^2,
// seen by an 8 x 6 nadir camera, under a sky of thermal radiance and a sun
// at 30 degrees. Three Lambertian surfaces: the strip x < 5 at 300 K (sunlit
// 310 K, shaded 295 K), its emissivity a 2 x 2 spectral texture (9.5, 10.5
// and 11.5 um; mesh UV, bilinear, repeat) or, with `rgb`,
// add_rgb_strip_texture; the strip x > 5, emissivity 0.95, its temperature a
// 4 x 4 world-XY texture (nearest) and its reflectance, back reflectance and
// transmittance a one-channel texture of 0.3, so its paths go on to the sky;
// and a panel at 305 K, emissivity 0.9, at height 3 over [1, 4] x [1, 4],
// which shades the first strip.
template <class Scene>
void build_thermal_textured_plane(Scene& s, bool rgb) {
    s.set_num_bands(2);
    s.set_thermal_mode(true, {10000.0f, 11000.0f});
    s.upload_spectral_params({0.9f, 0.8f, 0.95f, 0.95f, 0.9f, 0.9f, 1000.0f, 900.0f, 0.004f, 0.006f});
    for (const int32_t offset : {0, 2, 4})
        s.add_material(tarn::MaterialType::RegisteredSurface, offset, tarn::EnergyPolicy::Reject,
                       tarn::kSurfaceLambertianId);
    const float temperatures[3][3] = {{300, 310, 295}, {300, 0, 0}, {305, 0, 0}};
    for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 3; ++k) s.material(m).params[2 + k] = temperatures[m][k];
    s.add_instance(add_rectangle(s, 0, 0, 5, 10, 0, 0, 2.0f), 0, 0, 0, 1);
    s.add_instance(add_rectangle(s, 5, 0, 10, 10, 0, 1, 1.0f), 0, 0, 0, 1);
    s.add_instance(add_rectangle(s, 1, 1, 4, 4, 0, 2), 0, 0, 3.0f, 1);
    const int32_t emissivity =
        rgb ? add_rgb_strip_texture(s)
            : s.add_texture2d(2, 2, 3, {0.9f, 0.7f, 0.5f, 0.6f, 0.95f, 0.8f, 0.3f, 0.5f, 0.99f, 0.85f, 0.8f, 0.1f},
                              {9500.0f, 10500.0f, 11500.0f}, tarn::FieldMapping::MeshUv, tarn::FieldFilter::Bilinear,
                              tarn::FieldWrap::Repeat, -1.0f, {1, 0, 0, 0, 1, 0}, 1, {});
    std::vector<float> kelvin;
    for (int t = 0; t < 16; ++t) kelvin.push_back(290.0f + 2.0f * static_cast<float>(t));
    const int32_t temperature = s.add_texture2d(4, 4, 1, kelvin, {}, tarn::FieldMapping::WorldXy,
                                                tarn::FieldFilter::Nearest, tarn::FieldWrap::Clamp, -1.0f,
                                                {0.8f, 0.0f, -4.0f, 0.0f, 0.4f, 0.0f}, 1, {});
    const int32_t reflectance = s.add_texture2d(2, 2, 1, {0.3f, 0.3f, 0.3f, 0.3f}, {}, tarn::FieldMapping::MeshUv,
                                                tarn::FieldFilter::Nearest, tarn::FieldWrap::Repeat, -1.0f,
                                                {1, 0, 0, 0, 1, 0}, 1, {});
    using tarn::FieldQuantity;
    s.bind_material_texture(0, static_cast<int32_t>(FieldQuantity::Emissivity), emissivity, 0, 0.0f);
    s.bind_material_texture(1, static_cast<int32_t>(FieldQuantity::Temperature), temperature, 0, 0.0f);
    for (const FieldQuantity q : {FieldQuantity::Reflectance, FieldQuantity::BackReflectance, FieldQuantity::Transmittance})
        s.bind_material_texture(1, static_cast<int32_t>(q), reflectance, 0, 0.0f);
    s.set_emitter(0, sun_at(30.0f), 6);
    s.set_sky(8);
    s.set_sensor(nadir_camera(8, 6, 5, 5, 10, 10));
    // Scalar and spectral values; R, Rb, T, emissivity and temperature; the
    // samples (and RGB) representations; both mappings, nearest and
    // bilinear, clamp and repeat.
    s.set_field_program_requirements(tarn::backend::compiler_field_program_requirements(
        "thermal_surface", rgb ? "reconstructed" : "sampled", 0x3, rgb ? 0x3 : 0x1, 0x3, 0x3, 0x3, 0x3E,
        kThermalModels, 0x1, false, 1, std::string(64, 'a')));
    s.build();
}

}  // namespace scene_test
