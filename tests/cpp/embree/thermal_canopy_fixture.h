#pragma once
// A periodic 10 m tile for the energy-balance and leaf tests: Lambertian
// ground, a vegetation slab (LAD 1, spherical, translucent leaves) from 0.5
// to 2.5 m, and small Lambertian panels inside the slab; two bands, a sun and
// a uniform sky in the scene's table.

#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "embree/embree_scene_manager.h"
#include "scene_test_fixtures.h"

namespace tarn::test {

inline constexpr int32_t kCanopySlabInstance = 1;

// On any scene with the CPU scene's setters (the OptiX scene too).
template <class Scene>
void make_thermal_canopy(Scene& s) {
    s.set_num_bands(2);
    // ground R; leaf R, back R, T; panel R; sky
    s.upload_spectral_params({0.2f, 0.25f, 0.4f, 0.45f, 0.35f, 0.4f, 0.3f, 0.35f, 0.5f, 0.6f, 30.0f, 40.0f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, 2, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    s.add_material(MaterialType::RegisteredSurface, 8, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.set_optical_turbid_media({1.0f}, {0}, {1}, {0.0f}, {-1, 0, -1});
    s.add_instance(add_square_mesh(s, 0.0f, 6.0f, 0), 5, 5, 0, 1);
    s.add_instance(add_box_mesh(s, {-1, -1, 0.5f}, {11, 11, 2.5f}, 1), 0, 0, 0, 1);  // kCanopySlabInstance
    const int32_t panel = add_square_mesh(s, 0.0f, 0.5f, 2);
    for (int k = 0; k < 4; ++k) s.add_instance(panel, 2.0f + 2.0f * k, 3.0f + k, 1.0f + 0.3f * k, 1);
    s.set_sky(10);
    s.set_repetitive(20, 10.0f, 10.0f);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x3, false, 1, std::string(64, 'a')));
    s.build();
}

}  // namespace tarn::test
