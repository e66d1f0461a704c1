#include "common/media/optical_turbid_medium.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "common/media/leaf_angle_projection.h"

namespace tarn {

ValidatedTurbidMedia validate_optical_turbid_media(const std::vector<float>& leaf_area_density,
                                                   const std::vector<int32_t>& leaf_angle_types,
                                                   const std::vector<int32_t>& orientations,
                                                   const std::vector<float>& leaf_characteristic_lengths,
                                                   const std::vector<int32_t>& material_medium_ids,
                                                   std::size_t material_count) {
    const std::size_t n = leaf_area_density.size();
    if (leaf_angle_types.size() != n || orientations.size() != n || leaf_characteristic_lengths.size() != n)
        throw std::invalid_argument("Optical turbid-medium parameter arrays must have equal length.");
    if (material_medium_ids.size() != material_count)
        throw std::invalid_argument("material_medium_ids length must equal the material count.");
    ValidatedTurbidMedia out{std::vector<OpticalTurbidMediumData>(n), material_medium_ids};
    const LeafProjectionTables& tables = optical_lad_projection_tables();
    for (std::size_t j = 0; j < n; ++j) {
        const float lad = leaf_area_density[j];
        const float length = leaf_characteristic_lengths[j];
        if (!std::isfinite(lad) || lad < 0.0f)
            throw std::invalid_argument("Optical turbid-medium leaf area density must be finite and >= 0.");
        if (!std::isfinite(length) || length < 0.0f)
            throw std::invalid_argument("Optical turbid-medium leaf characteristic length must be finite and >= 0.");
        if (leaf_angle_types[j] < 0 || leaf_angle_types[j] >= kLeafAngleTypeCount)
            throw std::invalid_argument("Optical turbid-medium leaf angle type must be in [0, 5].");
        if (orientations[j] != -1 && orientations[j] != 1)
            throw std::invalid_argument("Optical turbid-medium orientation must be -1 or 1.");
        OpticalTurbidMediumData& m = out.media[j];
        m.leaf_area_density = lad;
        m.leaf_characteristic_length = length;
        m.leaf_angle_type = leaf_angle_types[j];
        m.orientation = orientations[j];
        m.material_id = -1;
        const auto& row = tables[static_cast<std::size_t>(m.leaf_angle_type)];
        std::memcpy(m.projection_g, row.data(), sizeof(m.projection_g));
    }
    for (std::size_t i = 0; i < material_medium_ids.size(); ++i) {
        const int32_t k = material_medium_ids[i];
        if (k < -1 || k >= static_cast<int64_t>(n))
            throw std::invalid_argument("material_medium_ids contains an invalid medium index.");
        if (k != -1) out.media[static_cast<std::size_t>(k)].material_id = static_cast<int32_t>(i);
    }
    return out;
}

void make_homogeneous(OpticalTurbidMediumData& medium, int32_t spectral_offset, float temperature,
                      float extinction_majorant, float maximum_scattering) {
    const bool ok = spectral_offset >= 0 && std::isfinite(temperature) && temperature >= 0.0f &&
                    std::isfinite(extinction_majorant) && extinction_majorant >= 0.0f &&
                    std::isfinite(maximum_scattering) && maximum_scattering >= 0.0f &&
                    maximum_scattering <= extinction_majorant;
    if (!ok) throw std::invalid_argument("Invalid homogeneous medium descriptor");
    medium.medium_kind = kHomogeneousMediumKind;
    medium.homogeneous_spectral_offset = spectral_offset;
    medium.leaf_area_density = 0.0f;
    medium.leaf_characteristic_length = 0.0f;
    medium.homogeneous_temperature = temperature;
    medium.extinction_majorant = extinction_majorant;
    medium.maximum_scattering = maximum_scattering;
}

float turbid_medium_extinction(const OpticalTurbidMediumData& medium, float cos_theta) noexcept {
    const float theta = 57.29578f * std::acos(std::min(std::fabs(cos_theta), 1.0f));
    const int i = std::min(static_cast<int>(std::floor(theta)), 90);
    const float f = theta - static_cast<float>(i);
    const float g_next = medium.projection_g[i == 90 ? 90 : i + 1];
    return medium.leaf_area_density * ((1.0f - f) * medium.projection_g[i] + f * g_next);
}

float medium_extinction(const OpticalTurbidMediumData& medium, float direction_z) noexcept {
    return medium.medium_kind == kHomogeneousMediumKind ? medium.extinction_majorant
                                                        : turbid_medium_extinction(medium, direction_z);
}

CombinedFreePath sample_combined_free_path(const OpticalTurbidMediumData* media, int32_t media_count,
                                           const int32_t* active_ids, int32_t active_count, const float3& direction,
                                           float distance_sample, float selection_sample) noexcept {
    CombinedFreePath out;
    if (active_count < 1 || active_count > kMaxActiveTurbidMedia) return out;
    float sigma[kMaxActiveTurbidMedia] = {};
    float total = 0.0f;
    for (int32_t s = 0; s < active_count; ++s) {
        const int32_t id = active_ids[s];
        if (media != nullptr && id >= 0 && id < media_count) sigma[s] = medium_extinction(media[id], direction.z);
        total += sigma[s];
    }
    out.sigma_total = total;
    if (total <= 0.0f) return out;
    out.distance = -std::log(std::max(1.0f - distance_sample, 1e-7f)) / total;
    // Only media that can collide are candidates, so a zero-extinction slot is never chosen.
    float r = std::min(std::max(selection_sample, 0.0f), 0.99999994f) * total;
    int32_t chosen = -1;
    for (int32_t s = 0; s < active_count; ++s) {
        if (sigma[s] <= 0.0f) continue;
        chosen = s;
        r -= sigma[s];
        if (r <= 0.0f) break;
    }
    out.selected_slot = chosen;
    out.medium_id = active_ids[chosen];
    return out;
}

float conditional_hotspot_transmittance(const OpticalTurbidMediumData& medium, float optical_depth,
                                        float initial_medium_distance, float observation_distance,
                                        const float3& source_direction, const float3& observation_direction) noexcept {
    const float b = initial_medium_distance;
    const float c = observation_distance;
    const float l = medium.leaf_characteristic_length;
    float m = 0.0f;
    if (c > 0.0f && b > 0.0f && l > 0.0f) {
        const float dx = source_direction.x - observation_direction.x;
        const float dy = source_direction.y - observation_direction.y;
        const float dz = source_direction.z - observation_direction.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float sigma_s = medium_extinction(medium, source_direction.z);
        if (d <= 1e-6f) return std::exp(-sigma_s * std::max(b - c, 0.0f));
        const float x = d / l;
        const float correlation = -std::expm1(-x * std::min(b, c)) / x;
        const float sigma_o = medium_extinction(medium, observation_direction.z);
        m = std::min({correlation * std::sqrt(std::max(sigma_s * sigma_o, 0.0f)), sigma_s * b, sigma_o * c});
    }
    return std::exp(std::min(m - optical_depth, 0.0f));
}

}  // namespace tarn
