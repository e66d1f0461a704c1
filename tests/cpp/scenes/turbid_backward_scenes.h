#pragma once
// Backward-image scenes with optical turbid or homogeneous media that either
// module's scene manager builds from the same calls: a slab of leaves over
// a ground, alone or as a periodic tile, in reflected, thermal or SIF light
// (the leaves' emission from their closures or the instances' state), the
// same slab over a textured ground, a crown under a perspective camera, a
// stack of thin crowns, and homogeneous layers.

#include <string>
#include <vector>

#include "tests/cpp/scenes/backward_scenes.h"
#include "common/state_fields/primitive_state.h"

namespace scene_test {

// A closed box [lo, hi] of 12 outward-facing triangles (normals up: the
// device scene wants one per vertex), as a mesh of `material`.
template <class Scene>
int32_t add_box(Scene& s, tarn::float3 lo, tarn::float3 hi, int32_t material) {
    std::vector<tarn::float3> v;
    for (int k = 0; k < 8; ++k)
        v.push_back({k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z});
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<tarn::int3> t;
    for (const auto& q : quads) {
        t.push_back({q[0], q[1], q[2]});
        t.push_back({q[0], q[2], q[3]});
    }
    return s.add_mesh(v, std::vector<tarn::float3>(8, tarn::float3{0.0f, 0.0f, 1.0f}), t, material, {});
}

template <class Scene>
void require_turbid_fields(Scene& s, const char* workflow = "optical_surface", uint64_t models = 0x1) {
    s.set_field_program_requirements(tarn::backend::compiler_field_program_requirements(
        workflow, "constant", 0, 0, 0, 0, 0, 0, models, 0x3, false, 1, std::string(64, 'a')));
}

// Where the leaves' emission comes from in thermal and SIF light: their
// closures, the instances' state, or that state with SIF source grids that
// split out the sun's direct part.
enum class LeafEmission { closures, instance_state, source_grids };

// Source grids for two instances and two bands: 2 x 2 x 2 cells over each
// instance's box, 2 x 3 orientation bins, joint and direct joint spectra.
inline tarn::InstanceSifSourceFields slab_sif_source_grids() {
    tarn::InstanceSifSourceFields f;
    const int n = 2, bands = 2, cells = 8, bins = 6;
    f.spatial_cell_stride = cells;
    f.orientation_theta_bins = 2;
    f.orientation_phi_bins = 3;
    for (int k = 0; k < bands * n * cells; ++k) f.spatial_spectra.push_back(0.5f + 0.1f * static_cast<float>(k % 7));
    for (int k = 0; k < bands * n * bins; ++k) f.orientation_spectra.push_back(0.3f + 0.2f * static_cast<float>(k % 5));
    for (int k = 0; k < bands * n * cells * bins; ++k) {
        f.joint_spectra.push_back(1.0f + 0.05f * static_cast<float>(k % 11));
        f.direct_joint_spectra.push_back(0.8f + 0.1f * static_cast<float>(k % 3));
    }
    f.bounds_min = {0, 0, 0, 0, 0, 0.5f};
    f.bounds_max = {10, 10, 0, 10, 10, 2};
    f.grid_dims = {2, 2, 2, 2, 2, 2};
    return f;
}

// Two bands over the tile [0, 10]^2: a Lambertian ground (instance 0) under
// a slab z 0.5 to 2 (instance 1) of spherical diffuse-transmitter leaves,
// leaf area density 1.5 and hotspot leaf length 0.1; sun at 35 degrees off
// both axes and a uniform sky; an 8 x 8 nadir camera. `tiled` repeats the
// tile 1000 times. Thermal light: 10 and 11 um, the ground at 295 K, the
// leaves sunlit at 306 K and shaded at 298 K by their closure, or from the
// instances' state (sunlit fraction 0.3, emissivity 0.96). SIF light: the
// instances' SIF spectra, refined by slab_sif_source_grids (none from
// closures: surfaces publish none).
template <class Scene>
void build_leaf_slab(Scene& s, bool tiled, CanopyLight light = CanopyLight::reflected,
                     LeafEmission emission = LeafEmission::closures) {
    s.set_num_bands(2);
    s.upload_spectral_params({
        0.3f, 0.35f,                                  // 0: ground
        0.45f, 0.5f, 0.4f, 0.45f, 0.35f, 0.3f,        // 2: leaves R, Rb, T
        1000.0f, 900.0f,                              // 8: sun
        50.0f, 40.0f,                                 // 10: sky
        0.004f, 0.006f,                               // 12: thermal sky
    });
    const bool thermal = light == CanopyLight::thermal;
    if (thermal) s.set_thermal_mode(true, {10000.0f, 11000.0f});
    if (light == CanopyLight::sif_only) s.set_sif_only_mode(true);
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_material(tarn::MaterialType::RegisteredSurface, 2, tarn::EnergyPolicy::Rescale,
                   tarn::kSurfaceDiffuseTransmitterId);
    if (thermal) {
        s.material(0).params[2] = 295.0f;
        s.material(1).params[2] = 302.0f;
        s.material(1).params[3] = 306.0f;
        s.material(1).params[4] = 298.0f;
    }
    s.set_optical_turbid_media({1.5f}, {0}, {1}, {0.1f}, {-1, 0});
    s.add_instance(add_rectangle(s, 0, 0, 10, 10, 0, 0), 0, 0, 0, 1);
    s.add_instance(add_box(s, {0, 0, 0.5f}, {10, 10, 2}, 1), 0, 0, 0, 1);
    s.set_emitter(0, tarn::float3{0.4055798f, 0.4055798f, 0.8191520f}, 8);
    s.set_sky(thermal ? 12 : 10);
    if (tiled) s.set_repetitive(1000, 10.0f, 10.0f);
    s.set_sensor(nadir_camera(8, 8, 5, 5, 10, 10));
    require_turbid_fields(s, thermal ? "thermal_surface" : "optical_surface", thermal ? kThermalModels : 0x1);
    s.build();
    if (emission != LeafEmission::closures) {
        s.set_instance_turbid_thermal_state({0.0f, 307.0f}, {0.0f, 297.0f}, {0.0f, 0.3f}, {0.0f, 0.96f});
        s.set_instance_sif_spectra({0.0f, 2.0f, 0.0f, 1.5f}, 2);  // band-major: instance 1 emits 2 and 1.5
    }
    if (emission == LeafEmission::source_grids) s.set_instance_sif_source_fields(slab_sif_source_grids(), 2);
}

// The slab of build_leaf_slab (one tile, reflected light) over a ground
// whose reflectance is a 2 x 2 spectral texture at 500 and 600 nm (mesh UV,
// bilinear, repeated twice across): the compiler's sampled profile.
template <class Scene>
void build_leaf_slab_on_textured_ground(Scene& s) {
    s.set_num_bands(2);
    s.set_thermal_mode(false, {500.0f, 600.0f});
    s.upload_spectral_params({0.3f, 0.35f, 0.45f, 0.5f, 0.4f, 0.45f, 0.35f, 0.3f, 1000.0f, 900.0f, 50.0f, 40.0f});
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_material(tarn::MaterialType::RegisteredSurface, 2, tarn::EnergyPolicy::Rescale,
                   tarn::kSurfaceDiffuseTransmitterId);
    s.set_optical_turbid_media({0.8f}, {0}, {1}, {0.1f}, {-1, 0});
    s.add_instance(add_rectangle(s, 0, 0, 10, 10, 0, 0, 2.0f), 0, 0, 0, 1);
    s.add_instance(add_box(s, {0, 0, 0.5f}, {10, 10, 2}, 1), 0, 0, 0, 1);
    const int32_t texture = s.add_texture2d(2, 2, 2, {0.1f, 0.6f, 0.5f, 0.2f, 0.05f, 0.3f, 0.8f, 0.7f},
                                            {500.0f, 600.0f}, tarn::FieldMapping::MeshUv,
                                            tarn::FieldFilter::Bilinear, tarn::FieldWrap::Repeat, -1.0f,
                                            {1, 0, 0, 0, 1, 0}, 1, {});
    s.bind_material_texture(0, static_cast<int32_t>(tarn::FieldQuantity::Reflectance), texture, 0, 0.0f);
    s.set_emitter(0, tarn::float3{0.4055798f, 0.4055798f, 0.8191520f}, 8);
    s.set_sky(10);
    s.set_sensor(nadir_camera(8, 8, 5, 5, 10, 10));
    s.set_field_program_requirements(tarn::backend::compiler_field_program_requirements(
        "optical_surface", "sampled", 0x2, 0x1, 0x1, 0x2, 0x2, 0x2, 0x1, 0x3, false, 1, std::string(64, 'a')));
    s.build();
}

// A crown of erectophile leaves (a 4 x 4 x 3 m box, leaf area density 1,
// hotspot length 0.2) turned 30 degrees about z and mirrored in x, over a
// 40 m Lambertian ground; one band under sun and sky, seen by a 16 x 16
// perspective camera 12 m up looking down. Not periodic.
template <class Scene>
void build_crown(Scene& s) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.3f, 0.45f, 0.4f, 0.35f, 1000.0f, 50.0f});
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_material(tarn::MaterialType::RegisteredSurface, 1, tarn::EnergyPolicy::Reject,
                   tarn::kSurfaceDiffuseTransmitterId);
    s.set_optical_turbid_media({1.0f}, {1}, {1}, {0.2f}, {-1, 0});
    s.add_instance(add_rectangle(s, -20, -20, 20, 20, 0, 0), 0, 0, 0, 1);
    // Rows of the 3 x 4 transform: a turn of 30 degrees about z after a mirror in x.
    const float c = 0.8660254f, h = 0.5f;
    const float place[12] = {-c, -h, 0, 0.5f, -h, c, 0, -0.3f, 0, 0, 1, 2.5f};
    s.add_instance(add_box(s, {-2, -2, -1.5f}, {2, 2, 1.5f}, 1), place);
    s.set_emitter(0, sun_at(30.0f), 4);
    s.set_sky(5);
    tarn::backend::SensorData camera;
    camera.type = 1;
    camera.width = camera.height = 16;
    camera.fov = 1.0471976f;
    const float down[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 12, 0, 0, 0, 1};
    std::copy(down, down + 16, camera.camera_to_world);
    s.set_sensor(camera);
    require_turbid_fields(s);
    s.build();
}

