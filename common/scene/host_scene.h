#pragma once
// What every scene manager keeps on the host, whatever traces its rays:
// meshes and their placed instances, materials and the tables compiled from
// them, the field registry, scene settings, the global primitive numbering,
// the per-primitive and per-instance state and its publication, the turbid
// stores and the last joint state. A backend's scene manager derives from it
// and adds its acceleration structures, device mirrors and queries. Messages
// that name the backend take the name given at construction ("Embree",
// "Vulkan"); where backends differ in when they check or rebind, the rules
// given at construction say which (common/scene/host_scene_rules.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/contract/field_program_requirements.h"
#include "common/execution/scene_use_guard.h"
#include "common/geometry/mesh_geometry.h"
#include "common/geometry/primitive_geometry.h"
#include "common/geometry/sensor_data.h"
#include "common/illumination/scene_settings.h"
#include "common/scene/host_instance.h"
#include "common/materials/field_records.h"
#include "common/materials/field_resource_registry.h"
#include "common/materials/material_compilation.h"
#include "common/materials/material_records.h"
#include "common/media/optical_turbid_media_table.h"
#include "common/process/joint_thermo_physiology_state.h"
#include "common/scene/host_scene_rules.h"
#include "common/scene/primitive_thermal_snapshot.h"
#include "common/state_fields/primitive_state.h"
#include "common/state_fields/process_state_field_adapter.h"
#include "common/turbid/turbid_commit_stages.h"
#include "common/turbid/turbid_domain_commit.h"
#include "common/turbid/turbid_field_commit.h"
#include "common/turbid/turbid_scene_residency.h"
#include "common/turbid/turbid_state_commit.h"
#include "common/validation/value_rules.h"

namespace tarn {

class HostScene {
public:
    int32_t num_instances() const noexcept { return static_cast<int32_t>(instances_.size()); }
    const std::vector<HostInstance>& instances() const noexcept { return instances_; }

    // Instances of added meshes; a refused addition leaves the scene unchanged.
    int32_t add_instance(int32_t mesh_id, const float* transform);
    int32_t add_instance(int32_t mesh_id, float x, float y, float z, float scale);
    // `argument` names the rows in a refusal ("xforms row 2 ...").
    int32_t add_instances_xform(int32_t mesh_id, const float* transforms, std::size_t count,
                                const char* argument = "xforms");

    // The global primitive numbering (instance order, then each mesh's
    // triangle order) and its per-primitive tables, built or not. Beyond
    // 32 bits (only under PrimitiveNumberingCheck::AtQuery) each but the
    // triangle counts throws std::overflow_error.
    int32_t n_primitives() const {
        if (primitive_count_ > kMaxPrimitives) throw_primitive_count_overflow();
        return static_cast<int32_t>(primitive_count_);
    }
    int32_t total_triangles() const noexcept { return static_cast<int32_t>(total_triangles_); }
    std::vector<int32_t> instance_primitive_offsets() const;
    std::vector<int32_t> instance_triangle_counts() const;
    std::vector<backend::PrimitiveGeometry> primitive_geometry() const;
    std::vector<float> primitive_areas() const;
    std::vector<int32_t> primitive_material_ids() const;

