/*
 * Runs the plant, energy-balance and SIF processes by building a backend object on the stack,
 * handing it to the shared driver in backend:: and returning the driver's result. The element
 * classes forward the driver's calls to CUDA kernels and inherit the execution record and contract
 * check from OptixProcessBackend. The coupled processes also get an OptixCoupledScene, through
 * which the driver asks for traces while it iterates over the elements. The two source assemblies
 * use no driver: they size a result, let a kernel fill it and set the record themselves. Device
 * workspaces belong to the element objects, so they are released when the call ends.
 */
#include "optix/processes/optix_processes.h"

#include <optional>
#include <utility>

#include "common/process/dynamic_photosynthesis_process.h"
#include "common/process/energy_balance_process.h"
#include "common/process/plant_element_processes.h"
#include "common/process/process_trace_request.h"
#include "common/process/scene_thermal_publication.h"
#include "common/process/sif/mesh_sif_source_assembly.h"
#include "common/process/sif/sif_process_finalization.h"
#include "common/process/sif/sif_source_assembly.h"
#include "optix/kernels/processes/processes.h"
#include "optix/kernels/processes/sif_process.h"
#include "optix/kernels/processes/sif_source_assembly.h"
#include "optix/processes/optix_process_backend.h"

namespace tarn::optix {

// process must be a non-null C string because it is appended to the prefix; "sif_source_assembly"
// gives the executor "optix.cuda.sif_source_assembly".
backend::ExecutionRecord optix_process_record(backend::ExecutionWorkflow workflow, const char* process) {
    backend::ExecutionRecord record;
    record.backend = backend::ExecutionBackend::optix;
    record.workflow = workflow;
    record.executor = std::string("optix.cuda.") + process;
    record.native = true;
    return record;
}

namespace {

// The plant passes; the physiology solves of one call share one workspace,
// made for the first solve's shape.
class OptixPlantElements final : public OptixProcessBackend<backend::PlantElementKernels> {
public:
    // A null scene is accepted: the base class then reports no field-program requirements, and its
    // contract check throws before it would dereference the pointer.
    explicit OptixPlantElements(const SceneManager* scene) : OptixProcessBackend(scene, kPlantElementsSourceSha256) {}

    void solve_physiology_elements(const backend::PhysiologyRequestView& request,
                                   backend::PhysiologyResult& result) override {
        // Later requests through the same object reuse this workspace without resizing it, so they
        // must keep the element and band counts of the first.
        if (!workspace_) {
            // Both factors are widened before the multiplication, so the product is formed in 64
            // bits: 3,000,000 elements with 2,000 bands give 6,000,000,000, which 32 bits cannot
            // hold.
            const uint64_t apar = static_cast<uint64_t>(request.n_elements) * static_cast<uint64_t>(request.n_bands);
            workspace_.emplace(request.n_elements, apar);
        }
        workspace_->execute(request, result);
    }
    void absorbed_par_elements(const backend::AbsorbedParRequestView& request,
                               backend::AbsorbedParResult& result) override {
        kernels::absorbed_par_elements_optix(request, result);
    }
    void static_photosynthesis_elements(const backend::PhotosynthesisProcessRequestView& request,
                                        backend::PhotosynthesisProcessResult& result) override {
        kernels::static_photosynthesis_elements_optix(request, result);
    }

private:
    std::optional<kernels::PhysiologyDeviceWorkspace> workspace_;
};

class OptixEnergyBalanceElements final : public OptixProcessBackend<backend::EnergyBalanceElements> {
public:
    // Taking a reference keeps the base's scene pointer non-null, so the null branch of the
    // contract check does not apply to this class.
    explicit OptixEnergyBalanceElements(const SceneManager& scene)
        : OptixProcessBackend(&scene, kEnergyBalanceProcessSourceSha256) {}

    // Must run before energy_balance_elements. Calling it again destroys the old workspace and
    // builds a new one from the new view.
    void prepare_energy_balance_elements(const backend::EnergyBalanceProcessRequestView& view) override {
        workspace_.emplace(view);
    }
    backend::EnergyBalanceElementResult energy_balance_elements(const std::vector<float>& temperature,
                                                                const std::vector<float>& absorbed_shortwave,
                                                                const std::vector<float>& absorbed_longwave,
                                                                bool solve) override {
        // The optional is dereferenced unchecked, which is undefined behaviour while it is empty;
        // prepare_energy_balance_elements is what fills it.
        return workspace_->run(temperature, absorbed_shortwave, absorbed_longwave, solve);
    }

private:
    std::optional<kernels::FixedEnergyDeviceWorkspace> workspace_;
};

class OptixSifFinalization final : public OptixProcessBackend<backend::SifFinalizationBackend> {
public:
    explicit OptixSifFinalization(const SceneManager& scene)
        : OptixProcessBackend(&scene, kSifFinalizationSourceSha256) {}

