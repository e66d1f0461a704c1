#pragma once
// A scene on the Vulkan device: meshes with one bottom-level structure each,
// placed instances under one top-level structure, materials and their field
// tables compiled when a pass needs them, optical turbid media, settings and
// per-primitive state. It keeps a reference to its context, which must
// outlive it, and the trace shader path beside which every shader file of the
// scene is looked up; constructing one opens no file and touches no device.
//
// Setters only store host lists; device work runs in build, refit_ias and
// the passes, each through the context's one queue, waited for before return.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/contract/field_program_requirements.h"
#include "common/execution/scene_use_guard.h"
#include "common/geometry/mesh_geometry.h"
#include "common/geometry/primitive_geometry.h"
#include "common/geometry/ray.h"
#include "common/geometry/sensor_data.h"
#include "common/illumination/scene_settings.h"
#include "common/lidar/lidar_result.h"
#include "common/materials/field_resource_registry.h"
#include "common/materials/material_compilation.h"
#include "common/materials/material_records.h"
#include "common/media/optical_turbid_media_table.h"
#include "common/process/energy_balance_process_request_view.h"
#include "common/process/energy_balance_process_result.h"
#include "common/process/absorbed_par_request_view.h"
#include "common/process/absorbed_par_result.h"
#include "common/process/dynamic_photosynthesis_process_result.h"
#include "common/process/dynamic_photosynthesis_request_view.h"
#include "common/process/photosynthesis_process_request_view.h"
#include "common/process/photosynthesis_process_result.h"
#include "common/process/physiology_request_view.h"
#include "common/process/physiology_result.h"
#include "common/results/energy_balance_result.h"
#include "common/process/mesh_sif_source_assembly_request_view.h"
#include "common/process/mesh_sif_source_assembly_result.h"
#include "common/process/sif_process_request_view.h"
#include "common/process/sif_process_result.h"
#include "common/process/sif_source_assembly_request_view.h"
#include "common/process/sif_source_assembly_result.h"
#include "common/requests/backward_request.h"
#include "common/requests/lidar_request.h"
#include "common/requests/flux_request.h"
#include "common/requests/forward_request.h"
#include "common/results/flux_result.h"
#include "common/results/forward_result.h"
#include "common/results/four_component_result.h"
#include "common/results/brf_result.h"
#include "common/results/image_result.h"
#include "common/scene/host_scene.h"
#include "common/state_fields/primitive_state.h"
#include "common/state_fields/process_state_field_adapter.h"
#include "common/validation/request_validators.h"
#include "common/validation/band_count.h"
#include "common/validation/sensor_validation.h"
#include "common/validation/value_rules.h"
#include "vulkan/scene/acceleration_structure.h"
#include "vulkan/device/buffer.h"
#include "vulkan/trace/closest_hit_trace.h"
#include "vulkan/passes/energy_balance/energy_balance_pass.h"
#include "vulkan/passes/turbid_leaf_rrt/turbid_leaf_rrt_pass.h"
#include "vulkan/passes/turbid_leaf_rrt/turbid_radiation_assembly.h"
#include "vulkan/passes/turbid_physiology/turbid_sample_pass.h"
#include "vulkan/processes/energy_balance_process.h"
#include "vulkan/processes/plant_process_pipelines.h"
#include "vulkan/passes/backward/optical_batches.h"
#include "vulkan/passes/backward/optical_pipelines.h"
#include "vulkan/passes/backward/optical_workspace.h"
#include "vulkan/passes/lidar/lidar_pipelines.h"
#include "vulkan/passes/lidar/lidar_workspace.h"
#include "vulkan/passes/microwave/microwave_wavefront.h"
#include "vulkan/passes/photons/flux_pass_params.h"
#include "vulkan/passes/four_component/four_component_pass.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_execution.h"
#include "vulkan/passes/common/pass_pipelines.h"
#include "vulkan/scene/scene_instance.h"
#include "vulkan/trace/trace_pipeline.h"
#include "vulkan/turbid/turbid_domain_buffers.h"
#include "vulkan/turbid/turbid_state_buffers.h"
#include "common/turbid/turbid_field_lookup.h"
#include "common/turbid/turbid_host_aggregation.h"
#include "common/turbid/turbid_state_samples.h"
#include "vulkan/turbid/vulkan_turbid_residency.h"
#include "vulkan/processes/vulkan_joint_residency.h"

