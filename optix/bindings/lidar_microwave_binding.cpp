// The LiDAR (and, later, microwave) methods of the Python class Simulator:
// the shared argument conversion and result dictionary around the drivers,
// under the scene's use guard with the interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "optix/bindings/optix_bindings.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/execution/released_render.h"
#include "shared_bindings/requests/lidar_arguments.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using optix::SceneManager;
using optix::Simulator;

py::dict simulate_lidar(Simulator& simulator, SceneManager& scene, const F32ArrayC& pulse_origins,
                        const F32ArrayC& pulse_directions, const F64ArrayC& pulse_times, int32_t num_pulses,
                        float beam_half_angle_rad, int32_t beam_samples_per_dim, float pulse_energy, float sensor_area,
                        float range_resolution, float min_range, float max_range, int32_t num_wavelengths,
                        float pulse_fwhm_ns, float peak_threshold, int32_t max_returns_per_pulse, bool direct_mode) {
    const LidarArguments args = convert_lidar_arguments(
        pulse_origins, pulse_directions, pulse_times, num_pulses, beam_half_angle_rad, beam_samples_per_dim,
        pulse_energy, sensor_area, range_resolution, min_range, max_range, num_wavelengths, pulse_fwhm_ns,
        peak_threshold, max_returns_per_pulse, direct_mode);
    const backend::SceneRead use(scene.use_guard());
    const lidar::LidarResult result = run_released([&] { return simulator.simulate_lidar(scene, args.request); });
    return lidar_result_dict(result, num_pulses, num_wavelengths);
}

}  // namespace

void bind_optix_lidar_microwave(py::class_<Simulator>& cls) {
    def_strict(cls, "simulate_lidar", &simulate_lidar, py::arg("scene"), py::arg("pulse_origins"),
               py::arg("pulse_directions"), py::arg("pulse_times"), py::arg("num_pulses"),
               py::arg("beam_half_angle_rad") = 0.0005f, py::arg("beam_samples_per_dim") = 10,
               py::arg("pulse_energy") = 1.0f, py::arg("sensor_area") = 0.1f, py::arg("range_resolution") = 0.15f,
               py::arg("min_range") = 0.0f, py::arg("max_range") = 100.0f, py::arg("num_wavelengths") = 1,
               py::arg("pulse_fwhm_ns") = 4.0f, py::arg("peak_threshold") = 1e-8f,
               py::arg("max_returns_per_pulse") = 5, py::arg("direct_mode") = false);
}

}  // namespace tarn::bindings
