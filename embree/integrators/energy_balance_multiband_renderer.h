#pragma once
// Multiband shortwave radiation absorbed by every primitive: diffuse light
// from multiband path samples over each face's hemisphere, the direct sun
// attenuated by turbid media (also reported unshadowed, with the sunlit
// fraction), each converted into absorbed radiation by the face's
// absorptance, and, when the host's field programs ask for it, split by the
// absorption partition of the primitive's material.

#include <cstdint>

#include "embree/results/energy_balance_result.h"

namespace tarn::embree {

class EmbreeSceneManager;

// Runs the field-program contract first (a refusal raises before anything is
// allocated). Arrays are band-major [n_bands, N]; the pointers follow
// MultibandRadiationInputs and may be null. Each (primitive, sample) has its
// own random stream, so results are bit-identical for any `num_threads` (0
// or negative: the hardware concurrency). A worker's exception (for example
// a backend::TransportFailure in scenes with a homogeneous medium) stops the
// others and is rethrown here.
EnergyBalanceResult render_energy_balance_multiband(const EmbreeSceneManager& scene, int32_t n_bands,
                                                    int32_t n_samples, int32_t max_depth, const float* sun_irradiance,
                                                    const float* sky_diffuse_radiance,
                                                    const float* sky_directional_table, float sun_dir_x,
                                                    float sun_dir_y, float sun_dir_z, bool two_sided,
                                                    const float* sw_albedos, const float* sw_reflectance,
                                                    const float* sw_back_reflectance, const float* sw_transmittance,
                                                    int32_t num_threads);

}  // namespace tarn::embree
