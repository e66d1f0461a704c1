#pragma once
// Photon scenes that either module's scene manager builds from the same
// calls: a sunlit Lambertian plane over a periodic tile, whose tallies have
// a closed form.

#include <cmath>

#include "common/materials/material_records.h"
#include "common/materials/registered_surface_ids.h"
#include "tests/cpp/scenes/backward_scenes.h"

namespace scene_test {

// One band: a registered Lambertian plane of reflectance 0.5 over the whole
// periodic 10 m tile, the sun (irradiance 1) at 30 degrees. Every photon hits
// the plane once: half of the incoming energy is absorbed, half leaves.
template <class Scene>
void build_periodic_plane(Scene& s) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.5f, 1.0f});
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_instance(add_rectangle(s, -50, -50, 50, 50, 0, 0), 0, 0, 0, 1);
    s.set_emitter(0, sun_at(30.0f), 1);
    s.set_repetitive(1, 10.0f, 10.0f);
    require_constant_optical_fields(s);
    s.build();
}

// The sun's energy on the tile of build_periodic_plane.
inline double periodic_plane_incoming() { return 100.0 * std::cos(30.0 * 3.14159265358979 / 180.0); }

}  // namespace scene_test
