#pragma once
// Small inline arithmetic on float3 for hot paths.

#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/vector_types.h"

namespace tarn {

TARN_HOST_DEVICE inline float3 operator+(float3 a, float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
TARN_HOST_DEVICE inline float3 operator-(float3 a, float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TARN_HOST_DEVICE inline float3 operator-(float3 a) { return {-a.x, -a.y, -a.z}; }
TARN_HOST_DEVICE inline float3 operator*(float s, float3 a) { return {s * a.x, s * a.y, s * a.z}; }
TARN_HOST_DEVICE inline float dot(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
TARN_HOST_DEVICE inline float3 cross(float3 a, float3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
TARN_HOST_DEVICE inline float length(float3 a) { return std::sqrt(dot(a, a)); }

// Unit vector along `a`; a zero vector is returned unchanged.
TARN_HOST_DEVICE inline float3 normalized(float3 a) {
    const float len = length(a);
    return len > 0.0f ? (1.0f / len) * a : a;
}

}  // namespace tarn
