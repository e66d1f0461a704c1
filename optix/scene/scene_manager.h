#pragma once
// A scene on the OptiX device: the host scene (meshes, instances, materials,
// media, settings, per-primitive state, numbering) and the device buffers
// that mirror it: one geometry acceleration structure per mesh, one instance
// acceleration structure, the material and field tables, the media, the
// emitter, the per-primitive tables and state, and the instance lookup
// tables the device programs and kernels read through get_scene_data.
//
// It holds its context by reference; the context must outlive it (the Python
// class keeps it alive). Every entry that touches the device runs with the
// context's device current and gives the thread's device back on return.
// Device copies are synchronous; builds run on the context's stream and are
// waited for before return.

#include <array>
#include <cstdint>
#include <vector>

#include "common/process/joint_thermo_physiology_state.h"
#include "common/scene/host_scene.h"
#include "common/turbid/turbid_field_lookup.h"
#include "common/turbid/turbid_state_samples.h"
#include "common/validation/band_count.h"
#include "common/validation/sensor_validation.h"
#include "optix/api/optix_api.h"
#include "optix/context/optix_context.h"
#include "optix/device/device_buffer.h"
#include "optix/device/scoped_device.h"
#include "optix/scene/instance_records.h"
#include "optix/scene/joint_device_residency.h"
#include "optix/scene/scene_records.h"
#include "optix/scene/staged_state_field_publication.h"
#include "optix/turbid/optix_turbid_residency.h"
#include "optix/turbid/turbid_observation_view.h"

namespace tarn::optix {

// Device addresses of a resident turbid domain and state.
struct TurbidDomainDeviceView {
    uint64_t samples = 0;        // TurbidLeafAreaSample records
    uint64_t owner_offsets = 0;  // owners + 1 unsigned 64-bit offsets
    uint32_t sample_count = 0;
    uint32_t owner_count = 0;
};
struct TurbidStateDeviceView {
    uint64_t state_array = 0;  // planes, common/turbid/turbid_state_packing.h
    uint64_t status_words = 0;
    uint64_t sunlit_spectra = 0;  // 0 for a host-packed state
    uint64_t shaded_spectra = 0;
    uint32_t spectral_band_count = 0;
};
struct TurbidFieldSpectraDiagnostics {
    std::vector<float> front;
    std::vector<float> back;
};

// The device side of one mesh; the first four addresses and the material id
// make its hit-group data.
struct GpuMesh {
    cuda::DeviceBuffer<float3> vertices;
    cuda::DeviceBuffer<float3> normals;
    cuda::DeviceBuffer<float2> texcoords;
    cuda::DeviceBuffer<int3> indices;
    uint32_t vertex_count = 0;
    uint32_t triangle_count = 0;
    int32_t material_id = 0;
    OptixTraversableHandle gas_handle = 0;
    cuda::DeviceBuffer<uint8_t> gas;
};

// Per-primitive and per-instance state on the device: each buffer holds the
// scene's current count of values or does not exist.
struct DeviceStateBuffers {
    cuda::DeviceBuffer<float> temperatures;
    cuda::DeviceBuffer<float> emissivities;
    cuda::DeviceBuffer<float> sif_spectra;
    cuda::DeviceBuffer<float> instance_sunlit_temperatures;
    cuda::DeviceBuffer<float> instance_shaded_temperatures;
    cuda::DeviceBuffer<float> instance_sunlit_fractions;
    cuda::DeviceBuffer<float> instance_emissivities;
    cuda::DeviceBuffer<float> instance_sif_spectra;
    cuda::DeviceBuffer<float> sif_spatial;
    cuda::DeviceBuffer<float> sif_orientation;
    cuda::DeviceBuffer<float> sif_joint;
    cuda::DeviceBuffer<float> sif_direct_joint;
    cuda::DeviceBuffer<float> sif_bounds_min;
    cuda::DeviceBuffer<float> sif_bounds_max;
    cuda::DeviceBuffer<int32_t> sif_grid_dims;
};

class SceneManager : public HostScene {
public:
    explicit SceneManager(OptiXContext& context);
    ~SceneManager() override;
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    OptiXContext& context() const noexcept { return context_; }