    // Per-primitive state. Every setter checks and publishes into copies and
    // installs them only when all steps succeeded, so a refused call leaves
    // the scene as it was; how a publication reaches the descriptor table
    // follows the scene's StateFieldRebinding.
    void set_primitive_temperatures(const std::vector<float>& temperatures);
    void clear_primitive_temperatures();
    void set_primitive_emissivities(const std::vector<float>& emissivities);
    void set_primitive_fluorescence_state_sided(const std::vector<float>& normal_face,
                                                const std::vector<float>& reverse_face, int32_t n_sif_bands,
                                                const std::vector<float>& apar, int32_t n_apar_bands,
                                                const std::vector<float>& absorption_partition,
                                                const std::vector<float>& fluorescence_yield, int32_t matrix_set_id);
    void set_primitive_sif_spectra_sided(const std::vector<float>& normal_face, const std::vector<float>& reverse_face,
                                         int32_t n_sif_bands);
    void set_primitive_sif_spectra(const std::vector<float>& spectra, int32_t n_sif_bands);
    void clear_primitive_sif_spectra();
    bool has_process_state_fields() const noexcept { return !process_state_fields_.registry().resources().empty(); }
    // Taken before a process changes primitive temperatures or emissivities,
    // and put back (without any step that can fail) when the process fails.
    PrimitiveThermalSnapshot snapshot_primitive_thermal_state() const;
    void restore_primitive_thermal_state(PrimitiveThermalSnapshot&& snapshot) noexcept;

    // Per-instance turbid thermal state and SIF spectra, one row per instance.
    void set_instance_turbid_thermal_state(const std::vector<float>& temperature_sunlit,
                                           const std::vector<float>& temperature_shaded,
                                           const std::vector<float>& sunlit_fraction,
                                           const std::vector<float>& emissivity);
    void clear_instance_turbid_thermal_state();
    void set_instance_sif_spectra(const std::vector<float>& spectra, int32_t n_sif_bands);
    void clear_instance_sif_spectra();
    // Per-instance SIF source fields on a grid of cells and orientation bins:
    // std::invalid_argument "<backend> instance SIF source fields: ..." for
    // non-positive dimensions, array lengths that do not match the scene's
    // instances, or values out of range; nothing changes on failure.
    void set_instance_sif_source_fields(const InstanceSifSourceFields& fields, int32_t n_sif_bands);
    void clear_instance_sif_source_fields() noexcept {
        state_.instance_sif_sources.clear();
        ++state_changes_;
    }
    // Counts the changes of the per-primitive and per-instance state and of
    // its publication, whichever call made them: a backend that mirrors the
    // state on a device mirrors it again when the count moved on.
    uint32_t state_changes() const noexcept { return state_changes_; }

    // Materials, textures and texture bindings; each change marks the field
    // tables for compilation.
    int32_t add_material(MaterialType type, int32_t offset, EnergyPolicy energy_policy, uint32_t surface_model_id);
    MaterialData& material(int32_t material_id);  // std::out_of_range for an unknown id
    int32_t add_texture2d(int32_t width, int32_t height, int32_t channels, const std::vector<float>& values,
                          const std::vector<float>& wavelengths, FieldMapping mapping, FieldFilter filter,
                          FieldWrap wrap, float outside_spectral_value, const std::array<float, 6>& world_to_texel,
                          int32_t mip_level_count, const std::vector<uint8_t>& validity);
    int32_t add_rgb_texture2d(int32_t width, int32_t height, const std::vector<float>& values, bool decode_srgb,
                              const std::vector<float>& model_scale, const std::vector<float>& model_data,
                              FieldMapping mapping, FieldFilter filter, FieldWrap wrap, float outside_spectral_value,
                              const std::array<float, 6>& world_to_texel, int32_t mip_level_count,
                              const std::vector<uint8_t>& validity);
    void bind_material_texture(int32_t material_id, int32_t quantity, int32_t resource_id, int32_t fallback_kind,
                               float fallback_value);

    // Optical turbid media.
    void set_optical_turbid_media(const std::vector<float>& leaf_area_density,
                                  const std::vector<int32_t>& leaf_angle_types, const std::vector<int32_t>& orientations,
                                  const std::vector<float>& leaf_characteristic_lengths,
                                  const std::vector<int32_t>& material_medium_ids) {
        media_.set(leaf_area_density, leaf_angle_types, orientations, leaf_characteristic_lengths,
                   material_medium_ids, materials_.size());
    }
    void set_homogeneous_medium(int32_t medium_id, int32_t spectral_offset, float temperature,
                                float extinction_majorant, float maximum_scattering) {
        media_.set_homogeneous(medium_id, spectral_offset, temperature, extinction_majorant, maximum_scattering);
    }
    const std::vector<OpticalTurbidMediumData>& optical_turbid_media() const noexcept { return media_.media(); }
    const std::vector<int32_t>& material_medium_ids() const noexcept { return media_.material_medium_ids(); }
    const OpticalTurbidMediumData& optical_turbid_medium(int32_t medium_id) const { return media_.medium(medium_id); }
    int32_t medium_of_material(int32_t material_id) const noexcept { return media_.medium_of_material(material_id); }

