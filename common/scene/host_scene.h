#pragma once
// What every scene manager keeps on the host, whatever traces its rays:
// meshes and their placed instances, materials and the tables compiled from
// them, the field registry, scene settings and the per-primitive and
// per-instance state. A backend's scene manager derives from it and adds its
// acceleration structures, device mirrors and queries. Messages that name the
// backend take the name given at construction ("Embree", "Vulkan").

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/contract/field_program_requirements.h"
#include "common/execution/scene_use_guard.h"
#include "common/geometry/mesh_geometry.h"
#include "common/geometry/sensor_data.h"
#include "common/illumination/scene_settings.h"
#include "common/scene/host_instance.h"
#include "common/materials/field_records.h"
#include "common/materials/field_resource_registry.h"
#include "common/materials/material_compilation.h"
#include "common/materials/material_records.h"
#include "common/media/optical_turbid_media_table.h"
#include "common/state_fields/primitive_state.h"
#include "common/state_fields/process_state_field_adapter.h"
#include "common/validation/value_rules.h"

namespace tarn {

class HostScene {
public:
    explicit HostScene(const char* backend_name) : backend_name_(backend_name) {}

    int32_t num_instances() const noexcept { return static_cast<int32_t>(instances_.size()); }
    const std::vector<HostInstance>& instances() const noexcept { return instances_; }

    // Per-instance turbid thermal state and SIF spectra, one row per instance.
    void set_instance_turbid_thermal_state(const std::vector<float>& temperature_sunlit,
                                           const std::vector<float>& temperature_shaded,
                                           const std::vector<float>& sunlit_fraction,
                                           const std::vector<float>& emissivity);
    void clear_instance_turbid_thermal_state();
    void set_instance_sif_spectra(const std::vector<float>& spectra, int32_t n_sif_bands);
    void clear_instance_sif_spectra();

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
    const PrimitiveState& primitive_state() const noexcept { return state_; }
    float measurement_plane_height() const noexcept { return measurement_plane_height_; }
    const std::optional<backend::FieldProgramRequirements>& field_program_requirements() const noexcept {
        return field_program_requirements_;
    }
    void set_measurement_plane(float height) {
        backend::require_world_coordinates("measurement plane height", &height, 1);
        measurement_plane_height_ = height;
    }

    // Readers (simulations, queries) and changes of this scene; the bindings
    // take it for every call. Mutable: reading a const scene still counts.
    backend::SceneUseGuard& use_guard() const noexcept { return use_guard_; }

protected:
    ~HostScene() = default;

    // The checks of add_mesh: the mesh itself, then the 32-bit triangle
    // numbering over the `scene_triangles` the scene already has.
    void check_new_mesh(const backend::MeshGeometry& mesh, int64_t scene_triangles) const;
    // Appends a checked mesh with its bounds; returns its id.
    int32_t append_mesh(backend::MeshGeometry&& mesh);
    // The checks of an instance's mesh and placement, before it is added or moved.
    void check_instance_mesh(int32_t mesh_id) const;
    // A usable transform that keeps the placed mesh's box inside world bounds.
    void check_placement(int32_t mesh_id, const float* transform, const std::string& name) const;
    // The checks of add_instance (mesh, transform, placement) and of
    // add_instances_xform (mesh, transforms, each row's placement), in order.
    void check_new_instance(int32_t mesh_id, const float* transform) const;
    void check_new_instances(int32_t mesh_id, const float* transforms, std::size_t count) const;
    // Appends checked instances; returns the first one's id.
    int32_t append_instance(int32_t mesh_id, const float* transform);
    int32_t append_instances(int32_t mesh_id, const float* transforms, std::size_t count);
    // The 12 row-order values at `m`.
    static backend::Affine3x4 transform_from(const float* m);

    // The materials and settings the field tables are compiled from.
    SceneMaterialInputs material_inputs(bool thermal) const;
    // Swaps in tables compiled on the side; nothing here can fail.
    void install_compiled_fields(CompiledSceneFields&& fields) noexcept;
    // Materials, fields, media and settings back to an empty scene's, for a
    // scene that is set up again over the same geometry.
    void clear_scene_settings();

    const char* backend_name_;
    std::vector<backend::MeshGeometry> meshes_;
    std::vector<backend::MeshBounds> mesh_bounds_;  // one per mesh, so placements need no vertex rescans
    std::vector<HostInstance> instances_;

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
    mutable backend::SceneUseGuard use_guard_;
};

}  // namespace tarn
