// The time-resolved active (LiDAR) unit: the event rules of the LiDAR
// integrators and the return timeline compiler, for the host package.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

#include "common/lidar/lidar_event_classification.h"
#include "common/lidar/lidar_return_timeline.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/units/unit_binders.h"

namespace tarn::bindings {
namespace {

// The shapes are checked as the arguments declare them, before anything is
// converted: a zero-stride view declares rows it does not hold, and its copy
// would. Each axis holds at most 2^31 - 1 entries, as everywhere in the
// bindings.
py::dict compile_lidar_return_timeline(const py::object& points_value, const py::object& pulse_times_value) {
    const py::array declared_points = declared_array(points_value, "points");
    if (declared_points.ndim() != 2 || declared_points.shape(1) != 8)
        throw py::value_error("points must be a contiguous float32 [N, 8] array");
    const py::array declared_pulse_times = declared_array(pulse_times_value, "pulse_times");
    if (declared_pulse_times.ndim() != 1 || declared_pulse_times.size() < 1)
        throw py::value_error("pulse_times must be a non-empty float64 [N] array");
    const F32ArrayC points(declared_points);
    const F64ArrayC pulse_times(declared_pulse_times);
    const lidar::LidarReturnTimeline t =
        lidar::compile_lidar_return_timeline(points.data(), static_cast<std::size_t>(points.size()),
                                             pulse_times.data(), static_cast<int64_t>(pulse_times.size()));

    py::dict summary;
    summary["num_returns"] = t.summary.num_returns;
    summary["min_emission_seconds"] = t.summary.min_emission_seconds;
    summary["max_emission_seconds"] = t.summary.max_emission_seconds;
    summary["min_arrival_seconds"] = t.summary.min_arrival_seconds;
    summary["max_arrival_seconds"] = t.summary.max_arrival_seconds;
    summary["identity_xor"] = t.summary.identity_xor;
    py::dict out;
    out["emission_times"] = to_numpy(t.emission_times);
    out["arrival_times"] = to_numpy(t.arrival_times);
    out["summary"] = summary;
    return out;
}

}  // namespace

void bind_time_resolved_active(py::module_& m) {
    m.def(
        "_classify_lidar_trace_event",
        [](bool hit, bool hit_is_medium_boundary) {
            return lidar::classify_lidar_trace_event(hit, hit_is_medium_boundary);
        },
        py::arg("hit"), py::arg("hit_is_medium_boundary"));
    m.def(
        "_classify_lidar_surface_event",
        [](bool range_accepted, float absolute_incidence_cosine) {
            return lidar::classify_lidar_surface_event(range_accepted, absolute_incidence_cosine);
        },
        py::arg("range_accepted"), py::arg("absolute_incidence_cosine"));
    m.def(
        "_classify_lidar_volume_event",
        [](bool has_active_medium, float directional_extinction, float contribution) {
            return lidar::classify_lidar_volume_event(has_active_medium, directional_extinction, contribution);
        },
        py::arg("has_active_medium"), py::arg("directional_extinction"), py::arg("contribution"));
    m.def("_compile_lidar_return_timeline", &compile_lidar_return_timeline, py::arg("points"),
          py::arg("pulse_times"));
}

}  // namespace tarn::bindings
