#pragma once
// Plain value records shared by meshes, rays, hits and settings. Fixed 32-bit
// words so the same layout can be copied into device buffers.

#include <cstdint>

// In the project namespace: the CUDA toolkit declares global types of the
// same names, and the kernels include these headers.
namespace tarn {

struct float2 {
    float x = 0.0f, y = 0.0f;
};
struct float3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
struct int3 {
    int32_t x = 0, y = 0, z = 0;
};

static_assert(sizeof(float2) == 8 && sizeof(float3) == 12 && sizeof(int3) == 12);

}  // namespace tarn
