// The LiDAR and microwave methods of the Python class Simulator: the
// argument conversion and result dictionary around the drivers, holding the
// simulator and the scene's use guard, with the interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "common/microwave/microwave_frequency.h"
#include "optix/bindings/microwave_arguments.h"
#include "optix/bindings/optix_bindings.h"
#include "optix/bindings/optix_call_use.h"
#include "optix/bindings/optix_simulator_docs.h"
#include "shared_bindings/execution/execution_envelope.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/docs/doc_text.h"
#include "shared_bindings/docs/lidar_simulation_docs.h"
#include "shared_bindings/docs/microwave_unit_docs.h"
#include "shared_bindings/execution/released_render.h"
#include "shared_bindings/requests/lidar_arguments.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using optix::SceneManager;
using optix::Simulator;

// Runs in three stages: Python arguments to a native request, the run on that request, then the
// native result to a dict. The first and last touch Python objects and so need the interpreter
// lock; only the middle one gives it up.
py::dict simulate_lidar(Simulator& simulator, SceneManager& scene, const F32ArrayC& pulse_origins,
                        const F32ArrayC& pulse_directions, const F64ArrayC& pulse_times, int32_t num_pulses,
                        float beam_half_angle_rad, int32_t beam_samples_per_dim, float pulse_energy, float sensor_area,
                        float range_resolution, float min_range, float max_range, int32_t num_wavelengths,
                        float pulse_fwhm_ns, float peak_threshold, int32_t max_returns_per_pulse, bool direct_mode) {
    // Converted before the guard is taken, so an argument refused here throws without the
    // simulator or scene having been claimed. args has to stay in scope until the run is over,
    // because the driver reads args.request from it.
    const LidarArguments args = convert_lidar_arguments(
        pulse_origins, pulse_directions, pulse_times, num_pulses, beam_half_angle_rad, beam_samples_per_dim,
        pulse_energy, sensor_area, range_resolution, min_range, max_range, num_wavelengths, pulse_fwhm_ns,
        peak_threshold, max_returns_per_pulse, direct_mode);
    // Held by scope: the guard is released when the function returns or throws, after the result
    // dictionary has been built. Moving it into the lambda would end the hold before the result is
    // packed.
    const OptixCallUse<> use(simulator, &scene);
    const lidar::LidarResult result = run_released([&] { return simulator.simulate_lidar(scene, args.request); });
    return lidar_result_dict(result, num_pulses, num_wavelengths);
}

