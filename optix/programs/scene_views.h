/*
 * Rebuilds views of one SceneData record that point into its tables and leave the table contents
 * where they are. Each table address becomes a typed pointer and travels with an entry count, in
 * most cases the record's own, narrowed to the type the view holds. The closure view and the
 * turbid tables are returned by value, but the tables they point to must stay in place as long as
 * a view is in use. The medium lookup and the box extent read the record directly, and the turbid
 * tables take their extent from the latter.
 */
#pragma once
// The scene record's tables as the shared code reads them, for every device
// program: a table at its device address, the closure tables as the CPU
// scene's closure view holds them, and the turbid walk's tables.

#include <cstddef>
#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/device/host_device.h"
#include "common/media/optical_turbid_medium_data.h"
#include "common/scene/table_entry.h"
#include "common/transport/turbid_scene_tables.h"
#include "optix/scene/scene_records.h"

namespace tarn::optix::programs {

// The address carries no type, so the caller must name the element type the table was written
// with. Address 0 comes out as a null pointer, which the functions below test to tell that a table
// is absent.
template <class T>
TARN_HOST_DEVICE inline const T* scene_table(std::uint64_t address) {
    return reinterpret_cast<const T*>(address);
}

// The closure tables of the scene record, as the CPU scene's closure view
// holds them.
TARN_HOST_DEVICE inline ClosureSceneView scene_closure_view(const SceneData& s) {
    ClosureSceneView v;
    // A reference into v, so filling f fills the returned view.
    FieldTableView& f = v.fields;
    f.descriptors = scene_table<FieldDescriptor>(s.field_descriptors);
    f.descriptor_count = static_cast<std::int32_t>(s.field_descriptor_count);
    f.constants = scene_table<float>(s.spectral_params);
    f.constant_count = s.spectral_param_count;
    f.textures = scene_table<Texture2DResource>(s.texture_resources);
    f.texture_count = static_cast<std::int32_t>(s.texture_resource_count);
    f.texels = scene_table<float>(s.texture_values);
    f.texel_count = static_cast<std::int32_t>(s.texture_value_count);
    f.wavelengths = scene_table<float>(s.texture_wavelengths);
    f.wavelength_count = static_cast<std::int32_t>(s.texture_wavelength_count);
    f.validity = scene_table<std::uint8_t>(s.texture_validity);
    f.validity_count = static_cast<std::int32_t>(s.texture_validity_count);
    f.state_resources = scene_table<StateFieldResource>(s.state_resources);
    f.state_resource_count = static_cast<std::int32_t>(s.state_resource_count);
    f.state_values = scene_table<float>(s.state_values);
    f.state_value_count = static_cast<std::int32_t>(s.state_value_count);
    v.materials = scene_table<MaterialData>(s.materials);
    v.material_count = static_cast<std::int32_t>(s.material_count);
    v.optical = scene_table<CompiledOpticalProperty>(s.optical_properties);
    v.optical_count = static_cast<std::int32_t>(s.optical_property_count);
    v.thermal = scene_table<CompiledThermalProperty>(s.thermal_properties);
    v.thermal_count = static_cast<std::int32_t>(s.thermal_property_count);
    v.band_count = s.band_count;
    v.constant_profile = s.constant_field_profile != 0;
    v.band_wavelengths = scene_table<float>(s.band_wavelengths);
    // The count is dropped to 0 when the table has no address, so a loop over it never reads
    // through null.
    v.band_wavelength_count = s.band_wavelengths != 0 ? static_cast<std::int32_t>(s.band_wavelength_count) : 0;
    for (int k = 0; k < 6; ++k) v.process_bindings[static_cast<std::size_t>(k)] = s.process_state_bindings[k];
    v.sif_band_count = static_cast<std::int32_t>(s.sif_band_count);
    v.primitive_count = static_cast<std::int32_t>(s.primitive_count);
    v.primitive_sif_spectra = scene_table<float>(s.primitive_sif_spectra);
    // The length is derived, two values per band and primitive. Starting from a 64-bit 2 keeps the
    // whole product in 64 bits: 200 bands and 10,000,000 primitives give 4,000,000,000, past the
    // 32-bit limit of 2,147,483,647.
    v.primitive_sif_value_count =
        v.primitive_sif_spectra != nullptr ? std::int64_t{2} * v.sif_band_count * v.primitive_count : 0;
    v.sif_sources_preassembled = s.sided_sif_preassembled != 0;
    v.fluorescence_matrix_set_id = s.fluorescence_matrix_set_id;
    return v;
}

// The medium material `material` bounds, -1 for none; the map is read only
// inside its own length.
TARN_HOST_DEVICE inline std::int32_t scene_medium_of_material(const SceneData& s, std::int32_t material) {
    const auto* map = scene_table<std::int32_t>(s.material_medium_ids);
    // The null test comes first, so a scene without a map answers -1 for every material.
    return map != nullptr && table_has_entry(material, s.material_medium_id_count) ? map[material] : -1;
}

// The longest side of the scene record's bounding box (scene_box_extent).
TARN_HOST_DEVICE inline float scene_extent(const SceneData& s) {
    return transport::scene_box_extent({s.scene_min[0], s.scene_min[1], s.scene_min[2]},
                                       {s.scene_max[0], s.scene_max[1], s.scene_max[2]});
}

// The turbid walk's tables of the scene record.
TARN_HOST_DEVICE inline transport::TurbidSceneTables scene_turbid_tables(const SceneData& s) {
    transport::TurbidSceneTables t;
    t.media = scene_table<OpticalTurbidMediumData>(s.optical_turbid_media);
    t.media_count = static_cast<std::int32_t>(s.optical_turbid_medium_count);
    t.material_media = scene_table<std::int32_t>(s.material_medium_ids);
    t.material_media_count = t.material_media != nullptr ? static_cast<std::int32_t>(s.material_medium_id_count) : 0;
    t.num_repetitions = s.repetitions;
    t.tile_width = s.scene_size_x;
    // The tile's size along y, not a vertical measure; the vertical range is min_z to max_z.
    t.tile_height = s.scene_size_y;
    t.min_z = s.scene_min[2];
    t.max_z = s.scene_max[2];
    t.extent = scene_extent(s);
    // Reads the media themselves, so a nonzero count needs a valid media address. The scan stops
    // reading once one homogeneous medium is found, but otherwise costs a pass over all media per
    // call, a reason to build the tables once and hand them on by reference.
    for (std::int32_t k = 0; k < t.media_count; ++k)
        t.has_homogeneous = t.has_homogeneous || t.media[k].medium_kind == kHomogeneousMediumKind;
    t.spectral = scene_table<float>(s.spectral_params);
    // The sign is tested before the cast, because a negative count would wrap to a huge unsigned
    // size.
    t.spectral_size = s.spectral_param_count > 0 ? static_cast<std::size_t>(s.spectral_param_count) : 0;
    t.bands = s.band_count;
    return t;
}

}  // namespace tarn::optix::programs