namespace tarn::vulkan {

class VulkanContext;

// Scene bounds: exact over the transformed vertices of every instance.
struct SceneBounds {
    float3 min{};
    float3 max{};
};

class VulkanSceneManager : public HostScene {
public:
    VulkanSceneManager(VulkanContext& context, std::string trace_shader);
    ~VulkanSceneManager();
    VulkanSceneManager(const VulkanSceneManager&) = delete;
    VulkanSceneManager& operator=(const VulkanSceneManager&) = delete;

    VulkanContext& context() const noexcept { return context_; }
    const std::string& trace_shader() const noexcept { return trace_shader_; }


    // Geometry; instances are added by the host scene. A refused addition
    // leaves the scene unchanged; every addition clears the built flag.
    int32_t add_mesh(const std::vector<float3>& vertices, const std::vector<float3>& normals,
                     const std::vector<int3>& triangles, int32_t material_id, const std::vector<float2>& texcoords);
    void update_instance_transform(int32_t instance_id, const float* transform);

    // Acceleration structures. Each clears the built flag on entry and sets it
    // only when complete, so a failure never leaves a scene that traces
    // half-built structures.
    void build();
    void refit_ias();
    void build_reuse_geometry();
    void clear_for_reuse();

    // Closest hits of a batch of rays, in ray order. Readers may call it
    // together: calls on one scene take turns at its trace buffers.
    std::vector<backend::RayHit> trace_closest(const std::vector<backend::Ray>& rays) const;
    // Its device part: packed rays in, raw answers out, primitives in the
    // caller's numbering.
    std::vector<GpuTraceHit> trace_on_device(const std::vector<GpuTraceRay>& rays) const;
    uint64_t trace_capacity() const noexcept { return trace_capacity_; }

    bool is_built() const noexcept { return built_; }
    uint64_t geometry_build_revision() const noexcept { return geometry_build_revision_; }
    const SceneBounds& bounds() const noexcept { return bounds_; }
    const std::vector<backend::MeshGeometry>& meshes() const noexcept { return meshes_; }
    // The caller's index of each triangle of mesh `m` in its bottom level's
    // numbering; empty while the mesh has no bottom level.
    const std::vector<uint32_t>& device_triangle_order(std::size_t m) const noexcept {
        static const std::vector<uint32_t> none;
        return m < mesh_structures_.size() ? mesh_structures_[m].order : none;
    }

    void set_num_bands(int32_t n) {
        backend::require_band_count(n, 0, backend::kBandCountNotNegative);
        num_bands_ = n;
        fields_dirty_ = true;
    }
    // Recompiles the field tables when materials or published state changed
    // since the last compile; returns the state-field revision compiled.
    uint64_t compile_material_fields();
    // One band of a material's spectrum in the spectral table, for the
    // closest-hit queries: 0 for no material; std::out_of_range for a band
    // outside the scene's or an index outside the table; std::runtime_error
    // when a texture gives that face's reflectance.
    float lidar_reflectance(int32_t material_id, int32_t band, bool back_face) const;

    // Spectral parameter table.
    void upload_spectral_params(const std::vector<float>& values) {
        backend::require_finite(values.data(), values.size(), "spectral parameters");
        spectral_params_ = values;
    }
    void update_spectral_params(int32_t offset, const std::vector<float>& values);