// `count` thin crowns of black leaves (leaf area density 0.01, spherical,
// no hotspot) over a Lambertian ground of reflectance 0.5 under a sun of
// 1000 at the zenith, seen by a 2 x 2 nadir camera: stacked 0.02 m apart
// (boxes 10 x 10 x 0.01 m from z = 1 up, each its own instance), or nested
// (boxes around (0, 0, 2), each 0.05 m larger than the one inside).
template <class Scene>
void build_crown_stack(Scene& s, int32_t count, bool nested) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.5f, 0.0f, 1000.0f});
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_material(tarn::MaterialType::RegisteredSurface, 1, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.set_optical_turbid_media({0.01f}, {0}, {1}, {0.0f}, {-1, 0});
    s.add_instance(add_rectangle(s, -50, -50, 50, 50, 0, 0), 0, 0, 0, 1);
    if (nested) {
        for (int32_t k = 0; k < count; ++k) {
            const float h = 0.5f + 0.05f * static_cast<float>(k);
            s.add_instance(add_box(s, {-h, -h, 2 - h}, {h, h, 2 + h}, 1), 0, 0, 0, 1);
        }
    } else {
        const int32_t mesh = add_box(s, {-5, -5, 1}, {5, 5, 1.01f}, 1);
        for (int32_t k = 0; k < count; ++k) s.add_instance(mesh, 0, 0, 0.02f * static_cast<float>(k), 1);
    }
    s.set_emitter(0, tarn::float3{0, 0, 1}, 2);
    s.set_sensor(nadir_camera(2, 2, 0, 0, 1, 1));
    require_turbid_fields(s);
    s.build();
}

