#pragma once
// The only file that includes Embree. The CPU backend is written against the
// Embree 4 query model (query arguments carrying a filter, scene flags that let
// geometries take filters from those arguments); Debian ships Embree 3, so this
// header maps that model onto it:
//
//   Embree 4                                        Embree 3 (here)
//   RTCRayQueryContext                              RTCIntersectContext (our extended
//                                                   query contexts keep it as first member)
//   rtcInitRayQueryContext                          rtcInitIntersectContext
//   RTCIntersectArguments / RTCOccludedArguments    IntersectArguments {context, filter}:
//     with .filter                                  the filter is stored in the context
//   rtcIntersect1(scene, rayhit, &args)             rtcIntersect1(scene, context, rayhit)
//   rtcOccluded1(scene, ray, &args)                 rtcOccluded1(scene, context, ray)
//   rtcIntersect8(valid, scene, rayhit8, &args)     rtcIntersect8(valid, scene, context, rayhit8)
//   rtcOccluded8(valid, scene, ray8, &args)         rtcOccluded8(valid, scene, context, ray8)
//     with RTC_RAY_QUERY_FLAG_COHERENT              context flag RTC_INTERSECT_CONTEXT_FLAG_COHERENT
//   RTC_SCENE_FLAG_FILTER_FUNCTION_IN_ARGUMENTS     RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION
//   RTC_RAY_QUERY_FLAG_INVOKE_ARGUMENT_FILTER       implied: Embree 3 runs a context filter for
//                                                   every geometry of a flagged scene, which is
//                                                   what every filtered query here asks for
//   rtcSetGeometryEnableFilterFunctionFromArguments no effect needed (see the line above)
//
// Device, scene, buffer, instance and commit calls are the same in both
// versions and are used directly. Switching to Embree 4 changes this file only.

#include <embree3/rtcore.h>
#include <oneapi/tbb/task_arena.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <stdexcept>
#include <string>

#include "common/transport/transport_failure.h"
#include "common/validation/value_rules.h"