    // Sensor, sky, emitter, repetition, modes; each checks its values before
    // it changes anything.
    void set_sensor(const backend::SensorData& sensor) {
        backend::validate_sensor(sensor, "camera_transform");  // set_sensor's keyword here
        sensor_ = sensor;
    }
    void set_terrain_following(bool enabled) noexcept { terrain_following_ = enabled; }
    void set_sky(int32_t spectral_offset) { sky_.select_uniform(spectral_offset); }
    void set_directional_sky(int32_t spectral_offset) { sky_.select_directional(spectral_offset); }
    void set_hw_sky(int32_t spectral_offset, float3 sun) { sky_.select_hosek_wilkie(spectral_offset, sun); }
    void set_emitter(int32_t type, float3 direction, int32_t spectral_offset) {
        emitter_.set(type, direction, spectral_offset);
    }
    void update_emitter_direction(float3 direction) { emitter_.set_direction(direction); }
    void set_repetitive(int32_t count, float scene_x_size, float scene_y_size) {
        repetition_.set(count, scene_x_size, scene_y_size);
    }
    void set_thermal_mode(bool enabled, const std::vector<float>& wavelengths);
    void set_sif_only_mode(bool enabled) noexcept { modes_.set_sif_only(enabled); }

    // Per-instance SIF source fields; the per-primitive state is the host
    // scene's, whose publications the next compile_material_fields folds in.
    void set_instance_sif_source_fields(const InstanceSifSourceFields& fields, int32_t n_sif_bands);
    void clear_instance_sif_source_fields();

    // Field-program contract: the host compiler's record, replaced whole.
    void set_field_program_requirements(const backend::FieldProgramRequirements& requirements) {
        field_program_requirements_ = requirements;
    }

    // SIF passes, on the device with no scene tables. Each validates its
    // request before any device work, creates its pipeline on first use and
    // makes its Buffers and descriptor pool for the one call; nothing of the
    // scene changes. The finalisation runs the field-program contract of
    // "sif_process.spv" before it looks at the request.
    backend::SifProcessResult finalize_sif_process(const backend::SifProcessRequestView& view);
    backend::SifSourceAssemblyResult assemble_sif_source(const backend::SifSourceAssemblyRequestView& view);
    backend::MeshSifSourceAssemblyResult assemble_mesh_sif_source(
        const backend::MeshSifSourceAssemblyRequestView& view);
    void create_sif_process_pipeline();
    void create_sif_source_assembly_pipeline();
    void create_mesh_sif_source_assembly_pipeline();

    // Backward optical pipelines, each created by the first render that
    // needs it (OpticalPipelines).
    void create_optical_pipeline(uint64_t index, bool turbid, bool constant, bool sampled,
                                 backend::FieldWorkflowProgram workflow, backend::FieldProgramProfile profile,
                                 bool homogeneous) {
        optical_pipelines_.create(trace_shader_, index, {turbid, constant, sampled, workflow, profile, homogeneous});
    }
    void create_optical_wavefront_pipelines(bool diffuse) { optical_pipelines_.create_wavefront(trace_shader_, diffuse); }
    const OpticalPipelines& optical_pipelines() const noexcept { return optical_pipelines_; }
    // The backward image of the scene's sensor (vulkan/backward_render.cpp):
    // every check before any Buffer, then the sample passes in batches and
    // the products asked for. Transport failures come back in the result's
    // flag word with no radiance. Progress is (passes done, spp, ms).
    backend::ImageResult simulate_backward(int32_t spp, int32_t max_depth, const requests::ProductRequest& products,
                                           const ProgressCallback& progress = {});
    // Reflectance factors of the directions (not necessarily unit), each from
    // a 32 x 32 orthographic view with spp from the photon budget
    // (vulkan/brf_render.cpp); every direction is checked before the first
    // view. The sensor reads back as before, however the call ends. A view
    // whose render aborts ends the call with its flags and record.
    backend::BrfResult simulate_brf(const std::vector<float3>& directions, int64_t num_photons, int32_t max_depth,
                                    const ProgressCallback& progress = {});
    // Test hook: the work items of one submission (the row bands' budget).
    void set_optical_batch_budget(int64_t work_items) noexcept { optical_batch_budget_ = work_items; }
    const OpticalWorkspace* optical_workspace() const noexcept { return optical_workspace_.get(); }

