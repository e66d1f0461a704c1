/*
 * Copies a LiDAR result into a Python dictionary, with the waveform and points in newly made NumPy
 * arrays that do not refer to the result's memory, and the timeline as a nested dictionary.
 */
#include <algorithm>

#include "shared_bindings/execution/execution_record_dict.h"
#include "shared_bindings/requests/lidar_arguments.h"

namespace tarn::bindings {

py::dict lidar_result_dict(const lidar::LidarResult& result, int32_t num_pulses, int32_t num_wavelengths) {
    py::dict out;
    py::array_t<float> waveform({static_cast<py::ssize_t>(num_pulses), static_cast<py::ssize_t>(result.num_bins),
                                 static_cast<py::ssize_t>(num_wavelengths)});
    // The new array's memory is uninitialised, so either branch has to write every element; 2
    // pulses, 100 bins and 3 wavelengths need exactly 600 values in result.waveform.
    float* w = waveform.mutable_data();
    if (result.waveform.empty()) {
        std::fill(w, w + waveform.size(), 0.0f);  // direct mode has no waveform
    } else {
        std::copy(result.waveform.begin(), result.waveform.end(), w);
    }
    out["waveform"] = waveform;
    // With returns, the row count comes from points.size(); num_returns only decides between that
    // and zero.
    const auto rows = static_cast<py::ssize_t>(result.num_returns > 0 ? result.points.size() : 0);
    py::array_t<float> points({rows, py::ssize_t{8}});
    // Row i starts at float 8 * i, so row 2 begins at 16, and each point must hold 8 values to
    // fill its row.
    for (py::ssize_t i = 0; i < rows; ++i)
        std::copy(result.points[static_cast<std::size_t>(i)].begin(), result.points[static_cast<std::size_t>(i)].end(),
                  points.mutable_data() + 8 * i);
    out["points"] = points;
    out["num_bins"] = result.num_bins;
    out["num_returns"] = result.num_returns;
    const lidar::LidarTimelineSummary& t = result.timeline;
    py::dict timeline;
    timeline["num_returns"] = t.num_returns;
    timeline["min_emission_seconds"] = t.min_emission_seconds;
    timeline["max_emission_seconds"] = t.max_emission_seconds;
    timeline["min_arrival_seconds"] = t.min_arrival_seconds;
    timeline["max_arrival_seconds"] = t.max_arrival_seconds;
    timeline["identity_xor"] = t.identity_xor;
    out["_transient_timeline"] = timeline;
    out["_execution"] = execution_record_dict(result.execution);
    return out;
}

}  // namespace tarn::bindings