namespace tarn::embree::rtc {

using RayQueryContext = RTCIntersectContext;

inline void init_ray_query_context(RayQueryContext* context) { rtcInitIntersectContext(context); }

struct IntersectArguments {
    RayQueryContext* context = nullptr;
    RTCFilterFunctionN filter = nullptr;
    // Set by a caller that flagged the scene for argument filters itself
    // (every scene the scene manager builds): spares asking Embree for the
    // scene's flags on every query.
    bool scene_takes_filters = false;
};
using OccludedArguments = IntersectArguments;

// Embree 4 ignores an argument filter in a scene not flagged for one; Embree 3
// must not be handed one there at all.
inline RTCFilterFunctionN filter_for(RTCScene scene, RTCFilterFunctionN filter, bool scene_takes_filters = false) {
    if (filter == nullptr || scene_takes_filters) return filter;
    return (rtcGetSceneFlags(scene) & RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION) ? filter : nullptr;
}

// Embree asserts on rays it cannot traverse and so ends the process: origin
// or direction components that are NaN or beyond about 1.8e18, a NaN or
// negative tnear, a NaN tfar. Rays are carried into every instance's own
// space, where an accepted transform may magnify them by up to
// kMaxInverseTransformEntry, so the bound here is a hundred times the world
// bound rather than Embree's own: no ray that passes can fail inside an
// instance either. Entries check their values long before; this is the last
// line, and a ray it refuses ends the transport step with a TransportFailure.
inline constexpr float kMaxRayComponent = 100.0f * backend::kMaxWorldCoordinate;

// An origin or direction component of a traversable ray; false for NaN.
inline bool traversable_component(float x) { return std::fabs(x) <= kMaxRayComponent; }

inline bool traversable(const RTCRay& r) {
    // Every ray passes here: the origin and the direction, each four floats
    // of the ray with tnear or time (tested on their own), in one compare of
    // their magnitudes each (false for NaN, as traversable_component) rather
    // than six tests in turn.
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 bound = _mm_set1_ps(kMaxRayComponent);
    const __m128 origin = _mm_and_ps(_mm_loadu_ps(&r.org_x), magnitude);
    const __m128 direction = _mm_and_ps(_mm_loadu_ps(&r.dir_x), magnitude);
    const __m128 both = _mm_and_ps(_mm_cmple_ps(origin, bound), _mm_cmple_ps(direction, bound));
    const bool within = (_mm_movemask_ps(both) & 7) == 7;
#else
    const auto component = traversable_component;
    const bool within = component(r.org_x) && component(r.org_y) && component(r.org_z) && component(r.dir_x) &&
                        component(r.dir_y) && component(r.dir_z);
#endif
    return within && r.tnear >= 0.0f && !std::isnan(r.tfar) && r.time == 0.0f;
}

inline void require_traversable(const RTCRay& ray) {
    if (!traversable(ray)) throw backend::TransportFailure(backend::kRayRefused);
}

inline void intersect1(RTCScene scene, RTCRayHit* rayhit, const IntersectArguments& args) {
    require_traversable(rayhit->ray);
    args.context->filter = filter_for(scene, args.filter, args.scene_takes_filters);
    rtcIntersect1(scene, args.context, rayhit);
}

// Rays of a packet: lane k is traced when valid[k] is -1 and must then be
// traversable (the caller checks each of its components with
// traversable_component first). The packet queries are plain queries of
// coherent rays, as intersect1 and occluded1 make without a filter, but for
// the occlusion of rays leaving surfaces (lane k's filter call reads ray id k).
inline constexpr int kPacketWidth = 8;
using RayHitPacket = RTCRayHit8;
using RayPacket = RTCRay8;

// Whether the origin and the direction of every lane of a packet are
// traversable (traversable_component), lane by lane as traversable checks
// one ray: the component arrays are contiguous.
inline bool traversable_lanes(const RayPacket& p) {
    const float* const components[] = {p.org_x, p.org_y, p.org_z, p.dir_x, p.dir_y, p.dir_z};
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 bound = _mm_set1_ps(kMaxRayComponent);
    __m128 within = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (const float* c : components)
        for (int k = 0; k < kPacketWidth; k += 4)
            within = _mm_and_ps(within, _mm_cmple_ps(_mm_and_ps(_mm_loadu_ps(c + k), magnitude), bound));
    return _mm_movemask_ps(within) == 0xf;
#else
    for (const float* c : components)
        for (int k = 0; k < kPacketWidth; ++k)
            if (!traversable_component(c[k])) return false;
    return true;
#endif
}

inline void intersect_coherent(RTCScene scene, const int* valid, RayHitPacket* rays, RayQueryContext* context) {
    context->flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    context->filter = nullptr;
    rtcIntersect8(valid, scene, context, rays);
}

inline void occluded_coherent(RTCScene scene, const int* valid, RayPacket* rays, RayQueryContext* context,
                              RTCFilterFunctionN filter = nullptr, bool scene_takes_filters = false) {
    context->flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    context->filter = filter_for(scene, filter, scene_takes_filters);
    rtcOccluded8(valid, scene, context, rays);
}

inline void occluded1(RTCScene scene, RTCRay* ray, const OccludedArguments& args) {
    require_traversable(*ray);
    args.context->filter = filter_for(scene, args.filter, args.scene_takes_filters);
    rtcOccluded1(scene, args.context, ray);
}

constexpr RTCSceneFlags kSceneFlagRobust = RTC_SCENE_FLAG_ROBUST;
constexpr RTCSceneFlags kSceneFlagFilterFunctionInArguments = RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION;
constexpr RTCSceneFlags kSceneFlagsRobustWithArgumentFilters =
    static_cast<RTCSceneFlags>(static_cast<int>(RTC_SCENE_FLAG_ROBUST) | static_cast<int>(RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION));

// Lets argument filters act on this geometry. Our filtered queries invoke
// argument filters for every geometry of a flagged scene, so on Embree 3 the
// scene flag alone decides and this call has nothing to add.
inline void enable_argument_filter(RTCGeometry /*geometry*/) {}

inline const char* error_name(RTCError code) {
    switch (code) {
        case RTC_ERROR_NONE: return "RTC_ERROR_NONE";
        case RTC_ERROR_INVALID_ARGUMENT: return "RTC_ERROR_INVALID_ARGUMENT";
        case RTC_ERROR_INVALID_OPERATION: return "RTC_ERROR_INVALID_OPERATION";
        case RTC_ERROR_OUT_OF_MEMORY: return "RTC_ERROR_OUT_OF_MEMORY";
        case RTC_ERROR_UNSUPPORTED_CPU: return "RTC_ERROR_UNSUPPORTED_CPU";
        case RTC_ERROR_CANCELLED: return "RTC_ERROR_CANCELLED";
        default: return "RTC_ERROR_UNKNOWN";
    }
}

// Reads (and clears) the device's pending error and throws one naming `step`.
inline void check_device(RTCDevice device, const std::string& step) {
    const RTCError code = rtcGetDeviceError(device);
    if (code != RTC_ERROR_NONE) throw std::runtime_error("Embree: " + step + " failed (" + error_name(code) + ")");
}

// Commits a scene with at most `threads` threads. Embree builds in the
// calling thread's task arena, whose size the threading library fixed when
// the process first used it: a build from a process since confined to fewer
// CPUs would otherwise start builder threads it may not run.
inline void commit_scene(RTCScene scene, int threads) {
    tbb::task_arena arena(threads > 0 ? threads : 1);
    arena.execute([scene] { rtcCommitScene(scene); });
}

}  // namespace tarn::embree::rtc