    // The materials a shortwave run reads in a scene built for emission,
    // compiled for shortwave on the side: the scene's own optical rows are
    // empty then, and the closures would read not-a-number optics from them.
    // None where the scene's own tables serve (a longwave run, or a scene not
    // in thermal mode). The scene is left as it is.
    std::optional<CompiledSceneFields> shortwave_fields_for(bool thermal_run) const {
        if (thermal_run || !modes_.thermal()) return std::nullopt;
        return compile_scene_fields(material_inputs(false));
    }
    // What a run reads of the materials' optics, for the runs whose result
    // would be not-a-number in a band where a closure they read is invalid
    // (the images, photon maps and LiDAR see a black surface there and
    // check nothing): the multiband energy balance reads the registered
    // lambertian and diffuse-transmitter surfaces of placed meshes, the leaf
    // transport every leaf (shortwave) and every surface of a placed mesh
    // (shortwave, and in longwave where the sun shines, for its path).
    // Surfaces are the meshes bounding no medium; a material no placed mesh
    // or medium reads is never checked.
    struct OpticsReads {
        const char* reader = "";  // names the run in a refusal
        int32_t bands = 0;        // bands 0 to bands - 1
        bool registered_diffuse_surfaces = false;
        bool leaves = false;
        bool surfaces = false;                  // in every band, or
        const float* sunlit_surfaces = nullptr;  // in the bands of positive irradiance (of these values)
        int64_t sunlit_values = 0;
    };
    static OpticsReads multiband_energy_balance_reads(int32_t bands) {
        OpticsReads r;
        r.reader = "the multiband energy balance";
        r.bands = bands;
        r.registered_diffuse_surfaces = true;
        return r;
    }
    // In longwave the leaves and surfaces emit by their emissivities; only
    // the sun's path (in the bands where the `values` of `sun_irradiance` are
    // positive) reads the surfaces it crosses.
    static OpticsReads leaf_transport_reads(int32_t bands, bool longwave, const float* sun_irradiance,
                                            int64_t values) {
        OpticsReads r;
        r.reader = "the turbid leaf transport";
        r.bands = bands;
        r.leaves = !longwave;
        r.surfaces = !longwave;
        if (longwave && sun_irradiance != nullptr) {
            r.sunlit_surfaces = sun_irradiance;
            r.sunlit_values = values;
        }
        return r;
    }
    // Throws std::invalid_argument for the first material read whose
    // constant optics break the rules of its diffuse closure in a band read
    // (each in [0, 1] and their sum at most 1; finite and >= 0 under the
    // rescaling policy, naming that policy), whose compiled row has no
    // optics, or, where every surface is read, for a placed mesh that names
    // no material of the scene. Values change with the spectral table after
    // a build, so the runs check before they start, on every backend.
    void check_material_optics(const OpticsReads& reads) const;
    // The same rule for materials compiled on the side.
    void check_material_optics(const OpticsReads& reads, const CompiledSceneFields& fields) const;
    // The runs whose light the materials reflect by their reflectances
    // (forward and flux photons, LiDAR pulses) have none to read in thermal
    // mode, whose materials hold emissivities: std::invalid_argument naming
    // `run` ("forward photons") and the way out, before any work.
    void require_optical_mode(const char* run) const;
    // What a run reads of the spectral table: the materials and media alone,
    // also the scene's selected sky (a run whose call gives a sun but no
    // sky), or also the scene's sun and skies.
    enum class SpectralReads { materials_and_media, materials_media_and_sky, everything };
    // The rule every simulation and process applies before any work: the
    // scene as built reads its spectral table within the table and band
    // count it has now (both may change after the build). Every material
    // constant the last compile made for a material a placed mesh or a medium
    // reads lies in the table and holds the current band count, and so do
    // the blocks of the homogeneous media and, for
    // `materials_media_and_sky`, of the selected skies, for `everything`
    // of the skies and the sun. Throws
    // std::out_of_range naming the first read that does not fit ("... reads
    // past the spectral parameter table of <n> values").
    void check_spectral_reads(SpectralReads reads) const;
    // What a run reads of the scene's light in the spectral table: the sun
    // and the selected sky (the images and the photon runs), or the sky
    // alone (a run lit by a request that gives no sky of its own).
    enum class LightReads { sun_and_sky, sky };
    // The rule every run applies, before any work, to the light it reads
    // from the table in bands 0 to `bands` - 1 (the entries that lie in the
    // table): the sun's irradiance and a uniform sky's radiance, which the
    // runs read as stored, are finite and not negative, since a negative one
    // would be negative light. A directional or Hosek-Wilkie sky gives no
    // negative radiance (a negative interpolation or zenith radiance gives
    // none), so its block is not examined, nor a uniform sky it overrides.
    // `sun_offset` is the sun's offset as the run reads it (a backend may
    // read its last build's). std::invalid_argument "sun irradiance in the
    // spectral table must be finite and >= 0 (entry <band> is <value>)", or
    // "uniform sky radiance in the spectral table ...".
    void check_scene_light(LightReads reads, int32_t bands, int32_t sun_offset) const;
    void check_scene_light(LightReads reads, int32_t bands) const {
        check_scene_light(reads, bands, emitter_.spectral_offset);
    }
    // What a run reads of the scene's temperatures to emit from them.
    enum class EmissionReads {
        // The thermal image: the temperatures of the thermal closures of the
        // materials read (constants and one-channel textures with their
        // fallbacks), the published temperatures of the primitives whose
        // material has a thermal closure, and the turbid thermal state of the
        // instances whose mesh bounds a medium.
        thermal_image,
        // The longwave energy balance: the published temperatures, else the
        // temperature (scalar_params[2]) of each placed mesh's material.
        longwave_balance,
    };
    // The rule every run that emits from the scene's temperatures applies
    // before any work: none of them is hotter than the hottest that emits
    // (validation/emitting_temperatures.h); std::invalid_argument naming the
    // first such temperature, its element and its value.
    void check_emitting_temperatures(EmissionReads reads) const;
    // The same rule on what the leaf transport's surfaces read: the
    // published temperatures of the primitives of the instances flagged in
    // `instances` (one flag per instance; an instance past the flags is read).
    void check_published_temperatures(const std::vector<char>& instances) const;
    // One flag per material: whether the mesh of a placed instance (of any
    // mesh, while none is placed) names it or it gives a medium its leaves
    // (the medium's material). Nothing reads the others.
    std::vector<char> materials_in_use() const;