    // Photon passes of the flux shader family: irradiance maps and forward
    // radiation over a layered grid. Every check comes before any Buffer;
    // the Buffers live for the call, the pipelines (three variants, one
    // layout) for the scene. A result whose shader reported transport abort
    // bits carries them in native_error_flags.
    results::FluxResult simulate_flux(const requests::FluxRequest& request, const ProgressCallback& progress = {});
    results::ForwardResult simulate_forward_radiation(const requests::ForwardRequest& request,
                                                      const ProgressCallback& progress = {});
    // The variant's pipeline, the layouts first when missing.
    void create_flux_pipeline(bool turbid, bool constant_profile);
    VkPipeline flux_pipeline(std::size_t slot) const noexcept;
    const PassPipelines& flux_pipelines() const noexcept { return flux_pipeline_; }
    // Photons per submission (tests cut runs into smaller batches).
    void set_flux_batch_photons(uint32_t photons) { flux_batch_photons_ = photons > 0 ? photons : 1; }

    // Four-component classification of the sensor's pixels (labels 0-4 and
    // four fractions each). Keeps its pipeline, descriptor set and workspace
    // between calls; an empty sensor returns empty arrays and touches no
    // device object.
    results::FourComponentResult simulate_four_component(int32_t num_samples, int32_t terrain_instance_id);
    // Test hook: pixel samples per submission (tests cut runs into smaller batches).
    void set_four_component_batch_samples(int64_t samples) { four_component_batch_samples_ = samples > 0 ? samples : 1; }
    void create_four_component_pipeline();
    const FourComponentWorkspace* four_component_workspace() const noexcept { return four_component_workspace_.get(); }

