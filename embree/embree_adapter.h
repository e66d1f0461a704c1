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
//   RTC_SCENE_FLAG_FILTER_FUNCTION_IN_ARGUMENTS     RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION
//   rtcSetGeometryEnableFilterFunctionFromArguments the geometry's user pointer marks it;
//                                                   Embree 3 calls a context filter for
//                                                   every geometry, so argument filters
//                                                   start with argument_filter_applies()
//
// Device, scene, buffer, instance and commit calls are the same in both
// versions and are used directly. Switching to Embree 4 changes this file only.

#include <embree3/rtcore.h>

#include <stdexcept>
#include <string>

namespace tarn::embree::rtc {

using RayQueryContext = RTCIntersectContext;

inline void init_ray_query_context(RayQueryContext* context) { rtcInitIntersectContext(context); }

struct IntersectArguments {
    RayQueryContext* context = nullptr;
    RTCFilterFunctionN filter = nullptr;
};
using OccludedArguments = IntersectArguments;

inline void intersect1(RTCScene scene, RTCRayHit* rayhit, const IntersectArguments& args) {
    args.context->filter = args.filter;
    rtcIntersect1(scene, args.context, rayhit);
}

inline void occluded1(RTCScene scene, RTCRay* ray, const OccludedArguments& args) {
    args.context->filter = args.filter;
    rtcOccluded1(scene, args.context, ray);
}

constexpr RTCSceneFlags kSceneFlagRobust = RTC_SCENE_FLAG_ROBUST;
constexpr RTCSceneFlags kSceneFlagFilterFunctionInArguments = RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION;

namespace detail {
inline char argument_filter_marker = 0;
}

// Lets argument filters act on this geometry (Embree 4:
// rtcSetGeometryEnableFilterFunctionFromArguments). Call before committing it.
inline void enable_argument_filter(RTCGeometry geometry) {
    rtcSetGeometryUserData(geometry, &detail::argument_filter_marker);
}

// True when the filter call concerns a geometry with argument filters enabled.
inline bool argument_filter_applies(const RTCFilterFunctionNArguments* args) {
    return args->geometryUserPtr == &detail::argument_filter_marker;
}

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

}  // namespace tarn::embree::rtc
