/*
 * Answers Python queries on optical turbid media: one record as a dict, a free path sampled
 * through the active media, and a hotspot transmittance. The arguments are checked here and then
 * passed to the common media functions as plain values and pointers. Free-path sampling checks its
 * own arguments, while the hotspot query is split in two: check_hotspot_arguments has to pass
 * before hotspot_transmittance is called, as the header's method does.
 */
#include "shared_bindings/scene/turbid_media_methods.h"

#include <pybind11/stl.h>

#include <stdexcept>

#include "common/validation/request_validators.h"
#include "common/validation/value_rules.h"

namespace tarn::bindings {
namespace {

// Exactly three values, in any shape of at least one dimension.
bool holds_three_values(const py::array& a) { return a.ndim() >= 1 && a.size() == 3; }

// Needs an array that passed holds_three_values, as the reads are unchecked. The storage is
// C-contiguous, so shapes (3,), (1, 3) and (3, 1) give the same vector.
float3 three_values(const F32ArrayC& a) { return {a.data()[0], a.data()[1], a.data()[2]}; }

}  // namespace

py::dict optical_turbid_medium_dict(const OpticalTurbidMediumData& m) {
    py::dict d;
    d["leaf_area_density"] = m.leaf_area_density;
    d["leaf_characteristic_length"] = m.leaf_characteristic_length;
    d["leaf_angle_type"] = m.leaf_angle_type;
    d["orientation"] = m.orientation;
    d["material_id"] = m.material_id;
    // Every kind other than the homogeneous one is reported as "vegetation".
    d["medium_kind"] = m.medium_kind == kHomogeneousMediumKind ? "homogeneous" : "vegetation";
    d["homogeneous_spectral_offset"] = m.homogeneous_spectral_offset;
    d["homogeneous_temperature"] = m.homogeneous_temperature;
    d["extinction_majorant"] = m.extinction_majorant;
    d["maximum_scattering"] = m.maximum_scattering;
    // The 91 entries are copied into a vector, which pybind11/stl.h turns into a Python list.
    d["projection_g"] = std::vector<float>(m.projection_g, m.projection_g + 91);
    return d;
}

py::dict sample_combined_free_path_dict(const std::vector<OpticalTurbidMediumData>& media,
                                        const py::object& active_medium_ids_arg, const F32ArrayC& direction,
                                        float distance_sample, float selection_sample) {
    // Converted first, so a value that does not fit a 32-bit integer is reported before any rank
    // or count error.
    const I32ArrayC active_medium_ids = exact_int32_array(active_medium_ids_arg, "active_medium_ids");
    if (active_medium_ids.ndim() != 1) throw std::invalid_argument("active medium ids must be one-dimensional");
    // Only the upper end is limited: an empty id array passes, the loop below does nothing and the
    // sampler is called with a count of 0.
    if (active_medium_ids.size() > kMaxActiveTurbidMedia)
        throw std::invalid_argument("At most 8 overlapping active turbid media are supported.");
    if (!holds_three_values(direction)) throw std::invalid_argument("direction must contain three values");
    const int32_t* ids = active_medium_ids.data();
    const auto count = static_cast<int32_t>(active_medium_ids.size());
    for (int32_t k = 0; k < count; ++k) {
        // Ids are positions in the table: with three media 0, 1 and 2 pass and 3 is refused, and
        // with an empty table every id is. Repeated ids are not rejected.
        if (ids[k] < 0 || static_cast<std::size_t>(ids[k]) >= media.size())
            throw std::invalid_argument("active medium ids contains an invalid id");
    }
    // Only the direction's z enters, as a cosine taken at most 1 in magnitude:
    // any finite vector, zero included (the horizontal extinction).
    backend::require_finite(direction.data(), 3, "direction");
    // A distance sample above 1 draws the longest free path; one below 0 would
    // draw a negative distance. The selection sample is clamped to [0, 1).
    backend::require_in_range("distance_sample", distance_sample, 0.0, backend::kNoUpperBound);
    // Finite is the only demand here, so 1.5 or -0.2 is accepted, unlike a negative distance
    // sample.
    backend::require_finite_scalar("selection_sample", selection_sample);
    // The direction is unpacked only now, after its size and values have been checked. The table
    // size goes along with the ids, so the sampler receives both lengths.
    const CombinedFreePath r = sample_combined_free_path(media.data(), static_cast<int32_t>(media.size()), ids, count,
                                                         three_values(direction), distance_sample, selection_sample);
    py::dict d;
    d["distance"] = r.distance;
    d["sigma_total"] = r.sigma_total;
    d["selected_slot"] = r.selected_slot;
    d["medium_id"] = r.medium_id;
    return d;
}

void check_hotspot_arguments(float optical_depth, float initial_medium_distance, float observation_distance,
                             const F32ArrayC& source_direction, const F32ArrayC& observation_direction) {
    // The size test comes first because the finiteness checks below read three values through a
    // bare pointer.
    if (!holds_three_values(source_direction) || !holds_three_values(observation_direction))
        throw std::invalid_argument("source and observation directions need 3 values");
    backend::require_finite(source_direction.data(), 3, "source_direction");
    backend::require_finite(observation_direction.data(), 3, "observation_direction");
    // The directions are tested before the scalars, so when several arguments are not finite the
    // error names the first one in that order.
    backend::require_finite_scalar("optical_depth", optical_depth);
    backend::require_finite_scalar("initial_medium_distance", initial_medium_distance);
    backend::require_finite_scalar("observation_distance", observation_distance);
}

float hotspot_transmittance(const OpticalTurbidMediumData& medium, float optical_depth, float initial_medium_distance,
                            float observation_distance, const F32ArrayC& source_direction,
                            const F32ArrayC& observation_direction) {
    // Repeats none of the checks: both directions must already be known to hold three values, or
    // the reads would run past the end of the shorter array.
    return conditional_hotspot_transmittance(medium, optical_depth, initial_medium_distance, observation_distance,
                                             three_values(source_direction), three_values(observation_direction));
}

}  // namespace tarn::bindings
