/*
 * Gathers what stays the same between pulses and offers the closest-hit query that the tracing
 * methods use. The constructor tabulates leaf reflectances per medium and band, and make_scratch
 * sizes the buffer in which volume echoes wait until a beam sample is finished.
 */
#include "embree/lidar/lidar_pulse_tracer.h"

#include <cmath>

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/lidar/lidar_echo_accumulation.h"
#include "common/lidar/lidar_echo_reflectance.h"
#include "common/lidar/lidar_event_classification.h"
#include "embree/scene_rays.h"

namespace tarn::embree {

LidarPulseTracer::LidarPulseTracer(const SceneRays& rays, const lidar::LidarPulseFootprint& footprint,
                                   const lidar::LidarWaveformGrid& grid, const LidarBeamSettings& beam)
    : rays_(rays),
      footprint_(footprint),
      settings_{grid, beam.pulse_energy, beam.sensor_area, std::tan(beam.beam_half_angle_rad)},
      closures_(rays.scene().closure_view()),
      has_media_(!rays.scene().optical_turbid_media().empty()) {
    // The leaf reflectances of a medium depend on neither position nor
    // direction, so they are read once per run instead of per beam sample.
    const auto& media = rays.scene().optical_turbid_media();
    const std::size_t wl = static_cast<std::size_t>(grid.num_wavelengths);
    // Bands of one medium lie next to each other: with 4 bands, band 1 of medium 2 is at 2 * 4 + 1
    // = 9. CpuMediumScene::leaf_reflectance_sum reads with the same formula, so both must change
    // together.
    leaf_reflectance_sum_.assign(media.size() * wl, 0.0f);
    for (std::size_t m = 0; m < media.size(); ++m)
        for (std::size_t w = 0; w < wl; ++w)
            leaf_reflectance_sum_[m * wl + w] =
                lidar::lidar_leaf_reflectance_sum(closures_, media[m].material_id, static_cast<int32_t>(w));
}

LidarPulseTracer::Scratch LidarPulseTracer::make_scratch() const {
    Scratch s;
    // The buffer stays empty without media, since trace_waveform then never calls walk_sample.
    if (!has_media_) return s;
    const std::size_t bins = static_cast<std::size_t>(settings_.grid.num_bins);
    const std::size_t wl = static_cast<std::size_t>(settings_.grid.num_wavelengths);
    s.volume.assign(bins * wl, 0.0f);
    return s;
}

backend::RayHit LidarPulseTracer::trace(const float3& origin, const float3& direction) const {
    return rays_.trace_ray(origin, direction, kRayTMin, kRayTMax, false);
}

}  // namespace tarn::embree
