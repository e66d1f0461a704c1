// simulate_lidar of VulkanSceneManager: the flat pulse arrays checked here,
// the run in the scene manager with the interpreter lock released, the
// result as the CPU module returns it. The scene is held for a run: the pass
// compiles its fields and grows its workspace.
#include <cstdint>
#include <string>

#include "common/validation/requests/flat_triples_advice.h"
#include "shared_bindings/array_shape_text.h"
#include "shared_bindings/docs/doc_text.h"
#include "shared_bindings/docs/lidar_simulation_docs.h"
#include "shared_bindings/execution/released_render.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/requests/array_views.h"
#include "shared_bindings/requests/lidar_arguments.h"
#include "vulkan/bindings/vulkan_bindings.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

// The array lengths are settled against num_pulses first, so convert_lidar_arguments sees pulse
// arrays that agree with the count. A failed check leaves through py::value_error before the scene
// is touched.
py::dict simulate_lidar(VulkanSceneManager& scene, const F32ArrayC& pulse_origins, const F32ArrayC& pulse_directions,
                        const F64ArrayC& pulse_times, int32_t num_pulses, float beam_half_angle_rad,
                        int32_t beam_samples_per_dim, float pulse_energy, float sensor_area, float range_resolution,
                        float min_range, float max_range, int32_t num_wavelengths, float pulse_fwhm_ns,
                        float peak_threshold, int32_t max_returns_per_pulse, bool direct_mode) {
    // In 64 bits, where it cannot wrap: a negative pulse count never matches.
    const int64_t values = 3 * static_cast<int64_t>(num_pulses);
    // Both tests are needed: with num_pulses 4 an array of shape (4, 3) has the right 12 values
    // but two dimensions, and is refused. With num_pulses 0 the product is 0, so empty 1D arrays
    // pass.
    if (pulse_origins.ndim() != 1 || pulse_directions.ndim() != 1 || pulse_origins.size() != values ||
        pulse_directions.size() != values) {
        // One pulse per row: how to flatten the first array given so.
        std::string advice = validation::flat_directions_advice(array_view(pulse_origins), "pulse_origins");
        // The directions are looked at only when the origins gave no advice, so the message
        // carries at most one hint. With none, the empty string leaves the message as it stands.
        if (advice.empty())
            advice = validation::flat_directions_advice(array_view(pulse_directions), "pulse_directions");
        throw py::value_error("pulse_origins and pulse_directions must be flat arrays with num_pulses * 3 values" +
                              advice);
    }
    // One time per pulse. A negative num_pulses cannot get this far, since the size test above has
    // already refused it.
    if (pulse_times.ndim() != 1 || pulse_times.size() != num_pulses)
        throw py::value_error("pulse_times must have num_pulses values (num_pulses " + std::to_string(num_pulses) +
                              ", pulse_times shape " + shape_text(pulse_times) + ")");
    // A named local, because the lambda below reads args.request by reference: it has to outlive
    // the released run.
    const LidarArguments args = convert_lidar_arguments(
        pulse_origins, pulse_directions, pulse_times, num_pulses, beam_half_angle_rad, beam_samples_per_dim,
        pulse_energy, sensor_area, range_resolution, min_range, max_range, num_wavelengths, pulse_fwhm_ns,
        peak_threshold, max_returns_per_pulse, direct_mode);
    // Only the scene call runs inside the lambda. The dict is made from its return value
    // afterwards, because creating Python objects needs the interpreter lock.
    return lidar_result_dict(run_released([&] { return scene.simulate_lidar(args.request); }), num_pulses,
                             num_wavelengths);
}

}  // namespace

void bind_vulkan_lidar(VulkanSceneClass& cls) {
    // pybind11 matches the names to the parameters by position, with the scene left out. Swapping
    // two float entries would still compile and quietly exchange their values, so keep this list
    // in the order of simulate_lidar. The string from doc_text lives until the end of the
    // statement, which keeps its c_str pointer valid during the call.
    def_strict(cls, "simulate_lidar", guarded_run(&simulate_lidar), py::arg("pulse_origins"),
               py::arg("pulse_directions"), py::arg("pulse_times"), py::arg("num_pulses"),
               py::arg("beam_half_angle_rad") = 0.0005f, py::arg("beam_samples_per_dim") = 10,
               py::arg("pulse_energy") = 1.0f, py::arg("sensor_area") = 0.1f, py::arg("range_resolution") = 0.15f,
               py::arg("min_range") = 0.0f, py::arg("max_range") = 100.0f, py::arg("num_wavelengths") = 1,
               py::arg("pulse_fwhm_ns") = 4.0f, py::arg("peak_threshold") = 1e-8f, py::arg("max_returns_per_pulse") = 5,
               py::arg("direct_mode") = false,
               doc_text({docs::kLidarSummary, docs::kArgsHeading, docs::kLidarArgs, docs::kReturnsHeading,
                         docs::kLidarReturns, docs::kExecutionKey, docs::kRaisesHeading, docs::kLidarRaises,
                         docs::kVulkanLidarWavelengthsRaise})
                   .c_str());
}

}  // namespace tarn::bindings
