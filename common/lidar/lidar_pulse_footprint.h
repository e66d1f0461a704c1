#pragma once
// The footprint of one laser pulse: beam samples on a square grid over the
// unit disk, each weighted by a Gaussian of its distance from the beam axis.
// The LiDAR tracers tilt each sample's direction by its offset times the
// tangent of the beam half angle and weight its echoes by its weight.

#include <cstdint>
#include <vector>

namespace tarn::lidar {

// The most grid points per axis a footprint takes: finer grids only cost
// rays, and (n + 1)^2 grid points must stay small enough to allocate.
inline constexpr int32_t kMaxLidarBeamSamplesPerDim = 4096;

struct LidarPulseFootprint {
    std::vector<float> offsets;  // (u, v) per sample, interleaved, inside the unit disk
    std::vector<float> weights;  // one per sample, summing to 1 up to rounding
};

namespace lidar_pulse {

// n is the grid size per axis. A direct-mode footprint is the single centre
// sample whatever n, and so is a negative n or a grid without a point inside
// the disk (n = 1). Otherwise throws std::invalid_argument for n = 0 and
// std::overflow_error for n above kMaxLidarBeamSamplesPerDim.
LidarPulseFootprint compile(int32_t n, bool direct);

}  // namespace lidar_pulse
}  // namespace tarn::lidar