// The one body behind both microwave methods. The active flag picks the table rules, the
// temperature rule, the driver and the labels in the execution record, so a change here affects
// both paths. The unnamed object is the lookup-table dimensions argument, which Python callers may
// pass and which is not read.
py::dict simulate_microwave(Simulator& simulator, SceneManager& scene, float frequency, int32_t n_channels, int32_t spp,
                            int32_t max_depth, float air_temperature, bool include_atmosphere, float atm_tau,
                            const py::array_t<float>& soil, const py::array_t<float>& vegetation,
                            const py::array_t<float>& trunks, const py::array_t<int32_t>& material_map,
                            const py::list& vegetation_luts, const py::list& trunk_luts, const py::object&,
                            bool active) {
    // Comes first so that a refused frequency is reported before any table is looked at, and
    // because the temperature rule further down computes with this value.
    microwave::require_microwave_frequency(frequency);
    optix::MicrowaveParams p;
    p.frequency = frequency;
    p.n_channels = n_channels;
    p.spp = spp;
    p.max_depth = max_depth;
    p.air_temperature = air_temperature;
    p.atm_tau = atm_tau;
    p.include_atmosphere = include_atmosphere;
    // The result is one flat list holding soils, vegetation and trunks in that order, whichever
    // mode is active. Only the Mueller rank check and the wording for a narrow trunk table differ
    // between the two rule sets.
    p.materials = microwave_materials(soil, vegetation, trunks, vegetation_luts, trunk_luts,
                                      active ? kActiveMicrowaveTables : kPassiveMicrowaveTables);
    // Converted after the materials, so when both a table and the map are malformed the caller
    // hears about the table.
    p.material_map = microwave_material_map(material_map);
    // Must follow the assignments of frequency, air temperature and materials, since it reads all
    // three. It also rewrites the vegetation and air temperatures inside p, so the driver has to
    // be given p after this step and not a copy taken before it.
    apply_microwave_temperature_rule(p, active);
    const OptixCallUse<> use(simulator, &scene);
    // The lambda uses only native values: the simulator, the scene and p. Python objects such as
    // the soil array must stay out of it, because the interpreter lock is not held while it runs.
    const std::vector<float> film = run_released([&] {
        return active ? simulator.simulate_active_microwave(scene, p) : simulator.simulate_microwave(scene, p);
    });
    // Read after the run but still under the guard, so the height and width used to shape the film
    // belong to the scene that was just rendered.
    const backend::SensorData& sensor = scene.sensor();
    backend::ExecutionRecord record;
    record.backend = backend::ExecutionBackend::optix;
    record.workflow = active ? backend::ExecutionWorkflow::active_microwave : backend::ExecutionWorkflow::passive_microwave;
    record.executor = active ? "optix.cuda.active_microwave" : "optix.cuda.passive_microwave";
    record.native = true;
    // The flat film is given the shape height, width, channels, with the channel index varying
    // fastest. A sensor 100 high and 200 wide with 2 channels makes an array of shape (100, 200,
    // 2), which is 40000 floats.
    return make_execution_envelope(to_numpy(film, {sensor.height, sensor.width, n_channels}), record);
}

}  // namespace