    // Scene settings and tables as the renderers and passes read them.
    bool has_meshes() const noexcept { return !meshes_.empty(); }
    int32_t num_bands() const noexcept { return num_bands_; }
    const backend::SensorData& sensor() const noexcept { return sensor_; }
    bool terrain_following() const noexcept { return terrain_following_; }
    const SkySelection& sky() const noexcept { return sky_; }
    const EmitterSettings& emitter() const noexcept { return emitter_; }
    const RepetitionSettings& repetition() const noexcept { return repetition_; }
    const EmissionModes& emission_modes() const noexcept { return modes_; }
    const std::vector<float>& spectral_params() const noexcept { return spectral_params_; }
    const std::vector<float>& band_wavelengths() const noexcept { return band_wavelengths_; }
    const std::vector<MaterialData>& materials() const noexcept { return materials_; }
    const std::vector<FieldDescriptor>& field_descriptors() const noexcept { return descriptors_; }
    const std::vector<CompiledOpticalProperty>& compiled_optical() const noexcept { return compiled_optical_; }
    const ProcessStateFieldBindings& process_state_bindings() const noexcept { return process_state_bindings_; }
    const FieldResourceRegistry& field_resources() const noexcept { return field_resources_; }
    const ProcessStateFieldAdapter& process_state_fields() const noexcept { return process_state_fields_; }
    const PrimitiveState& primitive_state() const noexcept { return state_; }
    float measurement_plane_height() const noexcept { return measurement_plane_height_; }
    const std::optional<backend::FieldProgramRequirements>& field_program_requirements() const noexcept {
        return field_program_requirements_;
    }
    // Requirements are set and their profile is "constant": registered
    // surfaces then read their direct parameters, on every backend.
    bool constant_field_profile() const noexcept {
        return field_program_requirements_.has_value() &&
               field_program_requirements_->profile == backend::FieldProgramProfile::constant;
    }
    void set_measurement_plane(float height) {
        backend::require_world_coordinates("measurement plane height", &height, 1);
        measurement_plane_height_ = height;
    }

