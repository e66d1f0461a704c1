/*
 * Carries turbid medium data between NumPy arrays and the scene: one function stores media, one
 * reads a medium back as a dictionary, and two evaluate sampling and transmittance functions on
 * the stored media. The evaluating functions hand raw pointers or fixed-size vectors to the core
 * code, so they check shapes first and throw std::invalid_argument, which pybind11 raises as
 * ValueError.
 */
#include <pybind11/stl.h>

#include <stdexcept>

#include "embree/bindings/scene_method_wrappers.h"

namespace tarn::bindings {
namespace {

// Exactly three values, in any shape of at least one dimension.
bool holds_three_values(const py::array& a) { return a.ndim() >= 1 && a.size() == 3; }

// Reads three elements without a check of its own, so callers must have passed the array through
// holds_three_values first.
float3 three_values(const F32ArrayC& a) { return {a.data()[0], a.data()[1], a.data()[2]}; }

}  // namespace

// Array lengths are not compared here. The three integer arrays share one type, so exchanging two
// of them in the call would still compile.
void py_set_optical_turbid_media(EmbreeSceneManager& s, const F32ArrayC& leaf_area_density,
                                 const I32ArrayC& leaf_angle_types, const I32ArrayC& orientations,
                                 const F32ArrayC& leaf_characteristic_lengths, const I32ArrayC& material_medium_ids) {
    s.set_optical_turbid_media(flat_values(leaf_area_density), flat_values(leaf_angle_types), flat_values(orientations),
                               flat_values(leaf_characteristic_lengths), flat_values(material_medium_ids));
}

py::dict py_optical_turbid_medium(const EmbreeSceneManager& s, int32_t medium_id) {
    const tarn::OpticalTurbidMediumData& m = s.optical_turbid_medium(medium_id);
    py::dict d;
    d["leaf_area_density"] = m.leaf_area_density;
    d["leaf_characteristic_length"] = m.leaf_characteristic_length;
    d["leaf_angle_type"] = m.leaf_angle_type;
    d["orientation"] = m.orientation;
    d["material_id"] = m.material_id;
    // Any kind other than the homogeneous one is reported as vegetation, so a new kind needs its
    // own case here.
    d["medium_kind"] = m.medium_kind == tarn::kHomogeneousMediumKind ? "homogeneous" : "vegetation";
    d["homogeneous_spectral_offset"] = m.homogeneous_spectral_offset;
    d["homogeneous_temperature"] = m.homogeneous_temperature;
    d["extinction_majorant"] = m.extinction_majorant;
    d["maximum_scattering"] = m.maximum_scattering;
    // Copies entries 0 to 90 into a vector, which pybind11/stl.h turns into a Python list, so the
    // result does not refer to the scene's storage.
    d["projection_g"] = std::vector<float>(m.projection_g, m.projection_g + 91);
    return d;
}

py::dict py_sample_combined_free_path(const EmbreeSceneManager& s, const I32ArrayC& active_medium_ids,
                                      const F32ArrayC& direction, float distance_sample, float selection_sample) {
    if (active_medium_ids.ndim() != 1) throw std::invalid_argument("active medium ids must be one-dimensional");
    // The message spells out the limit as 8, so it has to change along with the constant. An empty
    // list passes and gives a count of 0.
    if (active_medium_ids.size() > tarn::kMaxActiveTurbidMedia)
        throw std::invalid_argument("At most 8 overlapping active turbid media are supported.");
    // Shapes (3), (1, 3) and (3, 1) all pass, as only the total size counts.
    if (!holds_three_values(direction)) throw std::invalid_argument("direction must contain three values");
    const auto& media = s.optical_turbid_media();
    const int32_t* ids = active_medium_ids.data();
    const auto count = static_cast<int32_t>(active_medium_ids.size());
    // The sampler gets ids beside a bare media pointer, so each id must be a valid index. With
    // three media, id 2 passes and id 3 throws; repeated ids are accepted.
    for (int32_t k = 0; k < count; ++k) {
        if (ids[k] < 0 || static_cast<std::size_t>(ids[k]) >= media.size())
            throw std::invalid_argument("active medium ids contains an invalid id");
    }
    const tarn::CombinedFreePath r = tarn::sample_combined_free_path(
        media.data(), static_cast<int32_t>(media.size()), ids, count, three_values(direction), distance_sample,
        selection_sample);
    py::dict d;
    d["distance"] = r.distance;
    d["sigma_total"] = r.sigma_total;
    d["selected_slot"] = r.selected_slot;
    d["medium_id"] = r.medium_id;
    return d;
}

float py_conditional_hotspot_transmittance(const EmbreeSceneManager& s, int32_t medium_id, float optical_depth,
                                           float initial_medium_distance, float observation_distance,
                                           const F32ArrayC& source_direction, const F32ArrayC& observation_direction) {
    // Both directions are tested before either is read by three_values below.
    if (!holds_three_values(source_direction) || !holds_three_values(observation_direction))
        throw std::invalid_argument("source and observation directions need 3 values");
    return tarn::conditional_hotspot_transmittance(s.optical_turbid_medium(medium_id), optical_depth,
                                                     initial_medium_distance, observation_distance,
                                                     three_values(source_direction),
                                                     three_values(observation_direction));
}

}  // namespace tarn::bindings
