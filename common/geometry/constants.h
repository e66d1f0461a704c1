#pragma once
// The numbers every module shares: π and its fractions, degrees, the ray
// distances of the queries and the caps of a straight walk. The float values
// are the nearest floats of the exact ones; the double values serve the code
// that computes in double.

#include <cstdint>

namespace tarn {

inline constexpr double kPiDouble = 3.14159265358979323846;
inline constexpr double kTwoPiDouble = 2.0 * kPiDouble;
inline constexpr double kRadiansPerDegreeDouble = kPiDouble / 180.0;

inline constexpr float kPi = static_cast<float>(kPiDouble);
inline constexpr float kTwoPi = 2.0f * kPi;
inline constexpr float kHalfPi = 0.5f * kPi;
inline constexpr float kInvPi = 1.0f / kPi;
inline constexpr float kRadiansPerDegree = kPi / 180.0f;

// A query from a sensor, a source or a tile wall ignores hits nearer than
// kRayTMin and looks no farther than kRayTMax; past a tile wall it restarts
// a little behind the wall (periodic_tiling.h). A ray leaving a surface
// starts off it by its own rounding bound instead (ray_offset.h).
inline constexpr float kRayTMin = 1e-4f;
inline constexpr float kRayTMax = 1e30f;

// Most segments (boundary crossings, tile wraps, hits) one straight walk may
// take, and most medium boundaries one path may cross, before it gives up.
inline constexpr int32_t kMaxWalkSegments = 128;
inline constexpr int32_t kMaxBoundaryCrossings = 128;

}  // namespace tarn
