#pragma once
// LiDAR scenes that either module's scene manager builds from the same calls,
// and requests over them.

#include <cmath>
#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/materials/field_records.h"
#include "common/materials/material_records.h"
#include "common/materials/registered_surface_ids.h"
#include "common/requests/array_view.h"
#include "common/requests/lidar_request.h"
#include "../../turbid_scenes.h"

namespace vulkan_test {

// A square [-h, h]^2 at height z, tilted about the y axis by `tilt` radians,
// wound to face +z before the tilt.
template <class Scene>
int32_t add_tilted_square(Scene& s, float z, float h, float tilt, int32_t material) {
    const float c = std::cos(tilt), sn = std::sin(tilt);
    std::vector<tarn::float3> v;
    for (const auto& p : {tarn::float2{-h, -h}, tarn::float2{h, -h}, tarn::float2{h, h}, tarn::float2{-h, h}})
        v.push_back({c * p.x, p.y, z - sn * p.x});
    return s.add_mesh(v, {}, {{0, 1, 2}, {0, 2, 3}}, material, {});
}

// Requirements of an untextured LiDAR scene.
template <class Scene>
void require_constant_lidar_fields(Scene& s, bool turbid = false) {
    s.set_field_program_requirements(tarn::backend::compiler_field_program_requirements(
        "lidar", "constant", 0, 0, 0, 0, 0, 0, 0x1, turbid ? 0x3 : 0x1, false, 1, std::string(64, 'a')));
}

// A registered Lambertian plane of reflectance `rho` (one band) at z = 0,
// `tilt` radians about y.
template <class Scene>
void build_plane(Scene& s, float rho, float tilt = 0.0f) {
    s.set_num_bands(1);
    s.upload_spectral_params({rho});
    s.set_thermal_mode(false, {905.0f});
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_instance(add_tilted_square(s, 0.0f, 50.0f, tilt, 0), 0, 0, 0, 1);
    require_constant_lidar_fields(s);
    s.build();
}

// Two bands. A ground of registered Lambertian (0.3, 0.5) under two layers
// of leaf triangles (diffuse transmitters, energy rescaled, with vertex
// normals on the upper layer), at 2 m and 4 m.
template <class Scene>
void build_leaf_canopy(Scene& s) {
    s.set_num_bands(2);
    s.upload_spectral_params({0.3f, 0.5f, 0.1f, 0.45f, 0.12f, 0.4f, 0.05f, 0.6f});
    s.set_thermal_mode(false, {905.0f, 1064.0f});
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_material(tarn::MaterialType::RegisteredSurface, 2, tarn::EnergyPolicy::Rescale,
                   tarn::kSurfaceDiffuseTransmitterId);
    s.add_instance(add_tilted_square(s, 0.0f, 20.0f, 0.0f, 0), 0, 0, 0, 1);
    std::vector<tarn::float3> leaves;
    std::vector<tarn::int3> triangles;
    for (int k = 0; k < 24; ++k) {
        const float x = -3.0f + 0.5f * static_cast<float>(k % 6), y = -3.0f + 1.5f * static_cast<float>(k / 6);
        const float tilt = 0.15f * static_cast<float>(k % 5);
        const int base = static_cast<int>(leaves.size());
        leaves.insert(leaves.end(), {{x, y, 0.0f}, {x + 0.4f, y, 0.4f * tilt}, {x + 0.1f, y + 0.5f, -0.3f * tilt}});
        triangles.push_back({base, base + 1, base + 2});
    }
    const int32_t lower = s.add_mesh(leaves, {}, triangles, 1, {});
    std::vector<tarn::float3> normals;
    for (std::size_t v = 0; v < leaves.size(); ++v)
        normals.push_back({0.1f * static_cast<float>(v % 3) - 0.1f, 0.05f, 1.0f});
    const int32_t upper = s.add_mesh(leaves, normals, triangles, 1, {});
    s.add_instance(lower, 0.0f, 0.0f, 2.0f, 1.0f);
    s.add_instance(upper, 0.25f, 0.4f, 4.0f, 1.0f);
    require_constant_lidar_fields(s);
    s.build();
}

// One band. A registered Lambertian square [-5, 5]^2 at z = 0 whose
// reflectance is a 4 x 4 mesh-uv texture (bilinear, clamped) of values 0.1
// to 0.85, so a wrong uv or texel shows in every echo.
template <class Scene>
void build_textured_echo_plane(Scene& s) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.5f});
    s.set_thermal_mode(false, {905.0f});
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    std::vector<float> texels;
    for (int k = 0; k < 16; ++k) texels.push_back(0.1f + 0.05f * static_cast<float>(k));
    const int32_t texture = s.add_texture2d(4, 4, 1, texels, {905.0f}, tarn::FieldMapping::MeshUv,
                                            tarn::FieldFilter::Bilinear, tarn::FieldWrap::Clamp, -1.0f, {}, 1, {});
    s.bind_material_texture(0, 1, texture, 0, 0.0f);
    const std::vector<tarn::float3> v{{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}};
    const int32_t mesh = s.add_mesh(v, {}, {{0, 1, 2}, {0, 2, 3}}, 0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    s.add_instance(mesh, 0, 0, 0, 1);
    // Spectral values, samples, mesh uv, bilinear, clamp, reflectance.
    s.set_field_program_requirements(tarn::backend::compiler_field_program_requirements(
        "lidar", "sampled", 0x2, 0x1, 0x1, 0x2, 0x1, 0x2, 0x1, 0x1, false, 1, std::string(64, 'a')));
    s.build();
}

