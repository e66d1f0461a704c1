#pragma once
// The device-side calls the programs use, one set of names over two
// back-ends: under nvcc our own declarations of the intrinsics (resolved by
// the pipeline's linker; a build against an SDK replaces them), in the twin
// the emulated calls over Embree. An entry is declared with
// TARN_OPTIX_PROGRAM(kind, name): a `__global__` entry "__kind__name" under
// nvcc, a host function registered under that name in the twin.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/vector_types.h"
#include "optix/simulator/launch_params.h"

#if defined(__CUDACC__)

// The launch's parameter block, named as the pipelines' compile options say;
// raw bytes, since the record's defaulted members are no constant
// initialisers.
extern "C" {
__constant__ alignas(8) unsigned char params[sizeof(tarn::optix::LaunchParams)];
}

// Our declarations of the intrinsics, as external device functions.
extern "C" {
__device__ unsigned tarn_optix_launch_index(unsigned axis);
__device__ unsigned tarn_optix_launch_dimension(unsigned axis);
__device__ void tarn_optix_trace(unsigned long long handle, float ox, float oy, float oz, float dx, float dy, float dz,
                                 float tmin, float tmax, float ray_time, unsigned visibility_mask, unsigned ray_flags,
                                 unsigned sbt_offset, unsigned sbt_stride, unsigned miss_index, unsigned* payload0,
                                 unsigned* payload1);
__device__ unsigned tarn_optix_get_payload(unsigned slot);
__device__ void tarn_optix_set_payload(unsigned slot, unsigned value);
__device__ float tarn_optix_ray_tmax();
__device__ float tarn_optix_world_ray_origin(unsigned axis);
__device__ float tarn_optix_world_ray_direction(unsigned axis);
__device__ float tarn_optix_triangle_barycentric(unsigned axis);
__device__ unsigned tarn_optix_primitive_index();
__device__ unsigned tarn_optix_instance_id();
__device__ unsigned tarn_optix_is_front_face_hit();
__device__ void tarn_optix_object_to_world(float* matrix12);
__device__ const void* tarn_optix_sbt_data_pointer();
__device__ void tarn_optix_ignore_intersection();
__device__ void tarn_optix_terminate_ray();
}

#define TARN_OPTIX_PROGRAM(kind, name) extern "C" __global__ void __##kind##__##name()

namespace tarn::optix::device {

__device__ inline const LaunchParams& launch_params() { return *reinterpret_cast<const LaunchParams*>(params); }
// The block of a pipeline family with a record of its own (microwave).
template <class T>
__device__ inline const T& launch_params_as() {
    static_assert(sizeof(T) <= sizeof(params), "a launch record fits the parameter block");
    return *reinterpret_cast<const T*>(params);
}
__device__ inline unsigned launch_index_x() { return tarn_optix_launch_index(0); }
__device__ inline unsigned launch_index_y() { return tarn_optix_launch_index(1); }
__device__ inline unsigned launch_width() { return tarn_optix_launch_dimension(0); }
__device__ inline unsigned launch_height() { return tarn_optix_launch_dimension(1); }
__device__ inline unsigned launch_index_z() { return tarn_optix_launch_index(2); }
__device__ inline unsigned launch_depth() { return tarn_optix_launch_dimension(2); }
__device__ inline void atomic_add(float* address, float value) { atomicAdd(address, value); }
__device__ inline void trace(std::uint64_t handle, const float3& o, const float3& d, float tmin, float tmax,
                             unsigned ray_flags, unsigned sbt_offset, unsigned sbt_stride, unsigned miss_index,
                             unsigned& p0, unsigned& p1) {
    tarn_optix_trace(handle, o.x, o.y, o.z, d.x, d.y, d.z, tmin, tmax, 0.0f, 0xffu, ray_flags, sbt_offset, sbt_stride,
                     miss_index, &p0, &p1);
}
__device__ inline unsigned payload_0() { return tarn_optix_get_payload(0); }
__device__ inline unsigned payload_1() { return tarn_optix_get_payload(1); }
__device__ inline void set_payload_0(unsigned v) { tarn_optix_set_payload(0, v); }
__device__ inline float ray_tmax() { return tarn_optix_ray_tmax(); }
__device__ inline float3 world_ray_origin() {
    return {tarn_optix_world_ray_origin(0), tarn_optix_world_ray_origin(1), tarn_optix_world_ray_origin(2)};
}
__device__ inline float3 world_ray_direction() {
    return {tarn_optix_world_ray_direction(0), tarn_optix_world_ray_direction(1), tarn_optix_world_ray_direction(2)};
}
__device__ inline float2 barycentrics() {
    return {tarn_optix_triangle_barycentric(0), tarn_optix_triangle_barycentric(1)};
}
__device__ inline unsigned primitive_index() { return tarn_optix_primitive_index(); }
__device__ inline unsigned instance_id() { return tarn_optix_instance_id(); }
__device__ inline void object_to_world(float m[12]) { tarn_optix_object_to_world(m); }
__device__ inline const void* sbt_data() { return tarn_optix_sbt_data_pointer(); }
__device__ inline void ignore_intersection() { tarn_optix_ignore_intersection(); }
__device__ inline void atomic_or(unsigned* word, unsigned bits) { atomicOr(word, bits); }

}  // namespace tarn::optix::device