    // Turbid stores, catalog and counters. Renderers only read them; the
    // turbid units build a complete new store and install it whole.
    const backend::TurbidDomainStorage& turbid_domains() const noexcept { return turbid_.domains; }
    const backend::TurbidFieldStorage& turbid_fields() const noexcept { return turbid_.fields; }
    void install_turbid_domains(backend::TurbidDomainStorage&& store) { turbid_.domains = std::move(store); }
    const backend::TurbidSceneResidency& turbid_residency() const noexcept { return turbid_; }
    // Downloads of state values count here; commits keep the other counters.
    backend::TurbidStateResidencyCounters& turbid_state_counters() noexcept { return turbid_.state_counters; }
    // Installs a working copy of the state store (see commit_turbid_states).
    void commit_turbid_states(backend::TurbidStateStorage&& next) { backend::commit_turbid_states(turbid_, std::move(next)); }
    // The same with the buffers a stage computed the new state into on the device.
    void commit_turbid_states(backend::TurbidStateStorage&& next, backend::TurbidStagedDeviceState&& device) {
        backend::commit_turbid_states(turbid_, std::move(next), std::move(device));
    }
    // Installs a working copy of the field store (see commit_turbid_fields).
    void commit_turbid_fields(backend::TurbidFieldStorage&& next) {
        backend::commit_turbid_fields(turbid_, std::move(next), instances_.size());
    }
    // Installs a working copy of the domain store that names each of its
    // domains once in `domain_ids` (see commit_turbid_domains).
    void commit_turbid_domains(backend::TurbidDomainStorage&& next, const std::vector<uint64_t>& domain_ids) {
        backend::commit_turbid_domains(turbid_, std::move(next), domain_ids);
    }
    backend::TurbidResidencyDiagnostics turbid_residency_diagnostics() const {
        return backend::turbid_residency_diagnostics(turbid_);
    }
    // Arms a one-shot failure of the next turbid commit that reaches `stage`
    // ("" disarms); a name no checkpoint passes is refused (invalid_argument).
    void set_turbid_commit_failure(std::string stage) {
        backend::require_turbid_commit_stage(stage);
        turbid_.armed_commit_failure = std::move(stage);
    }
    void fail_turbid_commit_if(const char* stage) { turbid_.fail_commit_if(stage); }
    // Test hook: appends every turbid commit checkpoint reached to `stages` (null: none).
    void record_turbid_commit_stages(std::vector<std::string>* stages) noexcept { turbid_.announced_stages = stages; }