// Two bands. A registered Lambertian ground (0.5, 0.3) at z = 0 under a
// spherical-leaf canopy slab (z 4 to 6, leaf area density 0.4) of registered
// Lambertian leaves (0.4, 0.4); a second, plain-material square at x = 20.
// `mirrored`: the slab's instance mirrors x, so its outward-wound box is wound
// inward in the world and the medium's orientation is -1: the same slab.
template <class Scene>
void build_turbid_slab(Scene& s, bool mirrored = false) {
    s.set_num_bands(2);
    s.upload_spectral_params({0.5f, 0.3f, 0.4f, 0.4f});
    s.set_thermal_mode(false, {905.0f, 1064.0f});
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_material(tarn::MaterialType::Lambertian, -1, tarn::EnergyPolicy::Reject, tarn::kNoSurfaceModelId);
    s.add_material(tarn::MaterialType::RegisteredSurface, 2, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_instance(add_tilted_square(s, -0.1f, 5.0f, 0.0f, 0), 0, 0, 0, 1);
    s.add_instance(add_tilted_square(s, 0.0f, 5.0f, 0.0f, 1), 20, 0, 0, 1);
    s.set_optical_turbid_media({0.4f}, {0}, {mirrored ? -1 : 1}, {0.01f}, {-1, -1, 0});
    const int32_t box = add_box(s, {-5, -5, 4}, {5, 5, 6}, 2);
    const float mirror_x[12] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    if (mirrored)
        s.add_instance(box, mirror_x);
    else
        s.add_instance(box, 0, 0, 0, 1);
    require_constant_lidar_fields(s, true);
    s.build();
}

// Nine nested boxes of one thin medium around the origin, each its own
// instance: a point at the centre lies in more media than a path holds.
template <class Scene>
void build_nested_media(Scene& s) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.4f});
    s.set_thermal_mode(false, {905.0f});
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.set_optical_turbid_media({0.01f}, {0}, {1}, {0.0f}, {0});
    const int32_t box = add_box(s, {-1, -1, -1}, {1, 1, 1}, 0);
    for (int k = 1; k <= 9; ++k) s.add_instance(box, 0, 0, 0, static_cast<float>(k));
    require_constant_lidar_fields(s, true);
    s.build();
}

// Pulses from `origins` along `directions` (3 floats each, any length), one
// millisecond apart; the vectors must outlive the request.
struct LidarPulses {
    std::vector<float> origins, directions;
    std::vector<double> times;

    void add(tarn::float3 origin, tarn::float3 direction) {
        origins.insert(origins.end(), {origin.x, origin.y, origin.z});
        directions.insert(directions.end(), {direction.x, direction.y, direction.z});
        times.push_back(1e-3 * static_cast<double>(times.size()));
    }

    tarn::requests::LidarRequest request(bool direct_mode = false) const {
        tarn::requests::LidarRequest r;
        r.pulse_origins = tarn::requests::vector_view(origins.data(), static_cast<int64_t>(origins.size()));
        r.pulse_directions = tarn::requests::vector_view(directions.data(), static_cast<int64_t>(directions.size()));
        r.pulse_times = tarn::requests::vector_view(times.data(), static_cast<int64_t>(times.size()));
        r.num_pulses = static_cast<int32_t>(times.size());
        r.direct_mode = direct_mode;
        r.num_threads = 1;
        return r;
    }
};

}  // namespace vulkan_test
