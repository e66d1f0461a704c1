#pragma once
// Traces single LiDAR pulses through a built scene: the direct return of a
// pulse's central ray, or the raw waveform (before the receiver response) of
// first-order surface echoes and single-scattering volume echoes along every
// beam sample of the footprint. Everything that does not change from pulse to
// pulse is gathered once per run; pulses may be traced from many threads at
// once, each with its own scratch. Deterministic: no random sampling.

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/closures/closure_scene_view.h"
#include "common/geometry/ray.h"
#include "common/geometry/vector_types.h"
#include "common/lidar/lidar_pulse_footprint.h"
#include "common/lidar/lidar_pulse_sampling.h"
#include "common/lidar/lidar_return_record.h"
#include "common/lidar/lidar_waveform_grid.h"
#include "embree/scene_rays.h"

namespace tarn::embree {

struct LidarBeamSettings {
    float beam_half_angle_rad = 0.0005f;
    float pulse_energy = 1.0f;
    float sensor_area = 0.1f;
};

class LidarPulseTracer {
public:
    // Per-thread working storage of trace_waveform.
    struct Scratch {
        // Per bin and band: the volume echoes of the current beam sample,
        // added to the waveform after its surface echo.
        std::vector<float> volume;
    };

    // The scene, footprint and grid must outlive the tracer and stay unchanged.
    LidarPulseTracer(const SceneRays& rays, const lidar::LidarPulseFootprint& footprint,
                     const lidar::LidarWaveformGrid& grid, const LidarBeamSettings& beam);

    Scratch make_scratch() const;

    // Direct mode: when the first hit of the central ray (any surface, medium
    // boundaries included) lies within [min_range, max_range], appends its
    // record with the Lambertian-type intensity of band 0, seen under the
    // cosine between the reversed direction and the shading normal. Returns
    // whether a record was appended. `direction` must be a unit vector.
    bool trace_direct(int32_t pulse_index, const float3& origin, const float3& direction,
                      std::vector<lidar::LidarReturnRecord>& points) const;

    // Waveform mode: overwrites `waveform` (num_bins x num_wavelengths floats,
    // bin-major) with the pulse's raw waveform. `direction` must be a unit
    // vector. In scenes with turbid media, finding the media around the origin
    // may throw backend::TransportFailure (homogeneous media only). A pulse
    // may have millions of beam samples: once `stop` is set, it returns within
    // kStopStride of them with the waveform unfinished.
    void trace_waveform(const float3& origin, const float3& direction, Scratch& scratch, float* waveform,
                        const std::atomic<uint32_t>* stop = nullptr) const;

    static constexpr std::size_t kStopStride = 4096;

private:
    backend::RayHit trace(const float3& origin, const float3& direction) const;
    // Walks the beam sample through media and surfaces (lidar_medium_walk.h):
    // its surface echo, then its volume echoes, added to the waveform.
    void walk_sample(const float3& origin, const float3& sample, float weight, Scratch& scratch,
                     float* waveform) const;

    SceneRays rays_;
    const lidar::LidarPulseFootprint& footprint_;
    lidar::LidarPulseSettings settings_;
    ClosureSceneView closures_;
    bool has_media_ = false;
    std::vector<float> leaf_reflectance_sum_;  // per medium and band
};

}  // namespace tarn::embree