// Adds the LiDAR method and the two microwave methods to the Simulator class. Each docstring is
// assembled into a temporary string whose c_str() is valid only until the end of its def_strict
// statement. That is long enough, as pybind11 keeps its own copy of the text.
void bind_optix_lidar_microwave(py::class_<Simulator>& cls) {
    def_strict(cls, "simulate_lidar", &simulate_lidar, py::arg("scene"), py::arg("pulse_origins"),
               py::arg("pulse_directions"), py::arg("pulse_times"), py::arg("num_pulses"),
               py::arg("beam_half_angle_rad") = 0.0005f, py::arg("beam_samples_per_dim") = 10,
               py::arg("pulse_energy") = 1.0f, py::arg("sensor_area") = 0.1f, py::arg("range_resolution") = 0.15f,
               py::arg("min_range") = 0.0f, py::arg("max_range") = 100.0f, py::arg("num_wavelengths") = 1,
               py::arg("pulse_fwhm_ns") = 4.0f, py::arg("peak_threshold") = 1e-8f,
               py::arg("max_returns_per_pulse") = 5, py::arg("direct_mode") = false,
               doc_text({docs::kLidarSummary, docs::kArgsHeading, docs::kOptixSceneArg, docs::kLidarArgs,
                         docs::kReturnsHeading, docs::kLidarReturns, docs::kExecutionKey, docs::kRaisesHeading,
                         docs::kLidarRaises})
                   .c_str());
    // Zero-length arrays stand for an omitted table or map. They have one dimension, not two, and
    // are accepted because the readers test for emptiness before they test the rank: no_table
    // yields no rows and no_map yields an empty map.
    const py::array_t<float> no_table(0);
    const py::array_t<int32_t> no_map(0);
    // A lambda and not the shared function itself, so that the active flag is fixed to false and
    // never appears in the Python signature. The order of its parameters must match the py::arg
    // list below, since pybind11 pairs them by position.
    def_strict(
        cls, "simulate_microwave",
        [](Simulator& simulator, SceneManager& scene, float frequency, int32_t n_channels, int32_t spp,
           int32_t max_depth, float air_temperature, bool include_atmosphere, float atm_tau,
           const py::array_t<float>& soil, const py::array_t<float>& vegetation, const py::array_t<float>& trunks,
           const py::array_t<int32_t>& material_map, const py::list& vegetation_luts, const py::list& trunk_luts,
           const py::object& lut_dims) {
            return simulate_microwave(simulator, scene, frequency, n_channels, spp, max_depth, air_temperature,
                                      include_atmosphere, atm_tau, soil, vegetation, trunks, material_map,
                                      vegetation_luts, trunk_luts, lut_dims, false);
        },
        py::arg("scene"), py::arg("frequency") = 1.4e9f, py::arg("n_channels") = 2, py::arg("spp") = 64,
        py::arg("max_depth") = 8, py::arg("air_temperature") = 293.0f, py::arg("include_atmosphere") = true,
        py::arg("atm_tau") = 0.01f, py::arg("mw_soil_params") = no_table, py::arg("mw_veg_params") = no_table,
        py::arg("mw_trunk_params") = no_table, py::arg("material_map") = no_map,
        py::arg("mw_veg_mueller_luts") = py::list(), py::arg("mw_trunk_mueller_luts") = py::list(),
        py::arg("_mw_veg_lut_dims") = py::none(),
        doc_text({docs::kPassiveMicrowaveSummary,
                  docs::kArgsHeading, docs::kMicrowaveSceneArg, docs::kMicrowaveFrequencyArg,
                  docs::kPassiveMicrowaveChannelsArg,
                  docs::kMicrowaveMaterialArgs,
                  "    _mw_veg_lut_dims: accepted and not read (any value): the lookup tables'\n"
                  "        own shapes give their dimensions.\n",
                  docs::kReturnsHeading, docs::kPassiveMicrowaveReturns, docs::kExecutionKey, docs::kRaisesHeading,
                  docs::kMicrowaveRaises, docs::kPassiveMicrowaveRaises})
            .c_str());
    // Leaves two parameters of the passive method out of the Python signature: the atmosphere is
    // always included and no lookup-table dimensions are accepted. The shared body receives true
    // and None in their places. The defaults differ too, with 4 channels and a depth of 1 against
    // 2 channels and a depth of 8.
    def_strict(
        cls, "simulate_active_microwave",
        [](Simulator& simulator, SceneManager& scene, float frequency, int32_t n_channels, int32_t spp,
           int32_t max_depth, float air_temperature, float atm_tau, const py::array_t<float>& soil,
           const py::array_t<float>& vegetation, const py::array_t<float>& trunks,
           const py::array_t<int32_t>& material_map, const py::list& vegetation_luts, const py::list& trunk_luts) {
            return simulate_microwave(simulator, scene, frequency, n_channels, spp, max_depth, air_temperature, true,
                                      atm_tau, soil, vegetation, trunks, material_map, vegetation_luts, trunk_luts,
                                      py::none(), true);
        },
        py::arg("scene"), py::arg("frequency") = 4.35e8f, py::arg("n_channels") = 4, py::arg("spp") = 64,
        py::arg("max_depth") = 1, py::arg("air_temperature") = 293.0f, py::arg("atm_tau") = 0.005f,
        py::arg("mw_soil_params") = no_table, py::arg("mw_veg_params") = no_table,
        py::arg("mw_trunk_params") = no_table, py::arg("material_map") = no_map,
        py::arg("mw_veg_mueller_luts") = py::list(), py::arg("mw_trunk_mueller_luts") = py::list(),
        doc_text({docs::kActiveMicrowaveSummary,
                  docs::kArgsHeading, docs::kMicrowaveSceneArg, docs::kMicrowaveFrequencyArg,
                  docs::kActiveMicrowaveChannelsArg,
                  docs::kMicrowaveMaterialArgs, docs::kReturnsHeading, docs::kActiveMicrowaveReturns,
                  docs::kExecutionKey, docs::kRaisesHeading, docs::kMicrowaveRaises, docs::kActiveMicrowaveRaises})
            .c_str());
}

}  // namespace tarn::bindings
