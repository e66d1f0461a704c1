#pragma once
// The optical turbid medium methods of every backend's scene class. None of
// them touches a device: they read the scene's medium table.

#include <cstdint>
#include <vector>

#include "common/media/optical_turbid_medium.h"
#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {

// Every field of one medium record, "projection_g" as a list of 91 floats.
py::dict optical_turbid_medium_dict(const OpticalTurbidMediumData& m);

// The ids (taken as 32-bit integers without wrapping or truncating, one
// dimension, at most 8, each in the table), the direction (three finite
// values), the distance sample (finite, at least 0) and the selection sample
// (finite) are checked before anything is sampled.
py::dict sample_combined_free_path_dict(const std::vector<OpticalTurbidMediumData>& media,
                                        const py::object& active_medium_ids, const F32ArrayC& direction,
                                        float distance_sample, float selection_sample);

// ValueError "source and observation directions need 3 values" unless both
// hold three values; then every value must be finite (ValueError naming it).
void check_hotspot_arguments(float optical_depth, float initial_medium_distance, float observation_distance,
                             const F32ArrayC& source_direction, const F32ArrayC& observation_direction);

float hotspot_transmittance(const OpticalTurbidMediumData& medium, float optical_depth, float initial_medium_distance,
                            float observation_distance, const F32ArrayC& source_direction,
                            const F32ArrayC& observation_direction);

// The scene needs set_optical_turbid_media(five vectors),
// optical_turbid_media() and optical_turbid_medium(id) (std::out_of_range
// outside the table). Integer arrays are taken without wrapping or
// truncating (exact_int32_array).
template <class Scene>
void set_optical_turbid_media_from_arrays(Scene& s, const F32ArrayC& leaf_area_density,
                                          const py::object& leaf_angle_types, const py::object& orientations,
                                          const F32ArrayC& leaf_characteristic_lengths,
                                          const py::object& material_medium_ids) {
    s.set_optical_turbid_media(flat_values(leaf_area_density),
                               flat_values(exact_int32_array(leaf_angle_types, "leaf_angle_types")),
                               flat_values(exact_int32_array(orientations, "orientations")),
                               flat_values(leaf_characteristic_lengths),
                               flat_values(exact_int32_array(material_medium_ids, "material_medium_ids")));
}

template <class Scene>
int32_t num_optical_turbid_media(const Scene& s) {
    return static_cast<int32_t>(s.optical_turbid_media().size());
}

template <class Scene>
py::dict optical_turbid_medium_method(const Scene& s, int32_t medium_id) {
    return optical_turbid_medium_dict(s.optical_turbid_medium(medium_id));
}

template <class Scene>
py::dict sample_combined_free_path_method(const Scene& s, const py::object& active_medium_ids,
                                          const F32ArrayC& direction, float distance_sample, float selection_sample) {
    return sample_combined_free_path_dict(s.optical_turbid_media(), active_medium_ids, direction, distance_sample,
                                          selection_sample);
}

template <class Scene>
float conditional_hotspot_transmittance_method(const Scene& s, int32_t medium_id, float optical_depth,
                                               float initial_medium_distance, float observation_distance,
                                               const F32ArrayC& source_direction,
                                               const F32ArrayC& observation_direction) {
    check_hotspot_arguments(optical_depth, initial_medium_distance, observation_distance, source_direction,
                            observation_direction);
    return hotspot_transmittance(s.optical_turbid_medium(medium_id), optical_depth, initial_medium_distance,
                                 observation_distance, source_direction, observation_direction);
}

}  // namespace tarn::bindings