    // The last committed joint thermo-physiology state.
    const backend::JointThermoPhysiologyState& joint_state() const noexcept { return joint_state_; }
    // Installs a staged joint result (common/process/joint/
    // joint_thermo_physiology_commit.cpp): every step that can fail runs on
    // copies (the turbid catalog, change count and pruned fields when
    // has_turbid, the process state adapter with the joint primitive
    // temperatures, the descriptor table when rebinding at once, the
    // "derived_prune_stage" and "joint_before_publish" checkpoints); then
    // moves and swaps that cannot fail. A failure leaves the scene as it
    // was. The arguments end up holding the replaced sources. `devices`: the
    // arrays a backend's device assembled new turbid states into, which
    // their entries take as they are (released by a failure).
    void commit_joint_thermo_physiology(backend::JointThermoPhysiologyState&& state,
                                        backend::JointThermalSourcePublication&& publication,
                                        backend::TurbidStateStorage&& storage, bool has_turbid,
                                        std::vector<backend::TurbidStagedDeviceState>&& devices = {});
    // A one-shot corruption of the next joint result, for its validation
    // tests: 0 none, k + 1 fault k.
    uint8_t& pending_joint_validation_fault() noexcept { return pending_joint_validation_fault_; }
    // The armed corruption, disarmed: every run that stages spends it.
    uint8_t take_joint_validation_fault() noexcept {
        return std::exchange(pending_joint_validation_fault_, uint8_t{0});
    }

    // Readers (simulations, queries) and changes of this scene; the bindings
    // take it for every call. Mutable: reading a const scene still counts.
    backend::SceneUseGuard& use_guard() const noexcept { return use_guard_; }

protected:
    HostScene(const char* backend_name, HostSceneRules rules)
        : backend_name_(backend_name), rules_(rules), turbid_(backend_name) {}
    virtual ~HostScene() = default;

    // Called once by every instance addition that succeeded.
    virtual void instances_added() noexcept {}
    // One instance of every mesh with the identity transform, counted in the
    // primitive numbering like any other instance (for a build of a scene
    // that has none).
    void add_identity_instance_per_mesh();

    // The checks of add_mesh: the mesh itself, then the 32-bit triangle
    // numbering over the scene's meshes.
    void check_new_mesh(const backend::MeshGeometry& mesh) const;
    // Appends a checked mesh with its bounds; returns its id.
    int32_t append_mesh(backend::MeshGeometry&& mesh);
    // The checks of an instance's mesh and placement, before it is added or moved.
    void check_instance_mesh(int32_t mesh_id) const;
    // A usable transform that keeps the placed mesh's box inside world bounds.
    void check_placement(int32_t mesh_id, const float* transform, const std::string& name) const;
    // The checks of add_instance (mesh, transform, placement) and of
    // add_instances_xform (mesh, transforms, each row's placement), in order.
    void check_new_instance(int32_t mesh_id, const float* transform) const;
    void check_new_instances(int32_t mesh_id, const float* transforms, std::size_t count,
                             const char* argument) const;
    // The 12 row-order values at `m`.
    static backend::Affine3x4 transform_from(const float* m);

    // A publication of per-primitive state, staged: the adapter changed on a
    // copy, the revision it publishes under and, when rebinding at once, the
    // descriptor table rebound to it.
    struct StagedStateFields {
        ProcessStateFieldAdapter adapter;
        uint64_t revision = 0;
        std::vector<FieldDescriptor> descriptors;
        ProcessStateFieldBindings bindings{};
    };
    enum class StateChange { Publish, Clear };
    // A copy of the adapter to publish into, and the revision a `change`
    // publishes under.
    StagedStateFields stage_state_fields(StateChange change) const;
    // Rebinds the staged descriptors when the scene rebinds at once; the
    // step of a publication that can fail. `step` names the publication in
    // an invariant failure ("process", "joint").
    void bind_state_fields(StagedStateFields& staged, const char* step) const;
    // Installs a bound publication; nothing here can fail.
    void install_state_fields(StagedStateFields& staged) noexcept;
    // Both, for a setter.
    void commit_state_fields(StagedStateFields& staged) {
        bind_state_fields(staged, "process");
        install_state_fields(staged);
    }