    // Geometry. A refused addition leaves the scene unchanged; every
    // addition clears the built flag.
    int32_t add_mesh(const std::vector<float3>& vertices, const std::vector<float3>& normals,
                     const std::vector<int3>& triangles, int32_t material_id, const std::vector<float2>& texcoords);
    // Host transform at once; the device instance record too when the
    // device array holds the instance (refit_ias makes the structure see it).
    void update_instance_transform(int32_t instance_id, const float* transform);

    // Acceleration structures. Each clears the built flag on entry and sets
    // it only when complete. build uploads every mesh, builds one structure
    // per mesh (one identity instance per mesh when there are none) and the
    // instance structure, then the tables; refit_ias updates the instance
    // structure in place; build_reuse_gas uploads the tables again over the
    // structures of the last build or refit.
    void build();
    void rebuild_ias();
    void refit_ias();
    void build_reuse_gas();
    // Releases every device buffer; the host scene stays.
    void free_gpu() noexcept;
    // Drops materials, fields, media, emitter, sky and modes (and their
    // device tables) but keeps geometry, its structures and the state.
    void clear_for_reuse();

    bool is_built() const noexcept { return built_; }
    uint64_t geometry_build_revision() const noexcept { return geometry_build_revision_; }
    bool has_gpu_meshes() const noexcept { return !gpu_meshes_.empty(); }
    const std::vector<GpuMesh>& gpu_meshes() const noexcept { return gpu_meshes_; }
    const PlacedBounds& bounds() const noexcept { return bounds_; }
    int32_t num_emitters() const noexcept { return device_emitter_.data() != nullptr ? 1 : 0; }
    // The sun's spectral offset as the launches read it: the emitter the last
    // build uploaded (a sun set after the build waits for the next), -1
    // without one.
    int32_t launched_sun_offset() const noexcept {
        return device_emitter_.data() != nullptr ? uploaded_sun_offset_ : -1;
    }
    OptixTraversableHandle traversable() const noexcept { return ias_handle_; }
    // The instance records as last uploaded (test and simulator reads).
    const OptixInstance* device_instances() const noexcept { return device_instances_.data(); }
    std::size_t device_instance_count() const noexcept { return device_instances_.size(); }

    // Per-primitive tables of the last build (empty unless it populated them).
    void set_populate_primitive_soa(bool enabled) noexcept {
        if (enabled && !populate_soa_) primitive_tables_dirty_ = true;
        populate_soa_ = enabled;
    }
    bool is_populate_primitive_soa() const noexcept { return populate_soa_; }
    // The process scene build made the lookup tables of every instance.
    bool has_instance_lookup_tables() const noexcept {
        return lookup_instance_count_ == static_cast<uint32_t>(num_instances());
    }
    const std::vector<int32_t>& built_primitive_offsets() const noexcept { return primitive_offsets_; }
    const std::vector<float>& built_primitive_areas() const noexcept { return primitive_areas_; }
    const std::vector<float3>& built_primitive_normals() const noexcept { return primitive_normals_; }
    // One material id per primitive; empty while the offsets are.
    std::vector<int32_t> materialize_primitive_mat_ids() const;