    // Energy balance pass: the radiation arriving at the top (and, two-sided,
    // bottom) face of every primitive, band-major. The single-band form is
    // the general one with one band, max_depth 1 and the sky of its band
    // type. Every check runs before any device work; a scene without
    // primitives returns an empty pair (and empties a given sunlit fraction)
    // without touching the device or the members below. A resident request
    // leaves the faces on the device and returns an empty pair.
    // Test hook: primitives x samples per submission (at least 32).
    void set_energy_balance_batch_samples(uint64_t samples) {
        energy_balance_batch_samples_ = samples > 32 ? samples : 32;
    }
    EnergyBalanceFaces run_energy_balance_gpu(int32_t band_type, int32_t n_samples, float sun_irradiance,
                                              float sky_diffuse_radiance, float sky_lw_radiance, float sun_dir_x,
                                              float sun_dir_y, float sun_dir_z, bool two_sided,
                                              const std::vector<float>& sw_albedos);
    EnergyBalanceFaces run_energy_balance_gpu_impl(const EnergyBalancePassRequest& request);
    // The selected pipeline: the partition one, else the constant or the
    // radiation one, each arriving or absorbed; field forms that absorb walk
    // through media when `turbid`.
    void create_energy_balance_pipeline(bool partition, bool constant, bool absorbed = false, bool turbid = false);
    // After a pass that read its faces back: the direct (sun) parts of the
    // faces (bottom empty when one-sided), with partition capture the
    // partitioned shares of the faces and of their direct parts (else empty),
    // and one byte per primitive, 1 where its material binds an absorption
    // partition and the pass captured it.
    const std::vector<float>& last_absorbed_direct_top() const noexcept { return last_absorbed_direct_top_; }
    const std::vector<float>& last_absorbed_direct_bottom() const noexcept { return last_absorbed_direct_bottom_; }
    const std::vector<float>& last_selected_absorbed_top() const noexcept { return last_selected_absorbed_top_; }
    const std::vector<float>& last_selected_absorbed_bottom() const noexcept { return last_selected_absorbed_bottom_; }
    const std::vector<float>& last_selected_absorbed_direct_top() const noexcept {
        return last_selected_absorbed_direct_top_;
    }
    const std::vector<float>& last_selected_absorbed_direct_bottom() const noexcept {
        return last_selected_absorbed_direct_bottom_;
    }
    const std::vector<uint8_t>& last_absorption_partition_valid() const noexcept {
        return last_absorption_partition_valid_;
    }
    // The multiband energy balance: the shortwave radiation each face of
    // every primitive absorbs (a registered surface model's closure, else the
    // caller's optics give its absorptance), band-major, with the direct
    // parts, the sunlit fraction and the partition flags, by one energy
    // balance pass per 32 bands. Empty vectors are absent values. The
    // shader's field-program contract, then the request's checks, before
    // any device work; scenes the absorbed mode does not trace yet are
    // refused as unavailable before that.
    backend::EnergyBalanceResult run_energy_balance_multiband_gpu(
        int32_t n_bands, int32_t n_samples, int32_t max_depth, const std::vector<float>& sun_irradiance,
        const std::vector<float>& sky_diffuse_radiance, const std::vector<float>& sky_directional_table,
        float sun_dir_x, float sun_dir_y, float sun_dir_z, bool two_sided, const std::vector<float>& sw_albedos,
        const std::vector<float>& sw_reflectance, const std::vector<float>& sw_back_reflectance,
        const std::vector<float>& sw_transmittance);
    // Seconds of pipeline creation and submission the energy balance adds up.
    double pipeline_creation_seconds() const noexcept { return pipeline_creation_seconds_; }
    double dispatch_seconds() const noexcept { return dispatch_seconds_; }
    void reset_energy_balance_timings() noexcept { pipeline_creation_seconds_ = dispatch_seconds_ = 0.0; }
    const EnergyBalanceWorkspace* energy_balance_workspace() const noexcept { return energy_balance_workspace_.get(); }

    // The turbid leaf radiative transfer from host arrays: its checks, then
    // the field-program contract of its shader (into `contract` when given),
    // before any Buffer (turbid_leaf_rrt_pass.h).
    backend::TurbidLeafRRTResult run_turbid_leaf_rrt_gpu(const TurbidLeafRRTGpuRequest& request,
                                                         FieldProgramSelection* contract = nullptr);
    void destroy_turbid_leaf_rrt_pipeline() noexcept {
        if (turbid_leaf_rrt_) turbid_leaf_rrt_->pipelines().release();
    }
    // The same over a committed domain's samples, results left on the
    // device (turbid_leaf_rrt_pass.h); one pipeline serves both.
    TurbidLeafRRTDeviceResult run_turbid_leaf_rrt_gpu_resident(const TurbidLeafRRTGpuRequest& settings,
                                                               const TurbidLeafRRTResidentSamples& samples);
    // The same from host samples over device longwave inputs (turbid_leaf_rrt_pass.h).
    TurbidLeafRRTDeviceResult run_turbid_leaf_rrt_gpu_device(const TurbidLeafRRTGpuRequest& request,
                                                             const std::array<const Buffer*, 4>& longwave);
    // The radiation assembly's pipeline and workspace, made on first use.
    TurbidRadiationAssembly& turbid_radiation_assembly();
    void destroy_turbid_radiation_assemble_pipeline() noexcept;
    // The turbid static physiology and energy-balance passes, made on first
    // use (vulkan_turbid_static_physiology.cpp, vulkan_turbid_energy_balance.cpp).
    TurbidSamplePass& turbid_physiology_pass();
    void destroy_turbid_physiology_assemble_pipeline() noexcept;
    TurbidSamplePass& turbid_energy_balance_pass();
    // The joint thermo-physiology shader's pass, made on first use (vulkan_joint_device_solve.cpp).
    TurbidSamplePass& joint_thermo_physiology_pass();
    void destroy_turbid_energy_balance_assemble_pipeline() noexcept;