// The homogeneous medium boundary material.
inline constexpr auto kHomogeneousBoundary = static_cast<tarn::MaterialType>(11);


// One band: a homogeneous layer 2 m deep (z -2 to 0, 100 m wide) of
// absorption `absorption`, scattering `scattering` (asymmetry 0.6) and an
// emitted source `source` per metre, under a sun of irradiance `sun` at 17.5
// degrees and a sky of `sky`, seen by a 4 x 4 nadir camera; with `floor`, a
// Lambertian floor of reflectance 0.4 at z = -1.5 inside it. `vegetation`
// adds a box of leaves crossing the layer's top.
template <class Scene>
void build_water_layer(Scene& s, float absorption, float scattering, float source, float sun, float sky, bool floor,
                       bool vegetation = false) {
    s.set_num_bands(1);
    s.upload_spectral_params({absorption, scattering, 0.6f, source, 0.4f, sun, sky});
    s.add_material(kHomogeneousBoundary, 0, tarn::EnergyPolicy::Reject, tarn::kNoSurfaceModelId);
    s.add_material(tarn::MaterialType::RegisteredSurface, 4, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_material(tarn::MaterialType::RegisteredSurface, 4, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.set_optical_turbid_media({0.0f, 0.5f}, {0, 0}, {1, 1}, {0.0f, 0.0f}, {0, -1, 1});
    // An extinction majorant above the layer's own: a walk that used it for a band would show.
    s.set_homogeneous_medium(0, 0, 280.0f, 2.0f * (absorption + scattering), scattering);
    s.add_instance(add_box(s, {-50, -50, -2}, {50, 50, 0}, 0), 0, 0, 0, 1);
    if (floor) s.add_instance(add_rectangle(s, -50, -50, 50, 50, -1.5f, 1), 0, 0, 0, 1);
    if (vegetation) s.add_instance(add_box(s, {-1, -1, -1}, {1, 1, 1}, 2), 0, 0, 0, 1);
    s.set_emitter(0, sun_at(17.5f), 5);
    if (sky > 0.0f) s.set_sky(6);
    s.set_sensor(nadir_camera(4, 4, 0, 0, 2, 2));
    require_turbid_fields(s);
    s.build();
}

}  // namespace scene_test
