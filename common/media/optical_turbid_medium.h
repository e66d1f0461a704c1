#pragma once
// Optical turbid media: vegetation volumes (leaf area density, leaf angle
// distribution, leaf size) and homogeneous media (constant extinction), each
// bounded by the closed meshes of the materials that map to it.

#include <cstdint>
#include <vector>

#include "common/geometry/vector_types.h"

namespace tarn {

// 101 consecutive 32-bit words; samplers take contiguous arrays of these.
struct OpticalTurbidMediumData {
    float leaf_area_density = 0.0f;
    float leaf_characteristic_length = 0.0f;
    int32_t leaf_angle_type = 0;
    int32_t orientation = 0;   // +1: boundary normals point out of the medium, -1: into it
    int32_t material_id = -1;  // highest material index mapping to this medium
    float projection_g[91] = {};
    int32_t medium_kind = 0;  // 1 homogeneous, anything else vegetation
    int32_t homogeneous_spectral_offset = -1;
    float homogeneous_temperature = 0.0f;
    float extinction_majorant = 0.0f;
    float maximum_scattering = 0.0f;
};
static_assert(sizeof(OpticalTurbidMediumData) == 101 * 4);

inline constexpr int32_t kHomogeneousMediumKind = 1;
inline constexpr int kMaxActiveTurbidMedia = 8;

struct ValidatedTurbidMedia {
    std::vector<OpticalTurbidMediumData> media;
    std::vector<int32_t> material_medium_ids;
};

// Throws std::invalid_argument naming the first fault.
ValidatedTurbidMedia validate_optical_turbid_media(const std::vector<float>& leaf_area_density,
                                                   const std::vector<int32_t>& leaf_angle_types,
                                                   const std::vector<int32_t>& orientations,
                                                   const std::vector<float>& leaf_characteristic_lengths,
                                                   const std::vector<int32_t>& material_medium_ids,
                                                   std::size_t material_count);

// Turns `medium` homogeneous; throws std::invalid_argument "Invalid homogeneous
// medium descriptor" and leaves it unchanged when a value is out of range.
void make_homogeneous(OpticalTurbidMediumData& medium, int32_t spectral_offset, float temperature,
                      float extinction_majorant, float maximum_scattering);

// Extinction of a vegetation medium along a direction with vertical cosine
// `cos_theta` (interpolated in the projection table).
float turbid_medium_extinction(const OpticalTurbidMediumData& medium, float cos_theta) noexcept;

// Extinction for any medium kind; only the direction's z is used.
float medium_extinction(const OpticalTurbidMediumData& medium, float direction_z) noexcept;

struct CombinedFreePath {
    int32_t selected_slot = -1;
    int32_t medium_id = -1;
    float distance = 3.4028235e38f;
    float sigma_total = 0.0f;
};

// Samples the distance to the next collision through up to 8 overlapping
// media and the slot whose medium collides. Allocation-free.
CombinedFreePath sample_combined_free_path(const OpticalTurbidMediumData* media, int32_t media_count,
                                           const int32_t* active_ids, int32_t active_count, const float3& direction,
                                           float distance_sample, float selection_sample) noexcept;

// Probability that the path toward the source is free given that the
// observation path through the same foliage was free (hotspot correlation).
float conditional_hotspot_transmittance(const OpticalTurbidMediumData& medium, float optical_depth,
                                        float initial_medium_distance, float observation_distance,
                                        const float3& source_direction, const float3& observation_direction) noexcept;

}  // namespace tarn
