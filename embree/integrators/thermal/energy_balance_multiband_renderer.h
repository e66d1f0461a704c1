#pragma once
// Multiband shortwave radiation absorbed by every primitive: diffuse light
// from multiband path samples over each face's hemisphere, the direct sun
// attenuated by turbid media (also reported unshadowed, with the sunlit
// fraction), each converted into absorbed radiation by the face's
// absorptance, and, when the host's field programs ask for it, split by the
// absorption partition of the primitive's material.

#include <cstdint>

#include "common/requests/energy_balance_multiband_request.h"
#include "common/results/energy_balance_result.h"

namespace tarn::embree {

class EmbreeSceneManager;
using backend::EnergyBalanceResult;

// Checks the request (common/validation/requests/thermal_request_checks.h) and runs
// the field-program contract before anything is allocated. Arrays are
// band-major [n_bands, N] and follow MultibandRadiationInputs. Each
// (primitive, sample) has its own random stream, so results are bit-identical
// for any thread count (0 or negative: the hardware concurrency). A worker's
// failure (for example a transport failure in scenes with a homogeneous
// medium) stops the others and is raised here.
EnergyBalanceResult render_energy_balance_multiband(const EmbreeSceneManager& scene,
                                                    requests::EnergyBalanceMultibandRequest request);

}  // namespace tarn::embree