    void finalize_sif_elements(const backend::SifProcessRequestView& request,
                               backend::SifProcessResult& result) override {
        kernels::finalize_sif_elements_optix(request, result);
    }
};

// Matches the ProcessRadiation signature so that it can serve as the default radiation step.
void run_single_band(Simulator& simulator, SceneManager& scene, const requests::EnergyBalanceRequest& request,
                     std::vector<float>& top, std::vector<float>& bottom) {
    simulator.run_energy_balance(scene, request, top, bottom);
}

// An OptiX scene as the coupled processes see it: traces are single-band
// energy-balance launches; publication and the thermal snapshot are the host
// scene's, which the device mirrors before its next launch.
class OptixCoupledScene final : public backend::SceneThermalPublication {
public:
    // An empty std::function tests false, so the nullptr default of the public entry points
    // selects run_single_band here; calling an empty one would throw std::bad_function_call. The
    // callable is copied, so the caller's own need not outlive this object.
    OptixCoupledScene(Simulator& simulator, SceneManager& scene, const ProcessRadiation& radiation)
        : SceneThermalPublication(scene),
          simulator_(simulator),
          scene_(scene),
          radiation_(radiation ? radiation : ProcessRadiation(run_single_band)) {}

    backend::ProcessTraceFaces trace(const backend::ProcessTraceCall& call) override {
        // The radiation step writes into fresh, empty vectors, so values of an earlier trace
        // cannot show through if it fills less than expected.
        backend::ProcessTraceFaces faces;
        radiation_(simulator_, scene_, backend::process_trace_request(call), faces.top, faces.bottom);
        return faces;
    }

private:
    // Both are borrowed, so the simulator and the scene must outlive this object.
    Simulator& simulator_;
    SceneManager& scene_;
    ProcessRadiation radiation_;
};

}  // namespace

// This entry point takes no scene, so the elements get a null one and
// has_field_program_requirements() answers false.
backend::PhysiologyResult solve_physiology(Simulator& /*simulator*/, const backend::PhysiologyRequestView& view) {
    OptixPlantElements elements(nullptr);
    return backend::solve_physiology(elements, view);
}

backend::AbsorbedParResult extract_absorbed_par(Simulator& /*simulator*/, const SceneManager* scene,
                                                const backend::AbsorbedParRequestView& view) {
    OptixPlantElements elements(scene);
    return backend::extract_absorbed_par(elements, view);
}

backend::PhotosynthesisProcessResult execute_photosynthesis_process_static(
    Simulator& /*simulator*/, const SceneManager* scene, const backend::PhotosynthesisProcessRequestView& view) {
    OptixPlantElements elements(scene);
    return backend::execute_photosynthesis_process_static(elements, view);
}

backend::DynamicPhotosynthesisProcessResult execute_photosynthesis_process_dynamic(
    Simulator& simulator, SceneManager& scene, const backend::DynamicPhotosynthesisProcessRequestView& view,
    const ProcessRadiation& radiation) {
    // The trace side and the element side are given the same scene, so the contract is checked
    // against the geometry that is traced.
    OptixCoupledScene coupled(simulator, scene, radiation);
    OptixPlantElements elements(&scene);
    return backend::execute_photosynthesis_process_dynamic(coupled, elements, view);
}

backend::EnergyBalanceProcessResult execute_energy_balance_process(Simulator& simulator, SceneManager& scene,
                                                                   const backend::EnergyBalanceProcessRequestView& view,
                                                                   const ProcessRadiation& radiation) {
    OptixCoupledScene coupled(simulator, scene, radiation);
    OptixEnergyBalanceElements elements(scene);
    return backend::execute_energy_balance_process(coupled, elements, view);
}

backend::SifProcessResult finalize_sif_process(Simulator& /*simulator*/, const SceneManager& scene,
                                               const backend::SifProcessRequestView& view) {
    OptixSifFinalization backend(scene);
    return backend::finalize_sif_process(backend, view);
}

backend::SifSourceAssemblyResult assemble_sif_source(Simulator& /*simulator*/,
                                                     const backend::SifSourceAssemblyRequestView& view) {
    // The kernel writes its output into r, so r has to be sized from the view before the call.
    backend::SifSourceAssemblyResult r = backend::sized_sif_source_assembly_result(view);
    kernels::assemble_sif_source_optix(view, r);
    // No element backend takes part that could supply a record, so it is set here, once the kernel
    // has returned.
    r.execution = optix_process_record(backend::ExecutionWorkflow::sif_source_assembly, "sif_source_assembly");
    return r;
}

backend::MeshSifSourceAssemblyResult assemble_mesh_sif_source(Simulator& /*simulator*/,
                                                              const backend::MeshSifSourceAssemblyRequestView& view) {
    backend::MeshSifSourceAssemblyResult r = backend::sized_mesh_sif_source_result(view);
    kernels::assemble_mesh_sif_source_optix(view, r);
    // Both assemblies report the workflow sif_source_assembly; the executor name,
    // "optix.cuda.mesh_sif_source_assembly" here, tells them apart.
    r.execution = optix_process_record(backend::ExecutionWorkflow::sif_source_assembly, "mesh_sif_source_assembly");
    return r;
}

}  // namespace tarn::optix
