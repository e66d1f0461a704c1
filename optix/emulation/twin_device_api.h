#pragma once
// The device-side OptiX calls as the twin offers them to device programs
// compiled as host code: launch indices and parameters, optixTrace over an
// Embree scene built from the recorded acceleration builds, payloads, hit
// attributes and the any-hit controls. Programs are plain functions
// registered by their entry names; a launch finds them through the packed
// headers of its records, as the device does.

#include <cstdint>

#include "optix/api/optix_api.h"

namespace tarn::optix::twin {

struct Float2 {
    float x, y;
};
struct Float3 {
    float x, y, z;
};
struct Uint3 {
    unsigned x, y, z;
};

// Ray flags of optixTrace.
enum : unsigned {
    kRayFlagNone = 0,
    kRayFlagDisableAnyHit = 1u << 0,
    kRayFlagEnforceAnyHit = 1u << 1,
    kRayFlagTerminateOnFirstHit = 1u << 2,
    kRayFlagDisableClosestHit = 1u << 3,
    kRayFlagCullBackFacingTriangles = 1u << 4,
    kRayFlagCullFrontFacingTriangles = 1u << 5,
};
// Geometry flag of a triangle build input.
constexpr unsigned kGeometryFlagDisableAnyHit = 1u << 0;

Uint3 optixGetLaunchIndex();
Uint3 optixGetLaunchDimensions();
// The launch's parameter block (a device address, host memory here).
const void* optixGetLaunchParams();

void optixTrace(OptixTraversableHandle handle, Float3 origin, Float3 direction, float tmin, float tmax,
                float ray_time, unsigned visibility_mask, unsigned ray_flags, unsigned sbt_offset,
                unsigned sbt_stride, unsigned miss_index, unsigned& payload0, unsigned& payload1);

unsigned optixGetPayload_0();
unsigned optixGetPayload_1();
void optixSetPayload_0(unsigned value);
void optixSetPayload_1(unsigned value);

// The current ray, and the hit any-hit or closest-hit is called for.
Float3 optixGetWorldRayOrigin();
Float3 optixGetWorldRayDirection();
float optixGetRayTmin();
float optixGetRayTmax();
unsigned optixGetRayFlags();
Float2 optixGetTriangleBarycentrics();
unsigned optixGetPrimitiveIndex();
unsigned optixGetInstanceId();
unsigned optixGetInstanceIndex();
unsigned optixGetSbtGASIndex();
bool optixIsFrontFaceHit();
// Row-major 3 x 4 object-to-world transform of the hit's instance.
void optixGetObjectToWorldTransformMatrix(float matrix[12]);
// The data of the running program's record (after its 32-byte header).
const void* optixGetSbtDataPointer();

// Any hit only: drop this candidate and go on, or accept it and end the
// traversal. Both return to the caller of the any-hit program.
void optixIgnoreIntersection();
void optixTerminateRay();

// The programs of the twin, by entry name ("__raygen__...", "__miss__...",
// "__closesthit__...", "__anyhit__..."). A ray-generation program is handed
// to the test library's launches; the others are found through records.
using Program = void (*)();
void register_program(const char* entry, Program program);
void clear_programs();

// Test switches: the order in which any-hit sees the candidates of one
// trace (Embree's, reversed, or shuffled by a seed).
enum class CandidateOrder { embree, reversed, shuffled };
void set_candidate_order(CandidateOrder order, std::uint64_t seed = 1);

}  // namespace tarn::optix::twin