    // Settings; each checks before it changes anything.
    void set_num_bands(int32_t n) {
        backend::require_band_count(n, 1, backend::kBandCountPositive);
        num_bands_ = n;
        fields_dirty_ = true;
    }
    void upload_spectral_params(const std::vector<float>& values);
    // The range rule of the host table; std::runtime_error "Spectral params
    // not uploaded yet" before any upload.
    void update_spectral_params(int32_t offset, const std::vector<float>& values);
    void set_emitter(int32_t type, float3 direction, int32_t spectral_offset) {
        emitter_.set(type, direction, spectral_offset);
    }
    void update_emitter_direction(float3 direction);
    void set_sensor(const backend::SensorData& sensor) {
        backend::validate_sensor(sensor);
        sensor_ = sensor;
    }
    void set_terrain_following(bool enabled) noexcept { terrain_following_ = enabled; }
    void set_sky(int32_t spectral_offset) { sky_.select_uniform(spectral_offset); }
    void set_directional_sky(int32_t spectral_offset) { sky_.select_directional(spectral_offset); }
    void set_hw_sky(int32_t spectral_offset, float3 sun) { sky_.select_hosek_wilkie(spectral_offset, sun); }
    void set_repetitive(int32_t count, float scene_x_size, float scene_y_size) {
        repetition_.set(count, scene_x_size, scene_y_size);
    }
    void set_thermal_mode(bool enabled, const std::vector<float>& wavelengths);
    void set_sif_only_mode(bool enabled) noexcept { modes_.set_sif_only(enabled); }
    void set_field_program_requirements(const backend::FieldProgramRequirements& requirements) {
        field_program_requirements_ = requirements;
    }

    // Per-primitive and per-instance state: the host scene's rules, then the
    // device tables and buffers follow.
    void set_primitive_temperatures(const std::vector<float>& temperatures);
    void clear_primitive_temperatures();
    void set_primitive_emissivities(const std::vector<float>& emissivities);
    void clear_primitive_emissivities();
    void set_primitive_sif_spectra(const std::vector<float>& spectra, int32_t n_sif_bands);
    void set_primitive_sif_spectra_sided(const std::vector<float>& normal_face, const std::vector<float>& reverse_face,
                                         int32_t n_sif_bands);
    void set_primitive_fluorescence_state_sided(const std::vector<float>& normal_face,
                                                const std::vector<float>& reverse_face, int32_t n_sif_bands,
                                                const std::vector<float>& apar, int32_t n_apar_bands,
                                                const std::vector<float>& absorption_partition,
                                                const std::vector<float>& fluorescence_yield, int32_t matrix_set_id);
    void clear_primitive_sif_spectra();
    void set_instance_turbid_thermal_state(const std::vector<float>& temperature_sunlit,
                                           const std::vector<float>& temperature_shaded,
                                           const std::vector<float>& sunlit_fraction,
                                           const std::vector<float>& emissivity);
    void clear_instance_turbid_thermal_state();
    void set_instance_sif_spectra(const std::vector<float>& spectra, int32_t n_sif_bands);
    void clear_instance_sif_spectra();
    void set_instance_sif_source_fields(const InstanceSifSourceFields& fields, int32_t n_sif_bands);
    void clear_instance_sif_source_fields();
    // The device state of the host state as it is now (see sync_state).
    const DeviceStateBuffers& device_state() {
        sync_state();
        return state_buffers_;
    }
    // The thermal sources installed on the device (primitive temperatures and
    // emissivities, the four instance turbid thermal arrays), each read at the
    // count of values its buffer holds, which is the scene's count when the
    // buffer was made; a missing buffer reads empty.
    backend::JointThermalSourcePublication snapshot_joint_thermal_source_publication() const;
    // Mirrors the state again when it changed since it was last mirrored,
    // also through a HostScene& whose setters know nothing of the device.
    void sync_state() {
        if (state_changes() != mirrored_state_changes_) state_changed();
    }

    // The temperature state field (slot 0; cleared for no values) published
    // on a copy of the scene's adapter under the next state revision, with
    // its tables on the device; the scene does not change. Refused before
    // any allocation: more than 2^31 - 1 values or an exhausted revision
    // (std::overflow_error), a descriptor table shorter than its material
    // part (std::logic_error).
    StagedProcessStateFieldPublication stage_process_temperature_state_field(
        const std::vector<float>& temperatures) const;
    // Installs a staged publication; the publication gets the replaced table
    // and buffers.
    void adopt_process_state_field_publication(StagedProcessStateFieldPublication& publication) noexcept;
    uint64_t process_state_revision() const noexcept { return state_.process_state_revision; }
    // Test hook: the state revision counter as if that many publications had been made.
    void set_process_state_revision_for_test(uint64_t revision) noexcept { state_.process_state_revision = revision; }

