// The LiDAR simulation function of the CPU module.
#include <pybind11/numpy.h>

#include <stdexcept>
#include <string>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/requests/lidar_arguments.h"
#include "embree/bindings/embree_bindings.h"
#include "embree/bindings/released_render.h"
#include "embree/embree_scene_manager.h"
#include "embree/lidar/lidar_simulation.h"
#include "shared_bindings/execution/execution_record_dict.h"

namespace tarn::bindings {
namespace {

py::dict simulate_lidar_cpu(const embree::EmbreeSceneManager& scene, const F32ArrayC& pulse_origins,
                            const F32ArrayC& pulse_directions, const F64ArrayC& pulse_times, int32_t num_pulses,
                            float beam_half_angle_rad, int32_t beam_samples_per_dim, float pulse_energy,
                            float sensor_area, float range_resolution, float min_range, float max_range,
                            int32_t num_wavelengths, float pulse_fwhm_ns, float peak_threshold,
                            int32_t max_returns_per_pulse, bool direct_mode) {
    LidarArguments args;
    convert_lidar_arrays(pulse_origins, pulse_directions, pulse_times, args);
    requests::LidarRequest& r = args.request;
    r.num_pulses = num_pulses;
    r.beam_half_angle_rad = beam_half_angle_rad;
    r.beam_samples_per_dim = beam_samples_per_dim;
    r.pulse_energy = pulse_energy;
    r.sensor_area = sensor_area;
    r.range_resolution = range_resolution;
    r.min_range = min_range;
    r.max_range = max_range;
    r.num_wavelengths = num_wavelengths;
    r.pulse_fwhm_ns = pulse_fwhm_ns;
    r.peak_threshold = peak_threshold;
    r.max_returns_per_pulse = max_returns_per_pulse;
    r.direct_mode = direct_mode;
    const backend::SceneRead use(scene.use_guard());
    const embree::LidarResult result = run_released([&] { return embree::simulate_lidar(scene, r); });
    py::dict out;
    py::array_t<float> waveform({static_cast<py::ssize_t>(num_pulses), static_cast<py::ssize_t>(result.num_bins),
                                 static_cast<py::ssize_t>(num_wavelengths)});
    float* w = waveform.mutable_data();
    if (result.waveform.empty()) {
        std::fill(w, w + waveform.size(), 0.0f);  // direct mode has no waveform
    } else {
        std::copy(result.waveform.begin(), result.waveform.end(), w);
    }
    out["waveform"] = waveform;
    const auto rows = static_cast<py::ssize_t>(result.num_returns > 0 ? result.points.size() : 0);
    py::array_t<float> points({rows, py::ssize_t{8}});
    for (py::ssize_t i = 0; i < rows; ++i)
        std::copy(result.points[static_cast<std::size_t>(i)].begin(), result.points[static_cast<std::size_t>(i)].end(),
                  points.mutable_data() + 8 * i);
    out["points"] = points;
    out["num_bins"] = result.num_bins;
    out["num_returns"] = result.num_returns;
    py::dict timeline;
    timeline["num_returns"] = result.timeline_return_count;
    timeline["min_emission_seconds"] = result.min_emission_seconds;
    timeline["max_emission_seconds"] = result.max_emission_seconds;
    timeline["min_arrival_seconds"] = result.min_arrival_seconds;
    timeline["max_arrival_seconds"] = result.max_arrival_seconds;
    timeline["identity_xor"] = result.identity_xor;
    out["_transient_timeline"] = timeline;
    out["_execution"] = execution_record_dict(result.execution);
    return out;
}

}  // namespace

void bind_embree_lidar(py::module_& m) {
    m.def("simulate_lidar_cpu", &simulate_lidar_cpu, py::arg("scene"), py::arg("pulse_origins"),
          py::arg("pulse_directions"), py::arg("pulse_times"), py::arg("num_pulses"),
          py::arg("beam_half_angle_rad") = 0.0005f, py::arg("beam_samples_per_dim") = 10,
          py::arg("pulse_energy") = 1.0f, py::arg("sensor_area") = 0.1f, py::arg("range_resolution") = 0.15f,
          py::arg("min_range") = 0.0f, py::arg("max_range") = 100.0f, py::arg("num_wavelengths") = 1,
          py::arg("pulse_fwhm_ns") = 4.0f, py::arg("peak_threshold") = 1e-8f, py::arg("max_returns_per_pulse") = 5,
          py::arg("direct_mode") = false);
}

}  // namespace tarn::bindings
