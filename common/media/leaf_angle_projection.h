#pragma once
// Leaf projection function G(theta) of the six leaf angle distributions:
// the mean |cos| between leaf normals of a distribution and a direction of
// zenith theta. Tabulated once per process at whole degrees.

#include <array>

namespace tarn {

inline constexpr int kLeafAngleTypeCount = 6;  // spherical, planophile, erectophile, plagiophile, extremophile, uniform
inline constexpr int kProjectionSamples = 91;  // G at 0, 1, ..., 90 degrees

using LeafProjectionTables = std::array<std::array<float, kProjectionSamples>, kLeafAngleTypeCount>;

// Computed on first use (thread-safe), never changed afterwards.
const LeafProjectionTables& optical_lad_projection_tables();

}  // namespace tarn