    // The energy-balance process: one surface per primitive whose temperature
    // closes its energy budget under the longwave the scene exchanges. The
    // request's emissivities and the coupled temperatures stay published; a
    // failure restores the primitive thermal state it found. `trace` stands
    // for the single-band pass (empty: the pass itself).
    backend::EnergyBalanceProcessResult execute_energy_balance_process(
        const backend::EnergyBalanceProcessRequestView& view, const SingleBandTrace& trace = {});
    void create_energy_balance_process_pipeline();

    // The plant element processes (vulkan/processes/vulkan_plant_elements.cpp):
    // the physiology solver, static photosynthesis and absorbed PAR change
    // nothing of the scene but their pipelines; dynamic photosynthesis
    // publishes the request's emissivities and the coupled temperatures, and
    // restores the primitive thermal state it found when it fails. `trace`
    // stands for the single-band pass (empty: the pass itself).
    backend::PhysiologyResult solve_physiology(const backend::PhysiologyRequestView& request);
    backend::PhotosynthesisProcessResult execute_photosynthesis_process_static(
        const backend::PhotosynthesisProcessRequestView& request);
    backend::AbsorbedParResult extract_absorbed_par(const backend::AbsorbedParRequestView& request);
    backend::DynamicPhotosynthesisProcessResult execute_photosynthesis_process_dynamic(
        const backend::DynamicPhotosynthesisProcessRequestView& view, const SingleBandTrace& trace = {});
    // Each makes what of its pass is missing (layouts, then the pipeline).
    void create_physiology_pipeline();
    void create_photosynthesis_process_pipeline();
    PassPipelines& physiology_pipeline() noexcept { return physiology_pipeline_; }
    PassPipelines& photosynthesis_process_pipeline() noexcept { return photosynthesis_process_pipeline_; }

    // Time-resolved LiDAR: the request's checks, the field-program contract
    // and every size before any upload, then one dispatch and the host's
    // receiver convolution, return extraction and pulse timeline. The
    // pipelines and the workspace stay for later passes; nothing else of
    // the scene changes.
    lidar::LidarResult simulate_lidar(const requests::LidarRequest& request);
    // Test hook: work items per submission.
    void set_lidar_batch_items(uint64_t items) { lidar_batch_items_ = items > 0 ? items : 1; }
    // The variant named by the flags (general: constant false; direct-only
    // needs constant) and the layouts of its family where missing.
    void create_lidar_pipeline(bool constant, bool direct_only);
    void destroy_lidar_pipeline() noexcept;
    const LidarPipelines& lidar_pipelines() const noexcept { return lidar_pipelines_; }
    const LidarWorkspace* lidar_workspace() const noexcept { return lidar_workspace_.get(); }

    // Microwave rays through the built scene (vulkan/microwave_wavefront.h):
    // four floats per ray, ray-major. Every check before any Buffer; no
    // device work for no rays.
    std::vector<float> run_microwave_wavefront(const MicrowaveWavefrontRequest& request);
    // Test hook: rays per submission.
    void set_microwave_batch_rays(uint64_t rays) { microwave_batch_rays_ = rays > 0 ? rays : 1; }
    void create_microwave_pipeline();
    const PassPipelines& microwave_pipeline() const noexcept { return microwave_pipeline_; }

