// The plant element processes on the device, through the shared drivers.
#include "vulkan/processes/vulkan_plant_elements.h"

#include <cstddef>
#include <mutex>
#include <utility>

#include "common/physiology/environment_fingerprint.h"
#include "common/process/dynamic_photosynthesis_process.h"
#include "common/process/plant_element_processes.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/passes/common/field_program_contract.h"
#include "vulkan/processes/photosynthesis_process_kernel.h"
#include "vulkan/processes/vulkan_coupled_scene.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

constexpr const char* kPhysiologyShader = "physiology.spv";
constexpr const char* kPhotosynthesisShader = "photosynthesis_process.spv";

// Narrows a static photosynthesis request to its absorbed-PAR fields, so that both callers of the
// kernel runner hand it the same type of first argument.
backend::AbsorbedParRequestView absorbed_par_part(const backend::PhotosynthesisProcessRequestView& p) {
    backend::AbsorbedParRequestView a;
    a.n_elements = p.n_elements;
    a.n_bands = p.n_bands;
    a.n_materials = p.n_materials;
    a.absorbed_top = p.absorbed_top;
    a.absorbed_bottom = p.absorbed_bottom;
    a.absorbed_direct = p.absorbed_direct;
    a.wavelengths = p.wavelengths;
    a.sunlit_fraction = p.sunlit_fraction;
    a.material_ids = p.material_ids;
    a.material_active = p.material_active;
    a.absorption_driver_fraction = p.absorption_driver_fraction;
    a.selected_absorbed_top = p.selected_absorbed_top;
    a.selected_absorbed_bottom = p.selected_absorbed_bottom;
    a.selected_absorbed_direct = p.selected_absorbed_direct;
    a.absorption_partition_valid = p.absorption_partition_valid;
    return a;
}

// Readers of one scene run side by side; the first to need a pipeline makes
// it while the others wait.
std::mutex& plant_pipeline_mutex() {
    // A function-local static is made once, even when threads arrive together, and it is shared by
    // every scene in the program, not one per scene.
    static std::mutex m;
    return m;
}

}  // namespace

backend::FieldProgramSelection VulkanPlantElements::check_field_program_contract() {
    // The qualifier is needed: inside this class the bare name finds the method itself, which
    // hides the free function.
    return vulkan::check_field_program_contract(scene_, kPhotosynthesisShader);
}

void VulkanPlantElements::solve_physiology_elements(const backend::PhysiologyRequestView& request,
                                                    backend::PhysiologyResult& result) {
    {
        // The lock covers the test and the creation only and is released before the dispatch, so
        // runs do not wait for each other's solves.
        const std::lock_guard<std::mutex> hold(plant_pipeline_mutex());
        if (scene_.physiology_pipeline_.pipeline() == VK_NULL_HANDLE) scene_.create_physiology_pipeline();
    }
    // The order of the tests matters, as the last one looks inside the workspace and needs it to
    // exist. A kept workspace is reused only while its fixed inputs suit the request; otherwise it
    // is dropped and built anew from this request.
    if (!keep_workspace_ || !workspace_ || !workspace_->takes_fixed_inputs_of(request)) {
        workspace_.reset();
        workspace_.emplace(scene_.context(), scene_.physiology_pipeline_, request);
    }
    // What changes from run to run goes in here, on top of the fixed inputs the workspace was
    // built with.
    workspace_->execute(PhysiologyRun::of(request), result);
    if (!keep_workspace_) workspace_.reset();
}

void VulkanPlantElements::ensure_photosynthesis_pipeline() {
    // Test and creation sit under one lock, so two readers cannot both see the null handle and
    // both build the pipeline.
    const std::lock_guard<std::mutex> hold(plant_pipeline_mutex());
    if (scene_.photosynthesis_process_pipeline_.pipeline() == VK_NULL_HANDLE)
        scene_.create_photosynthesis_process_pipeline();
}