    // Commits of a state store in which the token's state lives on the
    // device in the given arrays (common/turbid/turbid_state_commit.h): the
    // scene owns them after a successful commit, the caller after a failure.
    void commit_device_turbid_static_physiology_state(backend::TurbidStateStorage&& storage,
                                                      const turbid::TurbidStateToken& token, uint64_t state_array,
                                                      uint64_t status_words) {
        backend::commit_device_turbid_state(turbid_, std::move(storage), token, {state_array, status_words, 0, 0, 0},
                                            backend::TurbidDeviceStateKind::kStaticPhysiology);
    }
    void commit_device_turbid_radiation_state(backend::TurbidStateStorage&& storage,
                                              const turbid::TurbidStateToken& token, uint64_t state_array,
                                              uint64_t status_words, uint64_t sunlit_spectra, uint64_t shaded_spectra,
                                              uint32_t spectral_band_count) {
        backend::commit_device_turbid_state(turbid_, std::move(storage), token,
                                            {state_array, status_words, sunlit_spectra, shaded_spectra, spectral_band_count},
                                            backend::TurbidDeviceStateKind::kRadiation);
    }

    // Resident turbid data on the device (optix/turbid/optix_turbid_queries.cpp):
    // each token is resolved against the stores first (their stale
    // std::invalid_argument); an item without device buffers is a
    // std::runtime_error. Only the lookup counts (a device lookup).
    TurbidDomainDeviceView turbid_domain_device_view(uint64_t domain_id) const;
    TurbidStateDeviceView turbid_state_device_view(const turbid::TurbidStateToken& token) const;
    // The owner chosen on the host as the CPU lookup chooses it, the cell
    // and bin on the device.
    backend::TurbidFieldLookupResult lookup_turbid_field(const backend::TurbidFieldToken& token,
                                                         const float* positions, const float* normals, uint64_t count,
                                                         backend::TurbidFieldSourceKind kind,
                                                         const backend::TurbidFieldOwnerSelectors& selectors);
    // Sum over owners and bins of each root bin's weight times its source
    // mean, in double.
    double turbid_field_integrated_source(const backend::TurbidFieldToken& token) const;
    // p_sun and the fields' two branches at sample positions `indices`,
    // read value by value from the device planes; std::out_of_range for a
    // position or field outside the state, before any copy.
    backend::TurbidStateSampleValuesByField diagnostic_turbid_state_samples(
        const turbid::TurbidStateToken& token, const std::vector<uint64_t>& indices,
        const std::vector<backend::TurbidStateField>& fields) const;
    TurbidFieldSpectraDiagnostics diagnostic_turbid_field_spectra(const backend::TurbidFieldToken& token) const;
    // The device mirrors of a resident field; null without them.
    const backend::TurbidFieldBufferEntry* turbid_field_buffers(uint64_t field_id) const noexcept;

    // The device half of the joint thermo-physiology commits.
    JointDeviceResidency& joint_device() noexcept { return joint_device_; }
    const JointDeviceResidency& joint_device() const noexcept { return joint_device_; }

    // Read by the simulator: the launch record (over the state as it is
    // now, with the turbid observation view of its mode), and one
    // hit-group record per GPU mesh in mesh order.
    SceneData get_scene_data();
    // Merges of resident observation fields get_scene_data has made.
    uint64_t turbid_observation_merge_count() const noexcept { return turbid_observation_.merge_count(); }
    std::vector<HitGroupData> get_hitgroup_data() const;
    // Every material a registered Lambertian or diffuse-transmitter surface.
    bool uses_diffuse_optical_surface_profile() const noexcept;

private:
    cuda::ScopedDevice device_guard() const;
    void instances_added() noexcept override;
    void upload_mesh(std::size_t mesh_id);
    void build_gas(std::size_t mesh_id);
    void build_ias();
    // Tables both builds upload: materials and fields, emitter, media,
    // per-primitive tables, lookup tables and state.
    void upload_scene_tables();
    // The materials compiled again where they changed; a refusal (a block
    // past the spectral table, ...) changes nothing, so both builds compile
    // before they take anything down.
    void compile_materials();
    void upload_materials();
    void upload_field_tables();
    void upload_emitter();
    void upload_optical_turbid_media();
    void upload_primitive_tables();
    // A thermal or SIF-only mode set after the build reads the per-primitive
    // state as one set before it does: the launch makes the offsets and
    // lookup tables the build made for the mode when it has none.
    void sync_primitive_offsets();
    void build_instance_lookup_tables();
    // Every state buffer again from the host state usable at the scene's
    // current counts; the rest released.
    void upload_state_buffers();
    // After a state publication: the field tables and the state buffers.
    void state_changed();
    static EmitterData emitter_record(const EmitterSettings& emitter);