    // The device buffers of a resident turbid domain or state; null when it
    // has none.
    const TurbidDomainBuffers* turbid_domain_buffers(uint64_t domain_id) const noexcept;
    const TurbidStateBuffers* turbid_state_buffers(uint64_t state_id) const noexcept;
    // Per-owner summaries of the resident state the token names, reduced on
    // the device after the shared aggregation checks, in owner order (the
    // unit counts the reduction once its whole call succeeded). A state or
    // domain without device buffers is a std::runtime_error.
    std::vector<backend::TurbidAggregationGroup> aggregate_turbid_state(
        const turbid::TurbidStateToken& token, const std::vector<backend::TurbidStateField>& fields);
    // p_sun and the fields' two branches of the state's samples at
    // `indices` (positions in its sample order), read from its device
    // buffer; an index past the state's samples is a std::out_of_range.
    // Changes nothing.
    backend::TurbidStateSampleValuesByField diagnostic_turbid_state_samples(
        const turbid::TurbidStateToken& token, const std::vector<uint64_t>& indices,
        const std::vector<backend::TurbidStateField>& fields) const;
    // The device reduction of one synthetic owner whose temperature is
    // `values` in both branches, weighted by `weights`, after the shared
    // self-test's input checks. Counts nothing.
    backend::TurbidFieldMoments test_turbid_weighted_reduction(const std::vector<float>& values,
                                                               const std::vector<float>& weights);
    // The reduction's pipeline, made on first use from the pinned kernel.
    const PassPipelines& turbid_state_pipeline() const noexcept { return turbid_state_pipeline_; }
    // Values and depths of the resident field the token names at `count`
    // checked queries, every row in one device submission; the owners are
    // chosen on the host first and a failure is reported for the first row
    // that meets it. Counts one device lookup per answered row.
    backend::TurbidFieldLookupResult lookup_turbid_field(const backend::TurbidFieldToken& token,
                                                         const float* positions, const float* normals, uint64_t count,
                                                         backend::TurbidFieldSourceKind kind,
                                                         const backend::TurbidFieldOwnerSelectors& selectors);
    const PassPipelines& turbid_field_lookup_pipeline() const noexcept { return turbid_field_lookup_pipeline_; }

    // Read by the passes and the bindings.
    const std::vector<EnergyPolicy>& energy_policies() const noexcept { return energy_policies_; }
    const FieldResourceRegistry& field_resources() const noexcept { return field_resources_; }
    const std::vector<CompiledThermalProperty>& compiled_thermal() const noexcept { return compiled_thermal_; }
    uint64_t compiled_descriptor_count() const noexcept { return descriptor_base_; }
    const ProcessStateFieldAdapter& process_state_fields() const noexcept { return process_state_fields_; }
    bool fields_dirty() const noexcept { return fields_dirty_; }
    uint64_t compiled_revision() const noexcept { return compiled_revision_; }
    const InstanceSifSourceFields& instance_sif_sources() const noexcept { return state_.instance_sif_sources; }
    VkAccelerationStructureKHR top_level() const noexcept { return top_level_.structure.handle; }

    // The joint thermo-physiology publications' generations and counters.
    VulkanJointResidency& joint_residency() noexcept { return joint_residency_; }
    const VulkanJointResidency& joint_residency() const noexcept { return joint_residency_; }

private:
    // The process backends run their passes on the scene's pipelines.
    friend class VulkanEnergyBalanceElements;
    friend class VulkanSifFinalization;
    friend class VulkanPlantElements;

    static const char* energy_balance_shader_file(bool constant);
    // The constant pipeline for constant field programs on a scene without
    // turbid media; without media and without compiler requirements the
    // field-program mismatch.
    bool energy_balance_uses_constant_variant() const;
    // `spectral_values` the table's values in the spectral buffer, `wavelengths`
    // the band wavelengths after them.
    EnergyBalancePushConstants energy_balance_push_constants(const EnergyBalancePassRequest& r, uint32_t n_primitives,
                                                             uint32_t dispatch_width, uint32_t spectral_values,
                                                             uint32_t wavelengths) const;
    void mark_geometry_changed() noexcept;
    void instances_added() noexcept override { mark_geometry_changed(); }
    void build_top_level_structure();
    // Top level, bounds, trace pipeline when missing; then the scene is built.
    void complete_top_level();
    void compute_bounds();
    void destroy_acceleration_structures() noexcept;
    void require_mesh_structures_for_instances() const;
    // The fresh compile of the materials every build makes.
    void compile_materials_for_build();

