/*
 * Defines plain structs that carry scene data from host to device by value, with buffers referred
 * to by 64-bit addresses and their lengths held in separate counts. The records own nothing, so an
 * address is good only while the DeviceBuffer behind it lives. SceneManager fills an EmitterData
 * for upload, returns HitGroupData per mesh, and gathers the rest in the SceneData of
 * get_scene_data, which embeds the sensor and the turbid observation view. Host and device must
 * compile the same layout, so a change to a field has to go together with its assertion and a
 * rebuild of both sides.
 */
#pragma once
// The records the OptiX device programs read from the scene: the emitter,
// the per-mesh hit-group data of the shader binding table and the scene
// record of every launch. Their byte layouts are a fixed device format, so
// every size and offset is pinned below, with those of the shared records
// they embed (sensor, turbid medium). The device programs compile them
// without the OptiX declarations; the instance records of the acceleration
// structures, which are OptiX's, are in instance_records.h.

#include <cstddef>
#include <cstdint>

#include "common/geometry/sensor_data.h"
#include "common/media/optical_turbid_medium_data.h"
#include "common/state_fields/process_state_field_adapter.h"

namespace tarn::optix {

// The fields add up to 4 + 12 + 12 + 4 + 48 = 80 bytes with no hidden padding. The reserved words
// hold spectral_offset at byte 28 and the total at 80, so they cannot be dropped as spare.
struct EmitterData {
    int32_t type = 0;
    float direction[3] = {};
    uint32_t reserved0[3] = {};
    int32_t spectral_offset = 0;
    uint32_t reserved1[12] = {};
};

// Four addresses take 32 bytes and the two 32-bit words bring the record to 40. The addresses come
// from the buffers of one GpuMesh, which must outlive the shader binding table that uses them.
struct HitGroupData {
    uint64_t vertices = 0;   // float3
    uint64_t normals = 0;    // float3, 0 without normals
    uint64_t texcoords = 0;  // float2, 0 without texcoords
    uint64_t indices = 0;    // int3
    int32_t material_id = 0;
    // Spells out the four tail bytes that 8-byte alignment would add anyway, so they are zeroed
    // rather than left undefined.
    uint32_t reserved = 0;
};

// The resident turbid observation fields a launch reads in thermal and
// SIF-only modes; zero when none applies.
struct TurbidObservationView {
    uint64_t cells = 0;
    uint64_t bounds = 0;
    uint64_t bins = 0;
    uint64_t front_sources = 0;
    uint64_t back_sources = 0;
    uint64_t instance_map = 0;
    // Six addresses end at byte 48 and four counts fill 48 to 63, so this record needs no padding
    // and can sit at the end of SceneData.
    uint32_t cell_count = 0;
    uint32_t owner_count = 0;
    uint32_t band_count = 0;
    uint32_t instance_map_length = 0;
};

// Pointers are device addresses (0: no buffer); every gap is zero.
struct SceneData {
    uint64_t traversable = 0;
    uint64_t materials = 0;
    uint32_t material_count = 0;
    // A 32-bit count after an address ends halfway through an 8-byte slot: material_count covers
    // bytes 16 to 19, and the next address must start at 24. The pads after the following table
    // counts do the same job, and naming them gives those bytes a zero value.
    uint32_t pad0 = 0;
    uint64_t spectral_params = 0;
    int32_t spectral_param_count = 0;
    uint32_t pad1 = 0;
    uint64_t field_descriptors = 0;
    uint32_t field_descriptor_count = 0;
    uint32_t pad2 = 0;
    uint64_t optical_properties = 0;
    uint32_t optical_property_count = 0;
    uint32_t pad3 = 0;
    uint64_t thermal_properties = 0;
    uint32_t thermal_property_count = 0;
    uint32_t pad4 = 0;
    uint64_t texture_resources = 0;
    uint32_t texture_resource_count = 0;
    uint32_t pad5 = 0;
    uint64_t texture_values = 0;
    uint32_t texture_value_count = 0;
    uint32_t pad6 = 0;
    uint64_t texture_wavelengths = 0;
    uint32_t texture_wavelength_count = 0;
    uint32_t pad7 = 0;
    uint64_t texture_validity = 0;
    uint32_t texture_validity_count = 0;
    uint32_t pad8 = 0;
    uint64_t state_resources = 0;
    uint32_t state_resource_count = 0;
    uint32_t pad9 = 0;
    uint64_t state_values = 0;
    uint32_t state_value_count = 0;
    // Six 4-byte bindings start directly after state_value_count, at 180, and end at 204. The odd
    // number of 32-bit words before them is why no pad stands here.
    int32_t process_state_bindings[6] = {};
    int32_t fluorescence_matrix_set_id = 0;
    uint8_t sided_sif_preassembled = 0;
    // One flag byte at 208 plus these seven reach 216, where the next address is aligned.
    uint8_t pad10[7] = {};
    uint64_t emitter = 0;
    uint32_t emitter_count = 0;
    // Embedded by value, so launches take the sensor settings as they were when the record was
    // filled. It starts at 228, which is a multiple of 4 but not of 8, so SensorData must not gain
    // a member that needs 8-byte alignment.
    backend::SensorData sensor;
    // The sensor ends at 228 + 136 = 364, where band_count could already be aligned. This word is
    // what moves it to 368, so removing it would shift the fields behind it.
    uint32_t pad11 = 0;
    int32_t band_count = 0;
    uint8_t constant_field_profile = 0;  // 1: registered surfaces read their direct parameters
    // Fills 373 to 375 so that the next 32-bit count starts at 376.
    uint8_t pad12a[3] = {};
    uint32_t band_wavelength_count = 0;  // entries of band_wavelengths
    // Entries of primitive_temperatures and primitive_emissivities: the
    // primitives they were published for, which a grown scene outnumbers.
    uint32_t primitive_temperature_count = 0;
    uint32_t primitive_emissivity_count = 0;
    // These 12 bytes run from 388 to 399 and put scene_min at 400. Alignment alone would not
    // create them, so the gap exists only through this member.
    uint32_t pad12[3] = {};
    // The vectors are plain float arrays of 12 bytes each, so scene_max follows at 412 without a
    // gap and no device vector type is needed here.
    float scene_min[3] = {};
    float scene_max[3] = {};
    int32_t sky_spectral_offset = 0;
    int32_t analytic_sky_spectral_offset = 0;
    float sun_direction[3] = {};
    int32_t directional_sky_spectral_offset = 0;
    int32_t repetitions = 0;
    float scene_size_x = 0.0f;
    float scene_size_y = 0.0f;
    // The count and the two sizes end at 460; this word brings the next address to 464.
    uint32_t pad13 = 0;
    uint64_t mesh_material_ids = 0;
    uint32_t mesh_count = 0;
    uint8_t observation_mode = 0;
    uint8_t thermal_mode = 0;
    // Two mode bytes at 476 and 477 and these two complete the word before the address at 480.
    uint8_t pad14[2] = {};
    uint64_t band_wavelengths = 0;
    uint8_t terrain_following = 0;
    // Pads the flag at 488 to a full word, because the float after it needs 4-byte alignment and
    // sits at 492.
    uint8_t pad15[3] = {};
    float measurement_plane_height = 0.0f;
    uint64_t unused_primitive_arrays[6] = {};
    uint32_t primitive_count = 0;
    // Bands of the instance SIF source fields below as they were set (their
    // arrays hold that many times instances, cells and bins).
    uint32_t sif_source_band_count = 0;
    // The length of this array is not next to it: it is primitive_temperature_count, further up,
    // and primitive_count must not be used as its bound.
    uint64_t primitive_temperatures = 0;
    uint64_t instance_primitive_offsets = 0;
    // Bounded by primitive_emissivity_count in the same way; the two counts are separate because
    // the arrays are set separately.
    uint64_t primitive_emissivities = 0;
    uint64_t instance_sunlit_temperatures = 0;
    uint64_t instance_shaded_temperatures = 0;
    uint64_t instance_sunlit_fractions = 0;
    uint64_t instance_emissivities = 0;
    uint64_t primitive_sif_spectra = 0;
    uint64_t instance_sif_spectra = 0;
    uint64_t sif_spatial = 0;
    uint64_t sif_orientation = 0;
    uint64_t sif_joint = 0;
    uint64_t sif_direct_joint = 0;
    uint64_t sif_bounds_min = 0;
    uint64_t sif_bounds_max = 0;
    uint64_t sif_grid_dims = 0;
    // Four 32-bit values fill 680 to 695, so the flag after them starts on an 8-byte boundary
    // without a pad.
    uint32_t sif_spatial_cell_stride = 0;
    uint32_t sif_theta_bins = 0;
    uint32_t sif_phi_bins = 0;
    uint32_t sif_band_count = 0;
    uint8_t sif_only = 0;
    // The flag and these bytes take one word, and instance_sif_band_count takes the next, which
    // puts the following address at 704.
    uint8_t pad17[3] = {};
    // Bands of the instance SIF spectra as they were set: the shared count
    // above follows the last SIF setter, which may have been the primitives'.
    uint32_t instance_sif_band_count = 0;
    uint64_t instance_mesh_ids = 0;
    uint64_t instance_transforms = 0;
    uint64_t mesh_triangle_counts = 0;
    // Two counts side by side fill one 8-byte slot, from 728 to 735, so the address at 736 needs
    // no pad.
    uint32_t instance_count = 0;
    uint32_t max_mesh_triangles = 0;
    // The lookup buffers for vertices, texcoords and indices hold uint64_t entries, one more
    // address to follow, unlike the direct mesh addresses in HitGroupData.
    uint64_t mesh_vertex_buffers = 0;
    uint64_t mesh_texcoord_buffers = 0;
    uint64_t mesh_index_buffers = 0;
    uint64_t optical_turbid_media = 0;
    uint32_t optical_turbid_medium_count = 0;
    uint32_t material_medium_id_count = 0;  // entries of material_medium_ids
    uint64_t material_medium_ids = 0;
    // Starts at 784 and takes 64 bytes, which ends the record at 848. Growing the view changes the
    // size of SceneData but moves none of the fields before it.
    TurbidObservationView observation;
};

// Fails the build when a field is not at the given byte, and the message names the type and field.
// The field argument may be a nested path, as the observation checks at the end use. The macro is
// undefined after the last check so that it does not leak into including files.
#define TARN_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)

// The size is checked along with the offsets because offsets alone would miss a member added at
// the end.
static_assert(sizeof(EmitterData) == 80);
TARN_AT(EmitterData, type, 0);
TARN_AT(EmitterData, direction, 4);
TARN_AT(EmitterData, reserved0, 16);
TARN_AT(EmitterData, spectral_offset, 28);
TARN_AT(EmitterData, reserved1, 32);

static_assert(sizeof(HitGroupData) == 40);
TARN_AT(HitGroupData, vertices, 0);
TARN_AT(HitGroupData, normals, 8);
TARN_AT(HitGroupData, texcoords, 16);
TARN_AT(HitGroupData, indices, 24);
TARN_AT(HitGroupData, material_id, 32);
TARN_AT(HitGroupData, reserved, 36);

// This record is declared elsewhere but copied whole into SceneData, so a change there must stop
// the build here. Only some fields are pinned; the total size covers the stretches between them,
// such as the 28 bytes from 100 up to projection_type.
static_assert(sizeof(backend::SensorData) == 136);
TARN_AT(backend::SensorData, type, 0);
TARN_AT(backend::SensorData, width, 4);
TARN_AT(backend::SensorData, height, 8);
TARN_AT(backend::SensorData, camera_to_world, 12);
TARN_AT(backend::SensorData, fov, 76);
TARN_AT(backend::SensorData, ortho_width, 92);
TARN_AT(backend::SensorData, ortho_height, 96);
TARN_AT(backend::SensorData, projection_type, 128);

// The size is also the step between array elements: medium 1 starts at byte 404 and medium 2 at
// 808. Since 404 is not a multiple of 8, the record cannot hold a member with 8-byte alignment.
static_assert(sizeof(OpticalTurbidMediumData) == 404);
TARN_AT(OpticalTurbidMediumData, leaf_area_density, 0);
TARN_AT(OpticalTurbidMediumData, leaf_characteristic_length, 4);
TARN_AT(OpticalTurbidMediumData, leaf_angle_type, 8);
TARN_AT(OpticalTurbidMediumData, orientation, 12);
TARN_AT(OpticalTurbidMediumData, material_id, 16);
// From here to medium_kind at 384 lie 364 bytes, so changing the extent of projection_g would move
// the five fields after it.
TARN_AT(OpticalTurbidMediumData, projection_g, 20);
TARN_AT(OpticalTurbidMediumData, medium_kind, 384);
TARN_AT(OpticalTurbidMediumData, homogeneous_spectral_offset, 388);
TARN_AT(OpticalTurbidMediumData, homogeneous_temperature, 392);
TARN_AT(OpticalTurbidMediumData, extinction_majorant, 396);
TARN_AT(OpticalTurbidMediumData, maximum_scattering, 400);

// Only the size is pinned here; the places of its four counts are checked through SceneData
// further down.
static_assert(sizeof(TurbidObservationView) == 64);
// The pads have no checks of their own; a wrong one shows up as a wrong offset for the field
// behind it. A new 32-bit field can take the place of a 32-bit pad without moving its neighbours,
// while an inserted one breaks the checks from that point on.
static_assert(sizeof(SceneData) == 848);
TARN_AT(SceneData, traversable, 0);
TARN_AT(SceneData, materials, 8);
TARN_AT(SceneData, material_count, 16);
TARN_AT(SceneData, spectral_params, 24);
TARN_AT(SceneData, spectral_param_count, 32);
TARN_AT(SceneData, field_descriptors, 40);
TARN_AT(SceneData, field_descriptor_count, 48);
TARN_AT(SceneData, optical_properties, 56);
TARN_AT(SceneData, optical_property_count, 64);
TARN_AT(SceneData, thermal_properties, 72);
TARN_AT(SceneData, thermal_property_count, 80);
TARN_AT(SceneData, texture_resources, 88);
TARN_AT(SceneData, texture_resource_count, 96);
TARN_AT(SceneData, texture_values, 104);
TARN_AT(SceneData, texture_value_count, 112);
TARN_AT(SceneData, texture_wavelengths, 120);
TARN_AT(SceneData, texture_wavelength_count, 128);
TARN_AT(SceneData, texture_validity, 136);
TARN_AT(SceneData, texture_validity_count, 144);
TARN_AT(SceneData, state_resources, 152);
TARN_AT(SceneData, state_resource_count, 160);
TARN_AT(SceneData, state_values, 168);
TARN_AT(SceneData, state_value_count, 176);
TARN_AT(SceneData, process_state_bindings, 180);
TARN_AT(SceneData, fluorescence_matrix_set_id, 204);
TARN_AT(SceneData, sided_sif_preassembled, 208);
TARN_AT(SceneData, emitter, 216);
TARN_AT(SceneData, emitter_count, 224);
TARN_AT(SceneData, sensor, 228);
TARN_AT(SceneData, band_count, 368);
TARN_AT(SceneData, constant_field_profile, 372);
TARN_AT(SceneData, band_wavelength_count, 376);
TARN_AT(SceneData, primitive_temperature_count, 380);
TARN_AT(SceneData, primitive_emissivity_count, 384);
TARN_AT(SceneData, scene_min, 400);
TARN_AT(SceneData, scene_max, 412);
TARN_AT(SceneData, sky_spectral_offset, 424);
TARN_AT(SceneData, analytic_sky_spectral_offset, 428);
TARN_AT(SceneData, sun_direction, 432);
TARN_AT(SceneData, directional_sky_spectral_offset, 444);
TARN_AT(SceneData, repetitions, 448);
TARN_AT(SceneData, scene_size_x, 452);
TARN_AT(SceneData, scene_size_y, 456);
TARN_AT(SceneData, mesh_material_ids, 464);
TARN_AT(SceneData, mesh_count, 472);
TARN_AT(SceneData, observation_mode, 476);
TARN_AT(SceneData, thermal_mode, 477);
TARN_AT(SceneData, band_wavelengths, 480);
TARN_AT(SceneData, terrain_following, 488);
TARN_AT(SceneData, measurement_plane_height, 492);
TARN_AT(SceneData, unused_primitive_arrays, 496);
TARN_AT(SceneData, primitive_count, 544);
TARN_AT(SceneData, sif_source_band_count, 548);
TARN_AT(SceneData, primitive_temperatures, 552);
TARN_AT(SceneData, instance_primitive_offsets, 560);
TARN_AT(SceneData, primitive_emissivities, 568);
TARN_AT(SceneData, instance_sunlit_temperatures, 576);
TARN_AT(SceneData, instance_shaded_temperatures, 584);
TARN_AT(SceneData, instance_sunlit_fractions, 592);
TARN_AT(SceneData, instance_emissivities, 600);
TARN_AT(SceneData, primitive_sif_spectra, 608);
TARN_AT(SceneData, instance_sif_spectra, 616);
TARN_AT(SceneData, sif_spatial, 624);
TARN_AT(SceneData, sif_orientation, 632);
TARN_AT(SceneData, sif_joint, 640);
TARN_AT(SceneData, sif_direct_joint, 648);
TARN_AT(SceneData, sif_bounds_min, 656);
TARN_AT(SceneData, sif_bounds_max, 664);
TARN_AT(SceneData, sif_grid_dims, 672);
TARN_AT(SceneData, sif_spatial_cell_stride, 680);
TARN_AT(SceneData, sif_theta_bins, 684);
TARN_AT(SceneData, sif_phi_bins, 688);
TARN_AT(SceneData, sif_band_count, 692);
TARN_AT(SceneData, sif_only, 696);
TARN_AT(SceneData, instance_sif_band_count, 700);
TARN_AT(SceneData, instance_mesh_ids, 704);
TARN_AT(SceneData, instance_transforms, 712);
TARN_AT(SceneData, mesh_triangle_counts, 720);
TARN_AT(SceneData, instance_count, 728);
TARN_AT(SceneData, max_mesh_triangles, 732);
TARN_AT(SceneData, mesh_vertex_buffers, 736);
TARN_AT(SceneData, mesh_texcoord_buffers, 744);
TARN_AT(SceneData, mesh_index_buffers, 752);
TARN_AT(SceneData, optical_turbid_media, 760);
TARN_AT(SceneData, optical_turbid_medium_count, 768);
TARN_AT(SceneData, material_medium_id_count, 772);
TARN_AT(SceneData, material_medium_ids, 776);
TARN_AT(SceneData, observation, 784);
// Relative to the view this is 832 - 784 = 48, just after its six addresses.
TARN_AT(SceneData, observation.cell_count, 832);
TARN_AT(SceneData, observation.owner_count, 836);
TARN_AT(SceneData, observation.band_count, 840);
// The last field ends at 844 + 4 = 848, the full size, so the record has no tail padding.
TARN_AT(SceneData, observation.instance_map_length, 844);

#undef TARN_AT

}  // namespace tarn::optix