    OptiXContext& context_;
    bool built_ = false;
    // Meshes, instances or transforms changed since the structures were
    // last built or refitted: reusing them would read stale or missing
    // device geometry.
    bool geometry_changed_ = true;
    uint64_t geometry_build_revision_ = 0;
    bool populate_soa_ = false;
    bool primitive_tables_dirty_ = true;
    PlacedBounds bounds_;

    std::vector<GpuMesh> gpu_meshes_;
    OptixTraversableHandle ias_handle_ = 0;
    cuda::DeviceBuffer<uint8_t> ias_output_;
    cuda::DeviceBuffer<uint8_t> ias_update_;
    cuda::DeviceBuffer<OptixInstance> device_instances_;

    cuda::DeviceBuffer<MaterialData> device_materials_;
    cuda::DeviceBuffer<float> device_spectral_params_;
    bool spectral_uploaded_ = false;
    cuda::DeviceBuffer<FieldDescriptor> device_descriptors_;
    cuda::DeviceBuffer<CompiledOpticalProperty> device_optical_;
    cuda::DeviceBuffer<CompiledThermalProperty> device_thermal_;
    cuda::DeviceBuffer<Texture2DResource> device_texture_resources_;
    cuda::DeviceBuffer<float> device_texels_;
    cuda::DeviceBuffer<float> device_texture_wavelengths_;
    cuda::DeviceBuffer<uint8_t> device_texture_validity_;
    cuda::DeviceBuffer<StateFieldResource> device_state_resources_;
    cuda::DeviceBuffer<float> device_state_values_;
    cuda::DeviceBuffer<OpticalTurbidMediumData> device_media_;
    cuda::DeviceBuffer<int32_t> device_material_medium_ids_;
    cuda::DeviceBuffer<EmitterData> device_emitter_;
    int32_t uploaded_sun_offset_ = -1;  // of device_emitter_'s record
    cuda::DeviceBuffer<float> device_band_wavelengths_;

    std::vector<int32_t> primitive_offsets_;
    std::vector<float> primitive_areas_;
    std::vector<float3> primitive_normals_;
    cuda::DeviceBuffer<int32_t> device_primitive_offsets_;
    cuda::DeviceBuffer<int32_t> lookup_instance_mesh_ids_;
    cuda::DeviceBuffer<float> lookup_instance_transforms_;
    cuda::DeviceBuffer<uint64_t> lookup_mesh_vertices_;
    cuda::DeviceBuffer<uint64_t> lookup_mesh_texcoords_;
    cuda::DeviceBuffer<uint64_t> lookup_mesh_indices_;
    cuda::DeviceBuffer<uint32_t> lookup_mesh_triangle_counts_;
    cuda::DeviceBuffer<int32_t> lookup_mesh_material_ids_;
    uint32_t lookup_instance_count_ = 0;  // instances the last build's tables cover (0: none built)
    uint32_t lookup_max_mesh_triangles_ = 0;

    DeviceStateBuffers state_buffers_;
    uint32_t mirrored_state_changes_ = 0;
    JointDeviceResidency joint_device_;
    // Makes the device mirrors of the turbid commits (optix/turbid/).
    OptixTurbidResidency turbid_mirrors_;
    // The combined observation buffers of get_scene_data.
    TurbidObservationMerge turbid_observation_;  // the host state's change count the device state mirrors
};

}  // namespace tarn::optix