void VulkanPlantElements::absorbed_par_elements(const backend::AbsorbedParRequestView& request,
                                                backend::AbsorbedParResult& result) {
    ensure_photosynthesis_pipeline();
    // The null last argument says there is no photosynthesis request. Only the six APAR arrays are
    // moved out of the kernel's result, and the rest is dropped with it.
    backend::PhotosynthesisProcessResult k =
        run_photosynthesis_process_kernel(scene_.context(), scene_.photosynthesis_process_pipeline_, request, nullptr);
    result.apar = std::move(k.apar);
    result.apar_total = std::move(k.apar_total);
    result.apar_sunlit = std::move(k.apar_sunlit);
    result.apar_shaded = std::move(k.apar_shaded);
    result.apar_total_sunlit = std::move(k.apar_total_sunlit);
    result.apar_total_shaded = std::move(k.apar_total_shaded);
}

void VulkanPlantElements::static_photosynthesis_elements(const backend::PhotosynthesisProcessRequestView& p,
                                                         backend::PhotosynthesisProcessResult& r) {
    ensure_photosynthesis_pipeline();
    backend::PhotosynthesisProcessResult k = run_photosynthesis_process_kernel(
        scene_.context(), scene_.photosynthesis_process_pipeline_, absorbed_par_part(p), &p);
    // The whole of r is replaced at the end, so the schema version the caller set in it has to be
    // carried over first.
    k.fingerprint_schema_version = r.fingerprint_schema_version;
    k.environment_fingerprint.resize(k.active_mask.size());
    // Fingerprints are made on the host after the kernel, one per element. The environment values
    // are the same for all elements; only the formulation and the active flag differ, so elements
    // that agree in both get the same arguments.
    for (std::size_t i = 0; i < k.active_mask.size(); ++i)
        k.environment_fingerprint[i] = physiology::static_photosynthesis_fingerprint(
            p.co2, p.pressure, p.oxygen, p.vapor_pressure, p.relative_humidity, k.formulation[i],
            k.active_mask[i] != 0);
    r = std::move(k);
}

// VulkanPlantElements calls this with the plant pipeline mutex held and only while the handle is
// null.
void VulkanSceneManager::create_physiology_pipeline() {
    // Quotients, roots and exponentials are taken in double and rounded once,
    // as the processor's float operations give them.
    require_shader_float64(context_, physiology_pipeline_.layout_description().calls.pass);
    physiology_pipeline_.ensure(0, resolve_shader_path(trace_shader_, kPhysiologyShader));
}

void VulkanSceneManager::create_photosynthesis_process_pipeline() {
    require_shader_float64(context_, photosynthesis_process_pipeline_.layout_description().calls.pass);
    photosynthesis_process_pipeline_.ensure(0, resolve_shader_path(trace_shader_, kPhotosynthesisShader));
}

backend::PhysiologyResult VulkanSceneManager::solve_physiology(const backend::PhysiologyRequestView& request) {
    // With false, the workspace is gone once the single physiology solve has returned.
    VulkanPlantElements elements(*this, false);
    return backend::solve_physiology(elements, request);
}

backend::PhotosynthesisProcessResult VulkanSceneManager::execute_photosynthesis_process_static(
    const backend::PhotosynthesisProcessRequestView& request) {
    VulkanPlantElements elements(*this, false);
    return backend::execute_photosynthesis_process_static(elements, request);
}

backend::AbsorbedParResult VulkanSceneManager::extract_absorbed_par(const backend::AbsorbedParRequestView& request) {
    VulkanPlantElements elements(*this, false);
    return backend::extract_absorbed_par(elements, request);
}

backend::DynamicPhotosynthesisProcessResult VulkanSceneManager::execute_photosynthesis_process_dynamic(
    const backend::DynamicPhotosynthesisProcessRequestView& view, const SingleBandTrace& trace) {
    VulkanCoupledScene scene(*this, trace);
    // With true, the physiology solves of the coupled process can share one workspace, which is
    // destroyed together with this local when the call returns or throws.
    VulkanPlantElements elements(*this, true);
    return backend::execute_photosynthesis_process_dynamic(scene, elements, view);
}

}  // namespace tarn::vulkan
