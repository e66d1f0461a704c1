#pragma once
// Backward-image scenes that either module's scene manager builds from the
// same calls: a Lambertian plane under the sun, and a small canopy of leaf
// triangles over a ground of the four registered surface models, under sun
// and sky, alone or as a periodic tile.

#include <cmath>
#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/geometry/sensor_data.h"
#include "common/geometry/vector_types.h"
#include "common/materials/material_records.h"
#include "common/materials/registered_surface_ids.h"

namespace vulkan_test {

// A horizontal rectangle [x0, x1] x [y0, y1] at height z, wound to face +z.
template <class Scene>
int32_t add_rectangle(Scene& s, float x0, float y0, float x1, float y1, float z, int32_t material) {
    const std::vector<::float3> n(4, ::float3{0.0f, 0.0f, 1.0f});
    return s.add_mesh({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, n, {{0, 1, 2}, {0, 2, 3}}, material, {});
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

// `models`: the generic (diffuse) bit 0x1, RPV 0x2, water 0x10.
template <class Scene>
void require_constant_optical_fields(Scene& s, uint64_t models = 0x1) {
    s.set_field_program_requirements(tarn::backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, models, 0x1, false, 1, std::string(64, 'a')));
}

// The sun at `zenith_deg` in the x-z plane.
inline ::float3 sun_at(float zenith_deg) {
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

// Two bands over the tile [0, 10]^2: a ground of Lambertian, RPV and water
// strips, a diffuse-transmitter panel and a layer of tilted leaf triangles
// (energy rescaled, vertex normals) above it; sun at 30 degrees and a
// uniform sky. `tiles` > 0 repeats the tile that many times.
template <class Scene>
void build_canopy(Scene& s, int32_t tiles = 0) {
    s.set_num_bands(2);
    s.upload_spectral_params({
        0.3f, 0.5f,                          // 0: Lambertian ground
        0.2f, 0.35f, 0.8f, 0.7f, -0.2f, -0.1f, 0.5f, 0.4f,  // 2: RPV rho0, k, theta, rho_c
        0.02f, 0.03f, 0.01f, 0.01f, 0.012f, 0.012f, 45.0f, 45.0f, 1.34f, 1.33f,  // 10: water
        0.1f, 0.45f, 0.12f, 0.4f, 0.05f, 0.6f,  // 20: leaves R, Rb, T (rescaled where R + T > 1)
        900.0f, 800.0f,                      // 26: sun
        40.0f, 60.0f,                        // 28: sky
    });
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_material(tarn::MaterialType::RegisteredSurface, 2, tarn::EnergyPolicy::Reject, tarn::kSurfaceRpvId);
    s.add_material(tarn::MaterialType::RegisteredSurface, 10, tarn::EnergyPolicy::Reject, tarn::kSurfaceWaterId);
    s.add_material(tarn::MaterialType::RegisteredSurface, 20, tarn::EnergyPolicy::Rescale,
                   tarn::kSurfaceDiffuseTransmitterId);
    s.add_instance(add_rectangle(s, 0, 0, 4, 10, 0, 0), 0, 0, 0, 1);
    s.add_instance(add_rectangle(s, 4, 0, 7, 10, 0, 1), 0, 0, 0, 1);
    s.add_instance(add_rectangle(s, 7, 0, 10, 10, 0, 2), 0, 0, 0, 1);
    s.add_instance(add_rectangle(s, 1, 1, 4, 4, 0, 3), 0, 0, 3.0f, 1);
    std::vector<::float3> leaves, normals;
    std::vector<::int3> triangles;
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
    s.set_sky(28);
    if (tiles > 0) s.set_repetitive(tiles, 10.0f, 10.0f);
    s.set_sensor(nadir_camera(8, 6, 5, 5, 10, 10));
    require_constant_optical_fields(s, 0x13);
    s.build();
}

}  // namespace vulkan_test
