#pragma once
// The trunk-ground double bounce: a wave scattered by a finite dielectric
// cylinder (the trunk) and then specularly reflected by the rough ground.

#include <cstddef>

#include "common/microwave/float_array_view.h"
#include "common/microwave/soil_parameters.h"
#include "common/microwave/trunk_parameters.h"
#include "common/geometry/vector_types.h"

namespace tarn::microwave {

struct TrunkGroundTerm {
    float hh = 0.0f;
    float vv = 0.0f;
};

// Row count shared by the three direction arrays; throws std::invalid_argument
// "direction and normal arrays must all have shape (N, 3)" unless each is
// (N, 3) with the same N.
std::size_t checked_direction_rows(const FloatArrayView& to_trunk, const FloatArrayView& to_ground,
                                   const FloatArrayView& normals);

// One row. The ground normal is used as given (not normalised).
TrunkGroundTerm trunk_ground_term(float frequency, const SoilParameters& soil, const MwTrunkParams& trunk,
                                  float3 to_trunk, float3 to_ground, float3 normal);

// `to_trunk`, `to_ground`, `normals` hold n rows of 3; `out` n rows of 2 (HH, VV).
void evaluate_microwave_trunk_ground(float frequency, const SoilParameters& soil, const MwTrunkParams& trunk,
                                     const float* to_trunk, const float* to_ground, const float* normals, std::size_t n,
                                     float* out);

}  // namespace tarn::microwave
