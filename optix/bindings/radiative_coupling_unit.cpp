// "process.radiative_coupling" on the OptiX module: the shared joint
// thermo-physiology process over the scene's OptiX backend (the coupling
// loop on the device), its executor "optix.cuda.joint_thermo_physiology";
// the three test hooks (the next generation refused, the next staged
// result corrupted, the third staged thermal source upload failed) and the
// four diagnostics (the counters, the installed publication from the
// device, its host copy and its device buffers' addresses).
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "common/execution/scene_use_guard.h"
#include "optix/bindings/optix_bindings.h"
#include "optix/bindings/optix_call_use.h"
#include "optix/processes/optix_joint_process_backend.h"
#include "optix/scene/scene_manager.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/units/joint_thermo_physiology_unit.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using optix::SceneManager;

// The staged thermal source upload the allocation hook fails.
constexpr uint32_t kFailedThermalUpload = 3;

void fail_next_joint_generation(SceneManager& scene) { scene.joint_device().fail_next_generation(); }

void fail_next_thermal_stage_allocation(SceneManager& scene) {
    scene.joint_device().thermal_allocation_failure() = kFailedThermalUpload;
}

// The scene's joint counters, with a run that was not committed counted as if it had been.
void put_counters(py::dict& d, const optix::JointDeviceCounters& c, const optix::JointDeviceRun* uncommitted) {
    const optix::JointDeviceRun none;
    const optix::JointDeviceRun& run = uncommitted != nullptr ? *uncommitted : none;
    d["joint_generation"] = py::int_(c.joint_generation);
    d["mesh_generation"] = py::int_(c.mesh_generation);
    d["turbid_generation"] = py::int_(c.turbid_generation);
    d["transport_traces"] = py::int_(c.transport_traces + run.transport_traces);
    d["iteration_dispatches"] = py::int_(c.iteration_dispatches + run.iteration_dispatches);
    d["scalar_downloads"] = py::int_(c.scalar_downloads + run.scalar_downloads);
    d["element_downloads"] = py::int_(c.element_downloads);
}

py::dict debug_joint_counters(const SceneManager& scene) {
    py::dict d;
    put_counters(d, scene.joint_device().counters(), nullptr);
    d["state_id"] = py::int_(scene.joint_state().state_id);
    d["has_values"] = py::bool_(scene.joint_device().has_values());
    return d;
}

// The device buffers follow a commit at their next read: this one.
py::dict debug_device_publication(SceneManager& scene) {
    scene.sync_state();
    return pack_joint_thermal_publication(scene.snapshot_joint_thermal_source_publication());
}

py::dict debug_allocation_identity(SceneManager& scene) {
    const optix::DeviceStateBuffers& b = scene.device_state();
    const cuda::DeviceBuffer<float>* buffers[] = {&b.temperatures,
                                                  &b.emissivities,
                                                  &b.instance_sunlit_temperatures,
                                                  &b.instance_shaded_temperatures,
                                                  &b.instance_sunlit_fractions,
                                                  &b.instance_emissivities};
    py::dict d;
    for (std::size_t i = 0; i < std::size(buffers); ++i)
        d[kJointThermalPublicationKeys[i]] = py::int_(reinterpret_cast<uintptr_t>(buffers[i]->data()));
    return d;
}

py::dict execute_joint_thermo_physiology(optix::Simulator& simulator, SceneManager& scene, py::dict request) {
    const OptixCallUse<> use(simulator, &scene);
    optix::OptixJointProcessBackend backend(scene, simulator);
    py::dict result = run_joint_thermo_physiology_unit(backend, request, "optix", "cuda");
    // A converged run has committed, so the scene's counters are those the commit left.
    py::dict residency;
    put_counters(residency, scene.joint_device().counters(), backend.uncommitted_run());
    result["residency"] = residency;
    return result;
}

}  // namespace

void bind_radiative_coupling(py::module_& m) {
    // Positional only, as the other modules' forms.
    const auto scene = py::arg("scene");
    m.def("_fail_next_joint_generation_optix", guarded(&fail_next_joint_generation), scene, py::pos_only());
    // A fault outside 0 to 255 fails the argument's conversion.
    m.def("_fail_next_joint_result_validation_optix", guarded(&fail_next_joint_result_validation<SceneManager>), scene,
          py::arg("fault"), py::pos_only());
    m.def("_fail_next_joint_thermal_stage_allocation_optix", guarded(&fail_next_thermal_stage_allocation), scene,
          py::pos_only());
    m.def("_debug_joint_thermo_physiology_optix", guarded(&debug_joint_counters), scene, py::pos_only());
    m.def("_debug_joint_thermal_publication_optix", guarded(&debug_device_publication), scene, py::pos_only());
    m.def("_debug_joint_thermal_host_publication_optix", guarded(&debug_joint_thermal_publication<SceneManager>),
          scene, py::pos_only());
    m.def("_debug_joint_thermal_allocation_identity_optix", guarded(&debug_allocation_identity), scene,
          py::pos_only());
    m.def("_execute_joint_thermo_physiology_optix", &execute_joint_thermo_physiology, py::arg("simulator"), scene,
          py::arg("request"), py::pos_only());
}

}  // namespace tarn::bindings
