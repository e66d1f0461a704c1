// The LiDAR simulation function of the CPU module.
#include <pybind11/numpy.h>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/docs/doc_text.h"
#include "shared_bindings/docs/lidar_simulation_docs.h"
#include "shared_bindings/requests/lidar_arguments.h"
#include "embree/bindings/embree_bindings.h"
#include "shared_bindings/execution/released_render.h"
#include "embree/embree_scene_manager.h"
#include "embree/lidar/lidar_simulation.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace tarn::bindings {
namespace {

// Works in three stages: the Python arrays are converted with the interpreter lock held, the
// simulation runs with it released, and the result dict is built after run_released has returned
// and the lock is held again. num_pulses and num_wavelengths go to lidar_result_dict as the caller
// gave them.
py::dict simulate_lidar_cpu(const embree::EmbreeSceneManager& scene, const F32ArrayC& pulse_origins,
                            const F32ArrayC& pulse_directions, const F64ArrayC& pulse_times, int32_t num_pulses,
                            float beam_half_angle_rad, int32_t beam_samples_per_dim, float pulse_energy,
                            float sensor_area, float range_resolution, float min_range, float max_range,
                            int32_t num_wavelengths, float pulse_fwhm_ns, float peak_threshold,
                            int32_t max_returns_per_pulse, bool direct_mode) {
    LidarArguments args = convert_lidar_arguments(
        pulse_origins, pulse_directions, pulse_times, num_pulses, beam_half_angle_rad, beam_samples_per_dim,
        pulse_energy, sensor_area, range_resolution, min_range, max_range, num_wavelengths, pulse_fwhm_ns,
        peak_threshold, max_returns_per_pulse, direct_mode);
    // r refers into args, so args has to stay in scope until the simulation has returned.
    const requests::LidarRequest& r = args.request;
    // The guard is taken after the conversion, so a conversion that throws leaves the scene
    // unheld. It lives to the end of the function, which covers both the run and the building of
    // the dict.
    const backend::SceneRead use(scene.use_guard());
    const lidar::LidarResult result = run_released([&] { return embree::simulate_lidar(scene, r); });
    return lidar_result_dict(result, num_pulses, num_wavelengths);
}

}  // namespace

void bind_embree_lidar(py::module_& m) {
    // pybind11 pairs the py::arg entries with the C++ parameters by position, so they must follow
    // the order of simulate_lidar_cpu; the first five have no default. The joined doc text is a
    // temporary that lives until the end of this statement, so its c_str() pointer is valid during
    // the call but not after it.
    def_strict(m, "simulate_lidar_cpu", &simulate_lidar_cpu, py::arg("scene"), py::arg("pulse_origins"),
               py::arg("pulse_directions"), py::arg("pulse_times"), py::arg("num_pulses"),
               py::arg("beam_half_angle_rad") = 0.0005f, py::arg("beam_samples_per_dim") = 10,
               py::arg("pulse_energy") = 1.0f, py::arg("sensor_area") = 0.1f, py::arg("range_resolution") = 0.15f,
               py::arg("min_range") = 0.0f, py::arg("max_range") = 100.0f, py::arg("num_wavelengths") = 1,
               py::arg("pulse_fwhm_ns") = 4.0f, py::arg("peak_threshold") = 1e-8f, py::arg("max_returns_per_pulse") = 5,
               py::arg("direct_mode") = false,
               doc_text({docs::kLidarSummary, docs::kArgsHeading, docs::kCpuSceneArg, docs::kLidarArgs,
                         docs::kReturnsHeading, docs::kLidarReturns, docs::kExecutionKey, docs::kRaisesHeading,
                         docs::kLidarRaises})
                   .c_str());
}

}  // namespace tarn::bindings
