#pragma once
// A resident turbid state as a device reads it: 32 planes of one float per
// sample (plane 0 p_sun, 1 + f the sunlit and 16 + f the shaded value of
// state field f, 31 the leaf-area weight) and one flag word per sample
// (bit 0 sunlit converged, bit 1 shaded converged). Every backend's kernels
// read this layout.

#include <cstdint>
#include <vector>

#include "common/turbid/owned_turbid_state.h"

namespace tarn::backend {

inline constexpr uint32_t kTurbidStatePlanes = 32;
inline constexpr uint32_t kTurbidStateWeightPlane = 31;

std::vector<float> pack_turbid_state_planes(const OwnedTurbidState& state);
std::vector<uint32_t> pack_turbid_state_flags(const OwnedTurbidState& state);

// The inverse for the two branches of `n` samples: the field planes and the
// flags a device computed into `sunlit` and `shaded`, each resized to n.
void unpack_turbid_state_branches(const std::vector<float>& planes, const std::vector<uint32_t>& flags, uint64_t n,
                                  TurbidStateFieldValues& sunlit, TurbidStateFieldValues& shaded);

}  // namespace tarn::backend