    VulkanContext& context_;
    std::string trace_shader_;
    // Makes the buffers of the turbid commits; the host scene's turbid
    // residency points here.
    VulkanTurbidResidency turbid_buffers_;
    std::vector<BottomLevel> mesh_structures_;  // one per mesh, empty until built
    TopLevel top_level_;
    // Trace buffers (rays, hits, readback) and the capacity they hold, taken
    // in turns by concurrent readers.
    mutable Buffer trace_rays_;
    mutable Buffer trace_hits_;
    mutable Buffer trace_readback_;
    mutable uint64_t trace_capacity_ = 0;
    mutable std::mutex trace_mutex_;

    SceneBounds bounds_;
    TracePipeline trace_pipeline_;
    PassPipelines sif_process_pipeline_;
    PassPipelines sif_source_assembly_pipeline_;
    PassPipelines mesh_sif_source_assembly_pipeline_;
    PassPipelines energy_balance_pipeline_;
    PassPipelines energy_balance_process_pipeline_;
    PassPipelines physiology_pipeline_;
    PassPipelines photosynthesis_process_pipeline_;
    std::unique_ptr<EnergyBalanceWorkspace> energy_balance_workspace_;
    std::unique_ptr<TurbidLeafRRTPass> turbid_leaf_rrt_;
    std::unique_ptr<TurbidRadiationAssembly> turbid_radiation_;
    std::unique_ptr<TurbidSamplePass> turbid_physiology_;
    std::unique_ptr<TurbidSamplePass> turbid_energy_balance_;
    std::unique_ptr<TurbidSamplePass> joint_thermo_physiology_;
    std::vector<float> last_absorbed_direct_top_;
    std::vector<float> last_absorbed_direct_bottom_;
    std::vector<float> last_selected_absorbed_top_;
    std::vector<float> last_selected_absorbed_bottom_;
    std::vector<float> last_selected_absorbed_direct_top_;
    std::vector<float> last_selected_absorbed_direct_bottom_;
    std::vector<uint8_t> last_absorption_partition_valid_;
    double pipeline_creation_seconds_ = 0.0;
    double dispatch_seconds_ = 0.0;
    OpticalPipelines optical_pipelines_;
    std::unique_ptr<OpticalWorkspace> optical_workspace_;
    int64_t optical_batch_budget_ = kOpticalBatchWorkItems;
    LidarPipelines lidar_pipelines_;
    std::unique_ptr<LidarWorkspace> lidar_workspace_;
    PassPipelines microwave_pipeline_;
    std::unique_ptr<MicrowaveWorkspace> microwave_workspace_;
    PassPipelines flux_pipeline_;
    uint32_t flux_batch_photons_ = kFluxBatchPhotons;
    int64_t four_component_batch_samples_ = kFourComponentSamplesPerBatch;
    uint64_t energy_balance_batch_samples_ = kEnergyBalanceSamplesPerBatch;
    uint64_t lidar_batch_items_ = kLidarItemsPerBatch;
    uint64_t microwave_batch_rays_ = kMicrowaveRaysPerBatch;
    PassPipelines four_component_pipeline_;
    PassPipelines turbid_state_pipeline_;
    PassPipelines turbid_field_lookup_pipeline_;
    std::unique_ptr<PassDescriptorSet> four_component_set_;
    std::unique_ptr<FourComponentWorkspace> four_component_workspace_;
    bool built_ = false;
    // Meshes, instances or transforms changed since the structures were last
    // built or refitted: reusing them would trace stale geometry.
    bool geometry_changed_ = true;
    uint64_t geometry_build_revision_ = 0;
    VulkanJointResidency joint_residency_;
};

}  // namespace tarn::vulkan