#else  // the twin

#include "optix/emulation/twin_device_api.h"

namespace tarn::optix::device {

// The twin's programs, registered by the loader of their module.
struct ProgramEntry {
    const char* entry;
    twin::Program program;
    ProgramEntry* next;
};
// Every entry the twin's program sources define, linked at static start.
ProgramEntry*& program_entries();
struct ProgramRegistrar {
    ProgramEntry node;
    ProgramRegistrar(const char* entry, twin::Program program) : node{entry, program, program_entries()} {
        program_entries() = &node;
    }
};
// Registers every program with the twin (after clear_programs, again).
void register_twin_programs();

inline const LaunchParams& launch_params() { return *static_cast<const LaunchParams*>(twin::optixGetLaunchParams()); }
template <class T>
inline const T& launch_params_as() {
    return *static_cast<const T*>(twin::optixGetLaunchParams());
}
inline unsigned launch_index_x() { return twin::optixGetLaunchIndex().x; }
inline unsigned launch_index_y() { return twin::optixGetLaunchIndex().y; }
inline unsigned launch_width() { return twin::optixGetLaunchDimensions().x; }
inline unsigned launch_height() { return twin::optixGetLaunchDimensions().y; }
inline unsigned launch_index_z() { return twin::optixGetLaunchIndex().z; }
inline unsigned launch_depth() { return twin::optixGetLaunchDimensions().z; }
// The twin runs a launch's indices one after another on one thread.
inline void atomic_add(float* address, float value) { *address += value; }
inline void trace(std::uint64_t handle, const float3& o, const float3& d, float tmin, float tmax, unsigned ray_flags,
                  unsigned sbt_offset, unsigned sbt_stride, unsigned miss_index, unsigned& p0, unsigned& p1) {
    twin::optixTrace(static_cast<OptixTraversableHandle>(handle), {o.x, o.y, o.z}, {d.x, d.y, d.z}, tmin, tmax, 0.0f,
                     0xffu, ray_flags, sbt_offset, sbt_stride, miss_index, p0, p1);
}
inline unsigned payload_0() { return twin::optixGetPayload_0(); }
inline unsigned payload_1() { return twin::optixGetPayload_1(); }
inline void set_payload_0(unsigned v) { twin::optixSetPayload_0(v); }
inline float ray_tmax() { return twin::optixGetRayTmax(); }
inline float3 world_ray_origin() {
    const twin::Float3 o = twin::optixGetWorldRayOrigin();
    return {o.x, o.y, o.z};
}
inline float3 world_ray_direction() {
    const twin::Float3 d = twin::optixGetWorldRayDirection();
    return {d.x, d.y, d.z};
}
inline float2 barycentrics() {
    const twin::Float2 b = twin::optixGetTriangleBarycentrics();
    return {b.x, b.y};
}
inline unsigned primitive_index() { return twin::optixGetPrimitiveIndex(); }
inline unsigned instance_id() { return twin::optixGetInstanceId(); }
inline void object_to_world(float m[12]) { twin::optixGetObjectToWorldTransformMatrix(m); }
inline const void* sbt_data() { return twin::optixGetSbtDataPointer(); }
inline void ignore_intersection() { twin::optixIgnoreIntersection(); }
inline void atomic_or(unsigned* word, unsigned bits) { __atomic_fetch_or(word, bits, __ATOMIC_RELAXED); }

}  // namespace tarn::optix::device

#define TARN_OPTIX_PROGRAM(kind, name)                                                                    \
    void tarn_twin_##kind##_##name();                                                                     \
    static const ::tarn::optix::device::ProgramRegistrar tarn_twin_registrar_##kind##_##name{            \
        "__" #kind "__" #name, &tarn_twin_##kind##_##name};                                               \
    void tarn_twin_##kind##_##name()

#endif

namespace tarn::optix::device {

// Ray flags of a trace.
constexpr unsigned kRayFlagDisableAnyHit = 1u << 0;
constexpr unsigned kRayFlagTerminateOnFirstHit = 1u << 2;
constexpr unsigned kRayFlagDisableClosestHit = 1u << 3;

// A pointer split over the two payload words, and back.
TARN_HOST_DEVICE inline void pack_pointer(const void* p, unsigned& p0, unsigned& p1) {
    const auto bits = reinterpret_cast<std::uint64_t>(p);
    p0 = static_cast<unsigned>(bits >> 32);
    p1 = static_cast<unsigned>(bits & 0xffffffffu);
}
TARN_HOST_DEVICE inline void* unpack_pointer(unsigned p0, unsigned p1) {
    return reinterpret_cast<void*>((static_cast<std::uint64_t>(p0) << 32) | p1);
}

}  // namespace tarn::optix::device