    // The materials and settings the field tables are compiled from.
    SceneMaterialInputs material_inputs(bool thermal) const;
    // Swaps in tables compiled on the side; nothing here can fail.
    void install_compiled_fields(CompiledSceneFields&& fields) noexcept;
    // Materials, fields, media and settings back to an empty scene's, for a
    // scene that is set up again over the same geometry.
    void clear_scene_settings();
    // Overwrites values of the spectral table from `offset` on: a range
    // outside the table is std::out_of_range "<backend> spectral update is
    // outside the buffer" (no values at its end write nothing), a value that
    // is not finite std::invalid_argument; nothing changes on failure.
    void write_spectral_params(int32_t offset, const std::vector<float>& values);
    // The box of every instance's placed mesh box (its eight transformed
    // corners); zero without instances.
    struct PlacedBounds {
        float3 min{}, max{};
    };
    PlacedBounds placed_bounds() const;

    const char* backend_name_;
    HostSceneRules rules_;
    std::vector<backend::MeshGeometry> meshes_;
    std::vector<backend::MeshBounds> mesh_bounds_;  // one per mesh, so placements need no vertex rescans
    std::vector<HostInstance> instances_;
    int64_t primitive_count_ = 0;  // over instances
    int64_t total_triangles_ = 0;  // over meshes, kept within 32 bits by add_mesh

    std::vector<MaterialData> materials_;
    std::vector<EnergyPolicy> energy_policies_;
    std::vector<float> spectral_params_;
    std::vector<FieldDescriptor> descriptors_;
    std::vector<CompiledOpticalProperty> compiled_optical_;
    std::vector<CompiledThermalProperty> compiled_thermal_;
    FieldResourceRegistry field_resources_;
    ProcessStateFieldAdapter process_state_fields_;
    ProcessStateFieldBindings process_state_bindings_{-1, -1, -1, -1, -1, -1};
    uint64_t descriptor_base_ = 0;  // descriptors compiled before the state fields
    bool fields_dirty_ = true;      // materials or fields changed since the tables were compiled
    uint64_t compiled_revision_ = 0;  // the state revision the tables were last compiled at (AtNextCompile)
    std::optional<backend::FieldProgramRequirements> field_program_requirements_;
    OpticalTurbidMediaTable media_;
    EmitterSettings emitter_;
    backend::SensorData sensor_;
    PrimitiveState state_;  // its process_state_revision counts the state-field publications
    std::vector<float> band_wavelengths_;
    int32_t num_bands_ = 1;
    SkySelection sky_;
    EmissionModes modes_;
    RepetitionSettings repetition_;
    bool terrain_following_ = false;
    float measurement_plane_height_ = 0.0f;
    backend::TurbidSceneResidency turbid_;
    backend::JointThermoPhysiologyState joint_state_;
    uint8_t pending_joint_validation_fault_ = 0;
    // See state_changes(); beside the byte above, where the class had room,
    // so the count adds nothing to the scene's size.
    uint32_t state_changes_ = 0;
    mutable backend::SceneUseGuard use_guard_;

private:
    static constexpr int64_t kMaxPrimitives = 2147483647;
    void check_optics_of(const OpticsReads& reads, const std::vector<MaterialData>& materials,
                         const std::vector<FieldDescriptor>& descriptors,
                         const std::vector<CompiledOpticalProperty>& optical) const;
    [[noreturn]] void throw_primitive_count_overflow() const;
    // Refuses `count` instances of the mesh that would carry the primitive
    // or instance numbering past 32 bits.
    void reserve_primitives(int32_t mesh_id, std::size_t count) const;
    // Appends checked instances and counts their primitives; returns the
    // first one's id.
    int32_t append_instances(int32_t mesh_id, const float* transforms, std::size_t count);
};

}  // namespace tarn
