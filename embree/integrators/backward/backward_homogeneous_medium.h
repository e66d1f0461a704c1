#pragma once
// A backward path through homogeneous media (such as water): emission and
// absorption along a segment of purely absorbing media, and free paths and
// collisions in scattering ones, traced in a single (hero) band.

#include <cstdint>

#include "common/sampling/pcg32.h"
#include "common/transport/homogeneous_medium_optics.h"
#include "embree/integrators/backward/backward_turbid_path.h"
#include "embree/integrators/backward/optical_image_buffers.h"

namespace tarn::embree {

using transport::HomogeneousCoefficients;

// Absorbing media along `segment`: their emission reaching the path start is
// tallied in every band, and the throughput is attenuated.
void absorb_homogeneous_segment(const BackwardContext& ctx, const TurbidPath& path, float segment,
                                product::OpticalSampleRecord& record);

// Picks the hero band at the first call of a path (one draw; the other bands
// drop, the hero carries all of them), then draws the free path in it.
// Returns the distance (1e30 without extinction) and the hero's coefficients.
float sample_homogeneous_free_path(const BackwardContext& ctx, TurbidPath& path, RNG& rng,
                                   product::OpticalSampleRecord& record, HomogeneousCoefficients& out);

// The collision at `distance`: emission, the sun through the media toward
// it, scattering by the Henyey-Greenstein phase of one of the media, and the
// roulette. False when the path ends there.
bool backward_homogeneous_collision(const BackwardContext& ctx, TurbidPath& path, float distance,
                                    const HomogeneousCoefficients& coefficients, RNG& rng,
                                    product::OpticalSampleRecord& record);

}  // namespace tarn::embree
