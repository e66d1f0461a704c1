// The launch record of an OptiX scene and the hit-group data of its meshes.
#include <algorithm>
#include <cstring>

#include "optix/scene/device_upload.h"
#include "optix/scene/scene_manager.h"

namespace tarn::optix {

// Gives one record per mesh in the order of gpu_meshes_. The records hold plain addresses and own
// nothing, so they are valid only while the mesh buffers keep their allocations; a buffer with
// null data gives address 0.
std::vector<HitGroupData> SceneManager::get_hitgroup_data() const {
    std::vector<HitGroupData> records;
    records.reserve(gpu_meshes_.size());
    for (const GpuMesh& mesh : gpu_meshes_) {
        HitGroupData r;
        r.vertices = device_address(mesh.vertices);
        r.normals = device_address(mesh.normals);
        r.texcoords = device_address(mesh.texcoords);
        r.indices = device_address(mesh.indices);
        r.material_id = mesh.material_id;
        records.push_back(r);
    }
    return records;
}

// Returns a record of borrowed device addresses with their counts. A setter that uploads state
// replaces the buffers behind some of them, so a record taken earlier must be fetched again after
// such a call.
SceneData SceneManager::get_scene_data() {
    // Both syncs come before the first address is read; a buffer they replaced later would leave
    // its old address in the record.
    sync_state();
    sync_primitive_offsets();
    SceneData d;
    // Zeroes padding as well as fields, so equal scenes do not differ in stray bytes. Fields set
    // only under a condition below, such as the bin counts of the source fields, rely on this for
    // their 0.
    std::memset(static_cast<void*>(&d), 0, sizeof(d));
    d.traversable = ias_handle_;
    d.materials = device_address(device_materials_);
    d.material_count = static_cast<uint32_t>(device_materials_.size());
    d.spectral_params = device_address(device_spectral_params_);
    d.spectral_param_count = static_cast<int32_t>(device_spectral_params_.size());
    d.field_descriptors = device_address(device_descriptors_);
    d.field_descriptor_count = static_cast<uint32_t>(device_descriptors_.size());
    d.optical_properties = device_address(device_optical_);
    d.optical_property_count = static_cast<uint32_t>(device_optical_.size());
    d.thermal_properties = device_address(device_thermal_);
    d.thermal_property_count = static_cast<uint32_t>(device_thermal_.size());
    d.texture_resources = device_address(device_texture_resources_);
    d.texture_resource_count = static_cast<uint32_t>(device_texture_resources_.size());
    d.texture_values = device_address(device_texels_);
    d.texture_value_count = static_cast<uint32_t>(device_texels_.size());
    d.texture_wavelengths = device_address(device_texture_wavelengths_);
    d.texture_wavelength_count = static_cast<uint32_t>(device_texture_wavelengths_.size());
    d.texture_validity = device_address(device_texture_validity_);
    d.texture_validity_count = static_cast<uint32_t>(device_texture_validity_.size());
    d.state_resources = device_address(device_state_resources_);
    d.state_resource_count = static_cast<uint32_t>(device_state_resources_.size());
    d.state_values = device_address(device_state_values_);
    d.state_value_count = static_cast<uint32_t>(device_state_values_.size());
    // std::copy checks no bounds, so the array in the record must have room for every binding the
    // scene keeps.
    std::copy(process_state_bindings_.begin(), process_state_bindings_.end(), d.process_state_bindings);
    d.fluorescence_matrix_set_id = state_.fluorescence_matrix_set_id;
    d.sided_sif_preassembled = state_.sif_sources_preassembled ? 1 : 0;
    d.emitter = device_address(device_emitter_);
    d.emitter_count = static_cast<uint32_t>(num_emitters());
    d.sensor = sensor_;
    d.band_count = num_bands_;
    d.constant_field_profile = constant_field_profile() ? 1 : 0;
    // A tiled scene spans its tile; any other, however its count is set,
    // its bounding box (a tile of no size would lose every photon).
    if (repetition_.tiled()) {
        // Only x and y come from the tile, which starts at the origin; the height stays that of
        // the bounding box. A tile of 10 by 20 over bounds from z = 0 to 3 gives the corners (0,
        // 0, 0) and (10, 20, 3).
        const float lo[3] = {0.0f, 0.0f, bounds_.min.z};
        const float hi[3] = {repetition_.scene_x_size, repetition_.scene_y_size, bounds_.max.z};
        std::copy(lo, lo + 3, d.scene_min);
        std::copy(hi, hi + 3, d.scene_max);
    } else {
        const float lo[3] = {bounds_.min.x, bounds_.min.y, bounds_.min.z};
        const float hi[3] = {bounds_.max.x, bounds_.max.y, bounds_.max.z};
        std::copy(lo, lo + 3, d.scene_min);
        std::copy(hi, hi + 3, d.scene_max);
    }
    d.sky_spectral_offset = sky_.uniform_offset;
    d.analytic_sky_spectral_offset = sky_.hosek_wilkie_offset;
    d.sun_direction[0] = sky_.sun_direction.x;
    d.sun_direction[1] = sky_.sun_direction.y;
    d.sun_direction[2] = sky_.sun_direction.z;
    d.directional_sky_spectral_offset = sky_.directional_offset;
    d.repetitions = repetition_.num_repetitions;
    d.scene_size_x = repetition_.scene_x_size;
    d.scene_size_y = repetition_.scene_y_size;
    d.mesh_material_ids = device_address(lookup_mesh_material_ids_);
    // Equals the number of records get_hitgroup_data returns, as both go by gpu_meshes_.
    d.mesh_count = static_cast<uint32_t>(gpu_meshes_.size());
    d.observation_mode = static_cast<uint8_t>(modes_.mode());
    d.thermal_mode = modes_.thermal() ? 1 : 0;
    d.band_wavelengths = device_address(device_band_wavelengths_);
    d.band_wavelength_count = static_cast<uint32_t>(device_band_wavelengths_.size());
    d.terrain_following = terrain_following_ ? 1 : 0;
    d.measurement_plane_height = measurement_plane_height_;
    // The current count: offsets of an earlier build may predate added instances.
    d.primitive_count = static_cast<uint32_t>(n_primitives());
    d.primitive_temperatures = device_address(state_buffers_.temperatures);
    // Taken from the buffer and possibly smaller than primitive_count: with 100 primitives and 80
    // uploaded temperatures, primitive 85 has none, and a program must compare with this count
    // before it reads.
    d.primitive_temperature_count = static_cast<uint32_t>(state_buffers_.temperatures.size());
    d.instance_primitive_offsets = device_address(device_primitive_offsets_);
    d.primitive_emissivities = device_address(state_buffers_.emissivities);
    d.primitive_emissivity_count = static_cast<uint32_t>(state_buffers_.emissivities.size());
    // These four have no count of their own in the record. They are uploaded only for state that
    // fits the instance count at that time, so each address is either 0 or stands for one value
    // per instance.
    d.instance_sunlit_temperatures = device_address(state_buffers_.instance_sunlit_temperatures);
    d.instance_shaded_temperatures = device_address(state_buffers_.instance_shaded_temperatures);
    d.instance_sunlit_fractions = device_address(state_buffers_.instance_sunlit_fractions);
    d.instance_emissivities = device_address(state_buffers_.instance_emissivities);
    d.primitive_sif_spectra = device_address(state_buffers_.sif_spectra);
    d.instance_sif_spectra = device_address(state_buffers_.instance_sif_spectra);
    d.sif_spatial = device_address(state_buffers_.sif_spatial);
    d.sif_orientation = device_address(state_buffers_.sif_orientation);
    d.sif_joint = device_address(state_buffers_.sif_joint);
    d.sif_direct_joint = device_address(state_buffers_.sif_direct_joint);
    d.sif_bounds_min = device_address(state_buffers_.sif_bounds_min);
    d.sif_bounds_max = device_address(state_buffers_.sif_bounds_max);
    d.sif_grid_dims = device_address(state_buffers_.sif_grid_dims);
    // Goes by the device buffer and not by the host fields: fields that do not fit the current
    // instance count are skipped by the upload, and their layout numbers would then describe data
    // that is not on the device. The numbers stay 0 in that case.
    if (state_buffers_.sif_spatial.data() != nullptr) {
        const InstanceSifSourceFields& f = state_.instance_sif_sources;
        d.sif_spatial_cell_stride = static_cast<uint32_t>(f.spatial_cell_stride);
        d.sif_theta_bins = static_cast<uint32_t>(f.orientation_theta_bins);
        d.sif_phi_bins = static_cast<uint32_t>(f.orientation_phi_bins);
        d.sif_source_band_count = static_cast<uint32_t>(f.band_count);
    }
    // The clamp comes before the cast, since a negative count would turn into a huge unsigned one:
    // -1 would become 4,294,967,295.
    d.sif_band_count = static_cast<uint32_t>(std::max(state_.n_sif_bands, 0));
    // Unlike sif_band_count, this one depends on the buffer, so a band count without uploaded
    // instance spectra reads as 0.
    if (state_buffers_.instance_sif_spectra.data() != nullptr)
        d.instance_sif_band_count = static_cast<uint32_t>(std::max(state_.instance_sif_band_count, 0));
    d.sif_only = modes_.sif_only() ? 1 : 0;
    d.instance_mesh_ids = device_address(lookup_instance_mesh_ids_);
    d.instance_transforms = device_address(lookup_instance_transforms_);
    d.mesh_triangle_counts = device_address(lookup_mesh_triangle_counts_);
    // Count and maximum come from the lookup members, like the addresses around them, not from
    // instances_ as it stands now.
    d.instance_count = lookup_instance_count_;
    d.max_mesh_triangles = lookup_max_mesh_triangles_;
    d.mesh_vertex_buffers = device_address(lookup_mesh_vertices_);
    d.mesh_texcoord_buffers = device_address(lookup_mesh_texcoords_);
    d.mesh_index_buffers = device_address(lookup_mesh_indices_);
    d.optical_turbid_media = device_address(device_media_);
    d.optical_turbid_medium_count = static_cast<uint32_t>(device_media_.size());
    d.material_medium_ids = device_address(device_material_medium_ids_);
    d.material_medium_id_count = static_cast<uint32_t>(device_material_medium_ids_.size());
    // The view is made last and takes d.observation_mode, which must be set by then. If it throws,
    // the caller gets no record, and the release keeps a half-built observation from being used
    // again.
    try {
        d.observation =
            turbid_observation_.view(d.observation_mode, turbid_, instances_.size(), geometry_build_revision_);
    } catch (...) {
        turbid_observation_.release();  // rebuilt by the next call
        throw;
    }
    return d;
}

}  // namespace tarn::optix
