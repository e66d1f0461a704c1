#pragma once
// Turbid scenes that either module's scene manager builds from the same
// calls: boxes bounding media (normals out, orientation +1) over a ground,
// as a periodic tile.

#include <string>
#include <vector>

#include "common/materials/material_records.h"
#include "common/materials/registered_surface_ids.h"

namespace vulkan_test {

// A box [lo, hi] of material `material`, faces wound outward; with
// `up_normals` every vertex carries the normal +z (passes that need normals).
template <class Scene>
int32_t add_box(Scene& s, tarn::float3 lo, tarn::float3 hi, int32_t material, bool up_normals = false) {
    std::vector<tarn::float3> v;
    for (int k = 0; k < 8; ++k) v.push_back({(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z});
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<tarn::int3> t;
    for (const auto& q : quads) {
        t.push_back({q[0], q[1], q[2]});
        t.push_back({q[0], q[2], q[3]});
    }
    return s.add_mesh(v, up_normals ? std::vector<tarn::float3>(8, tarn::float3{0, 0, 1}) : std::vector<tarn::float3>{}, t,
                      material, {});
}

// `count` registered Lambertian materials of reflectance at spectral offset 0.
template <class Scene>
void add_lambertian_materials(Scene& s, int count) {
    for (int k = 0; k < count; ++k)
        s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject,
                       tarn::kSurfaceLambertianId);
}

// Two bands over the tile [0, 10]^2 repeated 3 times: an opaque ground
// (material 0), a leaf slab over the whole tile between heights 1 and 3
// (medium 0, spherical leaves), an overlapping box of planophile leaves
// (medium 1) and a homogeneous box under the slab (medium 2; absorption,
// scattering, asymmetry and source from offset 2).
template <class Scene>
void build_turbid_walk_scene(Scene& s) {
    s.set_num_bands(2);
    s.upload_spectral_params({0.3f, 0.4f, 0.2f, 0.3f, 0.1f, 0.2f, 0.5f, 0.5f, 0.0f, 0.0f});
    add_lambertian_materials(s, 4);
    s.set_optical_turbid_media({1.0f, 1.5f, 0.0f}, {0, 1, 0}, {1, 1, 1}, {0.1f, 0.2f, 0.0f}, {-1, 0, 1, 2});
    s.set_homogeneous_medium(2, 2, 0.0f, 0.5f, 0.2f);
    s.add_instance(add_box(s, {0, 0, -0.1f}, {10, 10, 0}, 0), 0, 0, 0, 1);
    s.add_instance(add_box(s, {0, 0, 1}, {10, 10, 3}, 1), 0, 0, 0, 1);
    s.add_instance(add_box(s, {2, 2, 2}, {5, 5, 4}, 2), 0, 0, 0, 1);
    s.add_instance(add_box(s, {6, 6, 0.2f}, {9, 9, 0.8f}, 3), 0, 0, 0, 1);
    s.set_repetitive(3, 10.0f, 10.0f);
    s.build();
}

// One band: 130 small medium boxes in a row along x (more boundary instances
// than one query holds), and 9 nested medium boxes about (0, 5, 0) (more
// media than contain a point).
template <class Scene>
void build_turbid_capacity_scene(Scene& s) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.3f});
    add_lambertian_materials(s, 2);
    s.set_optical_turbid_media({1.0f}, {0}, {1}, {0.0f}, {-1, 0});
    const int32_t cube = add_box(s, {0, 0, 0}, {0.2f, 0.2f, 0.2f}, 1);
    for (int k = 0; k < 130; ++k) s.add_instance(cube, 0.5f * static_cast<float>(k), 0, 0, 1);
    const int32_t centred = add_box(s, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 1);
    for (int k = 0; k < 9; ++k) s.add_instance(centred, 0, 5, 0, 1.0f + static_cast<float>(k));
    s.build();
}

}  // namespace vulkan_test
