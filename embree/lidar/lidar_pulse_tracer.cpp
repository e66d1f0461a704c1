#include "embree/lidar/lidar_pulse_tracer.h"

#include <cmath>

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/lidar/lidar_echo_accumulation.h"
#include "common/lidar/lidar_echo_reflectance.h"
#include "common/lidar/lidar_event_classification.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

LidarPulseTracer::LidarPulseTracer(const EmbreeSceneManager& scene, const lidar::LidarPulseFootprint& footprint,
                                   const lidar::LidarWaveformGrid& grid, const LidarBeamSettings& beam)
    : scene_(scene),
      footprint_(footprint),
      grid_(grid),
      beam_(beam),
      closures_(scene.closure_view()),
      tan_half_angle_(std::tan(beam.beam_half_angle_rad)),
      has_media_(!scene.optical_turbid_media().empty()) {
    // The leaf reflectances of a medium depend on neither position nor
    // direction, so they are read once per run instead of per beam sample.
    const auto& media = scene.optical_turbid_media();
    const std::size_t wl = static_cast<std::size_t>(grid.num_wavelengths);
    leaf_reflectance_sum_.assign(media.size() * wl, 0.0f);
    for (std::size_t m = 0; m < media.size(); ++m)
        for (std::size_t w = 0; w < wl; ++w)
            leaf_reflectance_sum_[m * wl + w] =
                lidar::lidar_leaf_reflectance_sum(closures_, media[m].material_id, static_cast<int32_t>(w));
}

LidarPulseTracer::Scratch LidarPulseTracer::make_scratch() const {
    Scratch s;
    if (!has_media_) return s;
    const std::size_t bins = static_cast<std::size_t>(grid_.num_bins);
    const std::size_t wl = static_cast<std::size_t>(grid_.num_wavelengths);
    const std::size_t media = scene_.optical_turbid_media().size();
    s.extinction.resize(bins);
    s.backscatter.resize(bins * wl);
    s.sigma.resize(media);
    s.beta.resize(media * wl);
    return s;
}

void LidarPulseTracer::add_surface_echo(const float3& sample, const backend::RayHit& hit, float r,
                                        const float* extinction, float weight, float* waveform) const {
    const int32_t bin = lidar::lidar_surface_echo_bin(grid_, r);
    if (bin < 0) return;
    const float transmittance =
        extinction != nullptr ? lidar::lidar_round_trip_transmittance(extinction, bin, grid_.range_resolution)
                              : 1.0f;
    const float cosine = std::fabs(dot(sample, hit.normal));
    if (cosine < lidar::kLidarMinIncidenceCosine) return;
    const float geometry = beam_.sensor_area / (r * r) * (weight * beam_.pulse_energy);
    FieldContext c = field_context_from_hit(hit, HitDifferentials::Ignore);
    c.is_back_face = hit.is_back_face;
    float* row = waveform + static_cast<std::size_t>(bin) * static_cast<std::size_t>(grid_.num_wavelengths);
    for (int32_t w = 0; w < grid_.num_wavelengths; ++w) {
        c.band = w;
        c.wavelength_nm = band_wavelength_or(closures_, w, 0.0f);
        const float rho = lidar::lidar_surface_echo_reflectance(closures_, c);
        const float echo = rho * kInvPi * cosine * geometry * transmittance;
        if (echo > 0.0f) row[w] += echo;
    }
}

}  // namespace tarn::embree
