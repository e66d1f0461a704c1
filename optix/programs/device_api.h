#pragma once
// The device-side calls the programs use, one set of names over two
// back-ends: under nvcc inline PTX calls of the driver's intrinsics (the
// OptiX device ABI, which we declare ourselves as we do the host function
// table; optix_intrinsics.ptx lists them, and the module files call nothing
// else), in the twin the emulated calls over Embree. An entry is declared
// with TARN_OPTIX_PROGRAM(kind, name): a `__global__` entry "__kind__name"
// under nvcc, a host function registered under that name in the twin.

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

#define TARN_OPTIX_PROGRAM(kind, name) extern "C" __global__ void __##kind##__##name()

namespace tarn::optix::device {

// One intrinsic each: a u32 result (launch index and dimensions, primitive
// index, instance id) or an f32 one (the current ray).
#define TARN_OPTIX_U32_GETTER(function, intrinsic)          \
    __device__ __forceinline__ unsigned function() {        \
        unsigned value;                                     \
        asm("call (%0), " intrinsic ", ();" : "=r"(value)); \
        return value;                                       \
    }
#define TARN_OPTIX_F32_GETTER(function, intrinsic)          \
    __device__ __forceinline__ float function() {           \
        float value;                                        \
        asm("call (%0), " intrinsic ", ();" : "=f"(value)); \
        return value;                                       \
    }
TARN_OPTIX_U32_GETTER(launch_index_x, "_optix_get_launch_index_x")
TARN_OPTIX_U32_GETTER(launch_index_y, "_optix_get_launch_index_y")
TARN_OPTIX_U32_GETTER(launch_index_z, "_optix_get_launch_index_z")
TARN_OPTIX_U32_GETTER(launch_width, "_optix_get_launch_dimension_x")
TARN_OPTIX_U32_GETTER(launch_height, "_optix_get_launch_dimension_y")
TARN_OPTIX_U32_GETTER(launch_depth, "_optix_get_launch_dimension_z")
TARN_OPTIX_U32_GETTER(primitive_index, "_optix_read_primitive_idx")
TARN_OPTIX_U32_GETTER(instance_id, "_optix_read_instance_id")
TARN_OPTIX_F32_GETTER(ray_tmax, "_optix_get_ray_tmax")
TARN_OPTIX_F32_GETTER(world_ray_origin_x, "_optix_get_world_ray_origin_x")
TARN_OPTIX_F32_GETTER(world_ray_origin_y, "_optix_get_world_ray_origin_y")
TARN_OPTIX_F32_GETTER(world_ray_origin_z, "_optix_get_world_ray_origin_z")
TARN_OPTIX_F32_GETTER(world_ray_direction_x, "_optix_get_world_ray_direction_x")
TARN_OPTIX_F32_GETTER(world_ray_direction_y, "_optix_get_world_ray_direction_y")
TARN_OPTIX_F32_GETTER(world_ray_direction_z, "_optix_get_world_ray_direction_z")
#undef TARN_OPTIX_U32_GETTER
#undef TARN_OPTIX_F32_GETTER

__device__ inline const LaunchParams& launch_params() { return *reinterpret_cast<const LaunchParams*>(params); }
// The block of a pipeline family with a record of its own (microwave).
template <class T>
__device__ inline const T& launch_params_as() {
    static_assert(sizeof(T) <= sizeof(params), "a launch record fits the parameter block");
    return *reinterpret_cast<const T*>(params);
}
__device__ inline void atomic_add(float* address, float value) { atomicAdd(address, value); }

// optixTrace with the pipelines' two payload words: the typed call carries
// all 32 (payload type 0, the default); the 30 no program uses go in as zero
// and come back unchanged.
__device__ inline void trace(std::uint64_t handle, const float3& o, const float3& d, float tmin, float tmax,
                             unsigned ray_flags, unsigned sbt_offset, unsigned sbt_stride, unsigned miss_index,
                             unsigned& p0, unsigned& p1) {
    unsigned p[32] = {p0, p1};
    const unsigned type = 0, visibility_mask = 0xffu, payload_count = 2;
    const float ray_time = 0.0f;
    asm volatile(
        "call (%0, %1, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11, %12, %13, %14, %15, %16, %17, %18, %19, %20, "
        "%21, %22, %23, %24, %25, %26, %27, %28, %29, %30, %31), _optix_trace_typed_32, (%32, %33, %34, %35, %36, "
        "%37, %38, %39, %40, %41, %42, %43, %44, %45, %46, %47, %48, %0, %1, %2, %3, %4, %5, %6, %7, %8, %9, %10, "
        "%11, %12, %13, %14, %15, %16, %17, %18, %19, %20, %21, %22, %23, %24, %25, %26, %27, %28, %29, %30, %31);"
        : "+r"(p[0]), "+r"(p[1]), "+r"(p[2]), "+r"(p[3]), "+r"(p[4]), "+r"(p[5]), "+r"(p[6]), "+r"(p[7]), "+r"(p[8]),
          "+r"(p[9]), "+r"(p[10]), "+r"(p[11]), "+r"(p[12]), "+r"(p[13]), "+r"(p[14]), "+r"(p[15]), "+r"(p[16]),
          "+r"(p[17]), "+r"(p[18]), "+r"(p[19]), "+r"(p[20]), "+r"(p[21]), "+r"(p[22]), "+r"(p[23]), "+r"(p[24]),
          "+r"(p[25]), "+r"(p[26]), "+r"(p[27]), "+r"(p[28]), "+r"(p[29]), "+r"(p[30]), "+r"(p[31])
        : "r"(type), "l"(handle), "f"(o.x), "f"(o.y), "f"(o.z), "f"(d.x), "f"(d.y), "f"(d.z), "f"(tmin), "f"(tmax),
          "f"(ray_time), "r"(visibility_mask), "r"(ray_flags), "r"(sbt_offset), "r"(sbt_stride), "r"(miss_index),
          "r"(payload_count));
    p0 = p[0];
    p1 = p[1];
}

__device__ inline unsigned payload(unsigned slot) {
    unsigned value;
    asm volatile("call (%0), _optix_get_payload, (%1);" : "=r"(value) : "r"(slot));
    return value;
}
__device__ inline unsigned payload_0() { return payload(0); }
__device__ inline unsigned payload_1() { return payload(1); }
__device__ inline void set_payload_0(unsigned v) {
    asm volatile("call _optix_set_payload, (%0, %1);" : : "r"(0u), "r"(v));
}
__device__ inline float3 world_ray_origin() {
    return {world_ray_origin_x(), world_ray_origin_y(), world_ray_origin_z()};
}
__device__ inline float3 world_ray_direction() {
    return {world_ray_direction_x(), world_ray_direction_y(), world_ray_direction_z()};
}
__device__ inline float2 barycentrics() {
    float u, v;
    asm("call (%0, %1), _optix_get_triangle_barycentrics, ();" : "=f"(u), "=f"(v));
    return {u, v};
}

// The row-major 3 x 4 object-to-world transform of the hit's instance. The
// scenes are one level of instances over the meshes, so the hit's transform
// list holds just that instance (the identity where a mesh is hit without
// one).
__device__ inline void object_to_world(float m[12]) {
    constexpr unsigned kInstanceTransform = 4;
    unsigned count, type = 0;
    unsigned long long handle = 0, rows = 0;
    asm("call (%0), _optix_get_transform_list_size, ();" : "=r"(count));
    if (count > 0) {
        asm("call (%0), _optix_get_transform_list_handle, (%1);" : "=l"(handle) : "r"(0u));
        asm("call (%0), _optix_get_transform_type_from_handle, (%1);" : "=r"(type) : "l"(handle));
    }
    if (type != kInstanceTransform) {
        for (int k = 0; k < 12; ++k) m[k] = (k % 5 == 0) ? 1.0f : 0.0f;
        return;
    }
    asm("call (%0), _optix_get_instance_transform_from_handle, (%1);" : "=l"(rows) : "l"(handle));
    const float* t = reinterpret_cast<const float*>(rows);
    for (int k = 0; k < 12; ++k) m[k] = t[k];
}
// The record data of the running program, past its 32-byte header.
__device__ inline const void* sbt_data() {
    unsigned long long address;
    asm("call (%0), _optix_get_sbt_data_ptr_64, ();" : "=l"(address));
    return reinterpret_cast<const void*>(address);
}
__device__ inline void ignore_intersection() { asm volatile("call _optix_ignore_intersection, ();"); }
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

#define TARN_OPTIX_PROGRAM(kind, name)                                                        \
    void tarn_twin_##kind##_##name();                                                         \
    static const ::tarn::optix::device::ProgramRegistrar tarn_twin_registrar_##kind##_##name{ \
        "__" #kind "__" #name, &tarn_twin_##kind##_##name};                                   \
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
