/*
 * Sums what rays gather on the two sides of one leaf sample in one band, once per launch index.
 * The launch record and scene tables fill a walk run and a leaf point; both must be complete
 * before the two absorptances are taken and the ray loop starts. Rays tally into locals, which are
 * added to four result arrays at the end. Launch indices that differ only in z share those entries
 * and meet only in the atomic updates.
 */
#pragma once
// The turbid leaf radiative transfer as the device programs run it: launch
// index (x, y, z) is leaf sample x in band y, tracing rays z, z + depth, ...
// of it by the CPU's walks and streams, the sums added to the sample's
// entries (in the CPU's order for a launch one ray deep).

#include <cstdint>

#include "common/geometry/constants.h"
#include "common/transport/leaf_rrt_walk.h"
#include "optix/programs/device_api.h"
#include "optix/programs/energy_balance_scene.h"
#include "optix/programs/launch_batch_index.h"
#include "optix/programs/optix_ray_query.h"

namespace tarn::optix::programs {

using DeviceLeafRRTWalk = transport::LeafRRTWalkRun<DeviceTransportQuery, RequestedSky>;

// Adds to whatever the result entries already hold, so they must be cleared before the first batch
// of a run and left alone between its batches.
TARN_HOST_DEVICE inline void trace_launch_leaf_sample() {
    const LaunchParams& p = device::launch_params();
    const SceneData& s = p.scene;
    const int32_t n = p.tvl_sample_count, bands = p.tvl_band_count;
    const unsigned x = grid_index_x(p), y = grid_index_y(p);
    // The counts are tested as signed values first: a count of -1 cast to unsigned would let every
    // x or y through. The ray count test also keeps the division for the weight away from zero.
    if (n < 1 || bands < 1 || p.tvl_rays_per_sample < 1 || x >= static_cast<unsigned>(n) ||
        y >= static_cast<unsigned>(bands))
        return;
    const int32_t sample = static_cast<int32_t>(x), band = static_cast<int32_t>(y);

    DeviceLeafRRTWalk run;
    run.tables = scene_turbid_tables(s);
    run.query = {{s.traversable, kRadianceRay}, nullptr, nullptr, launch_walk_stop(p)};
    run.closures = scene_closure_view(s);
    // The directional table is passed before the diffuse radiance, the reverse of their order in
    // tvl_sky.
    run.sky = scene_requested_sky(s, bands, scene_table<float>(p.tvl_sky[2]), scene_table<float>(p.tvl_sky[1]));
    run.sun_direction = normalized({p.sun_direction[0], p.sun_direction[1], p.sun_direction[2]});
    run.sun_irradiance = scene_table<float>(p.tvl_sky[0]);
    run.sunlit_band = transport::leaf_rrt_sunlit_band(run.sun_irradiance, bands);
    run.thermal_mode = p.tvl_thermal != 0;
    run.max_depth = p.tvl_max_depth;
    run.longwave.instance_lw_radiance = scene_table<float>(p.tvl_longwave_radiance);
    run.longwave.instance_emissivity = scene_table<float>(p.tvl_emissivity);
    run.longwave.instance_count = static_cast<int32_t>(s.instance_count);
    run.longwave.scene_temperatures = scene_table<float>(s.primitive_temperatures);
    run.longwave.scene_temperature_count = static_cast<int32_t>(s.primitive_temperature_count);
    run.longwave.scene_emissivities = scene_table<float>(s.primitive_emissivities);
    run.longwave.scene_emissivity_count = static_cast<int32_t>(s.primitive_emissivity_count);
    // The query reads the tables of this run, where they now lie.
    run.query.tables = &run.tables;

    // Positions and normals are packed three floats to a sample, so sample 5 starts at float 15.
    const float* positions = scene_table<float>(p.tvl_samples[0]) + 3 * static_cast<std::size_t>(sample);
    const float* normals = scene_table<float>(p.tvl_samples[1]) + 3 * static_cast<std::size_t>(sample);
    const int32_t* instance_ids = scene_table<int32_t>(p.tvl_samples[3]);
    transport::LeafRRTPoint leaf;
    leaf.position = {positions[0], positions[1], positions[2]};
    leaf.normal = transport::leaf_rrt_unit_normal({normals[0], normals[1], normals[2]});
    leaf.medium = scene_table<int32_t>(p.tvl_samples[2])[sample];
    // Set before the media look-up below, which takes both medium and key; -1 stands for a run
    // without instance ids.
    leaf.key = instance_ids != nullptr ? instance_ids[sample] : -1;
    leaf.active = transport::leaf_sample_media(scene_table<int32_t>(p.tvl_samples[4]),
                                               scene_table<int32_t>(p.tvl_samples[5]),
                                               scene_table<int32_t>(p.tvl_samples[6]), sample, leaf.medium, leaf.key);
    const float a_top = transport::leaf_rrt_face_absorptance(run, leaf, band, false);
    const float a_bottom = transport::leaf_rrt_face_absorptance(run, leaf, band, true);

    // The same for every sample, band and ray, which go to the walk separately; stream_index 2
    // gives 15855.
    const uint64_t sequence = static_cast<uint64_t>(static_cast<uint32_t>(p.stream_index)) * 7919ull + 17ull;
    // The rays of all z together make up tvl_rays_per_sample, so the entry ends as pi times their
    // mean.
    const float weight = kPi / static_cast<float>(p.tvl_rays_per_sample);
    const auto hit_within = [&](const float3& o, const float3& d, float t) {
        return run.query.rays.closest(o, d, 0.0f, t);
    };
    leaf.face = transport::leaf_rrt_sample_face(run.tables, hit_within, leaf.position, leaf.normal);
    float top = 0.0f, bottom = 0.0f, direct_top = 0.0f, direct_bottom = 0.0f, sunlit = 0.0f;
    const transport::LeafRRTTallies tallies{&top, &bottom, &direct_top, &direct_bottom, &sunlit};
    const unsigned depth = grid_depth(p), first_ray = grid_index_z(p);
    // With 10 rays and depth 4, z = 1 traces rays 1, 5 and 9; a z past the last ray adds zeros.
    for (unsigned ray = first_ray; ray < static_cast<unsigned>(p.tvl_rays_per_sample); ray += depth) {
        if (const uint32_t fault = transport::leaf_rrt_ray(run, hit_within, leaf, sample, band,
                                                           static_cast<int32_t>(ray), sequence, weight, a_top,
                                                           a_bottom, tallies)) {
            // A walk that could not be followed: the status and the sample's entries say so.
            report_transport_fault(p, fault);
            // NaN survives every later addition, so the other launch indices cannot hide the
            // failure. The direct sums keep what was gathered so far.
            top = bottom = std::numeric_limits<float>::quiet_NaN();
            break;
        }
    }
    // Band-major: with n = 100, sample 5 of band 2 is entry 205.
    const std::size_t e = static_cast<std::size_t>(band) * static_cast<std::size_t>(n) + static_cast<std::size_t>(sample);
    device::atomic_add(reinterpret_cast<float*>(p.tvl_results[0]) + e, top);
    device::atomic_add(reinterpret_cast<float*>(p.tvl_results[1]) + e, bottom);
    device::atomic_add(reinterpret_cast<float*>(p.tvl_results[2]) + e, direct_top);
    device::atomic_add(reinterpret_cast<float*>(p.tvl_results[3]) + e, direct_bottom);
    // The first ray of the first lit band alone traces the sun's transmittance.
    if (band == run.sunlit_band && first_ray == 0 && p.tvl_sunlit_probability != 0)
        reinterpret_cast<float*>(p.tvl_sunlit_probability)[sample] = sunlit;
}

}  // namespace tarn::optix::programs
