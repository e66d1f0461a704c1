#pragma once
// The Python arguments of the LiDAR simulation function as a request struct
// (common/requests/lidar_request.h), the same in every module.

#include <pybind11/numpy.h>

#include "common/requests/lidar_request.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/requests/array_views.h"

namespace tarn::bindings {

struct LidarArguments {
    F32ArrayC pulse_origins, pulse_directions;
    F64ArrayC pulse_times;
    requests::LidarRequest request;
};

// The scalars are the request's fields; the arrays are held here.
inline void convert_lidar_arrays(const F32ArrayC& origins, const F32ArrayC& directions, const F64ArrayC& times,
                                 LidarArguments& out) {
    out.pulse_origins = origins;
    out.pulse_directions = directions;
    out.pulse_times = times;
    out.request.pulse_origins = array_view(out.pulse_origins);
    out.request.pulse_directions = array_view(out.pulse_directions);
    out.request.pulse_times = array_view(out.pulse_times);
}

}  // namespace tarn::bindings
