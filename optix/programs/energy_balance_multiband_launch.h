#pragma once
// The multiband energy balance as the device programs run it: launch index
// (x, y, z) is triangle slot x of instance y, tracing samples z, z + depth,
// ... of its faces by the CPU's paths and streams, each result added where
// it belongs (in the CPU's order for a launch one sample deep). Each launch
// index keeps its per-band state in the per-path buffer `throughput`:
// kMultibandBandArrays x n_bands floats at its linear index in its launch
// (x + width (y + height z)), which the driver sizes for one launch batch. The sun's
// irradiance pointer is null for a run without sun, as on the CPU. A run of
// more bands than one launch holds comes as band chunks: the launch's bands
// are the scene's from mb_band_offset on, its request arrays the chunk's.

#include <cstdint>

#include "common/geometry/constants.h"
#include "common/transport/multiband_path_sample.h"
#include "optix/programs/device_api.h"
#include "optix/programs/energy_balance_scene.h"
#include "optix/programs/launch_batch_index.h"
#include "optix/programs/optix_ray_query.h"

namespace tarn::optix::programs {

// The world normal of a hit's primitive, placed by the CPU's rule.
struct SceneFaces {
    const SceneData* scene = nullptr;
    TARN_HOST_DEVICE float3 normal(const backend::RayHit& hit) const { return hit_triangle(*scene, hit).normal; }
};

using DeviceMultibandRun = transport::MultibandWalkRun<DeviceTransportQuery, RequestedSky, SceneFaces>;

// Adds to a result the launch's threads share; a function object, so the
// walk calls it directly (a module file makes no call through a pointer).
struct AddToResult {
    TARN_HOST_DEVICE void operator()(float* result, float value) const { device::atomic_add(result, value); }
};

TARN_HOST_DEVICE inline void balance_launch_face_bands() {
    const LaunchParams& p = device::launch_params();
    const SceneData& s = p.scene;
    const int32_t bands = p.mb_band_count, samples = p.samples_per_element;
    const unsigned x = grid_index_x(p), y = grid_index_y(p);
    LaunchFace face;
    if (bands < 1 || samples < 1 || p.mb_results[0] == 0 || p.throughput == 0 || !launch_face(s, x, y, face)) return;

    DeviceMultibandRun run;
    run.tables = scene_turbid_tables(s);
    run.query = {{s.traversable, kRadianceRay}, nullptr, nullptr, launch_walk_stop(p)};
    run.closures = scene_closure_view(s);
    run.faces.scene = &s;
    run.n_primitives = static_cast<int32_t>(s.primitive_count);
    transport::MultibandRadiationInputs& in = run.in;
    in.n_bands = bands;
    in.band_offset = p.mb_band_offset;
    in.max_depth = p.mb_max_depth;
    in.sun_irradiance = scene_table<float>(p.mb_sun_irradiance);
    in.sky_diffuse_radiance = scene_table<float>(p.mb_sky_radiance);
    in.sky_directional_table = scene_table<float>(p.mb_sky_table);
    in.sun_direction = normalized({p.sun_direction[0], p.sun_direction[1], p.sun_direction[2]});
    in.sw_albedos = scene_table<float>(p.mb_optics[0]);
    in.sw_reflectance = scene_table<float>(p.mb_optics[1]);
    in.sw_back_reflectance = scene_table<float>(p.mb_optics[2]);
    in.sw_transmittance = scene_table<float>(p.mb_optics[3]);
    run.sky = scene_requested_sky(s, bands, in.sky_directional_table, in.sky_diffuse_radiance);
    run.sky.scene_band_offset = p.mb_band_offset;
    run.query.tables = &run.tables;

    transport::MultibandFace f;
    f.triangle = face.triangle;
    f.primitive_id = static_cast<int32_t>(x);
    f.instance_id = static_cast<int32_t>(y);
    f.material = face.material;
    const auto* texcoords = s.mesh_texcoord_buffers != 0
                                ? reinterpret_cast<const float2*>(scene_table<std::uint64_t>(s.mesh_texcoord_buffers)[face.mesh])
                                : nullptr;
    if (texcoords != nullptr) {
        const int3 tri = reinterpret_cast<const int3*>(scene_table<std::uint64_t>(s.mesh_index_buffers)[face.mesh])[x];
        const int32_t corner[3] = {tri.x, tri.y, tri.z};
        for (int k = 0; k < 3; ++k) {
            f.uvs[k][0] = texcoords[corner[k]].x;
            f.uvs[k][1] = texcoords[corner[k]].y;
        }
        f.has_uv = true;
    }

    const bool partition = p.mb_partitioned[0] != 0;
    const bool use_partition = partition && has_absorption_partition(run.closures, f.material);
    const std::size_t i = static_cast<std::size_t>(face.primitive);
    const auto tallies = [&](int side) {
        const auto at = [&](DevicePointer base) {
            return base != 0 ? reinterpret_cast<float*>(base) + i : nullptr;
        };
        return transport::MultibandFaceTallies{at(p.mb_results[side]), at(p.mb_results[2 + side]),
                                               at(p.mb_partitioned[side]), at(p.mb_partitioned[2 + side])};
    };
    const transport::MultibandFaceTallies front = tallies(0), back = tallies(1);
    const bool two_sided = p.mb_results[1] != 0;
    float* sunlit = p.mb_sunlit_fraction != 0 ? reinterpret_cast<float*>(p.mb_sunlit_fraction) + i : nullptr;
    float scratch_sunlit = 0.0f;
    const std::size_t path =
        static_cast<std::size_t>(device::launch_index_x()) +
        static_cast<std::size_t>(device::launch_width()) *
            (static_cast<std::size_t>(device::launch_index_y()) +
             static_cast<std::size_t>(device::launch_height()) * static_cast<std::size_t>(device::launch_index_z()));
    const unsigned depth = grid_depth(p), z = grid_index_z(p);
    const transport::MultibandBands state = transport::multiband_bands(
        reinterpret_cast<float*>(p.throughput) +
            path * static_cast<std::size_t>(transport::kMultibandBandArrays) * static_cast<std::size_t>(bands),
        bands);
    const transport::MultibandSampleWeights weights{kPi / static_cast<float>(samples),
                                                    1.0f / static_cast<float>(samples)};
    for (unsigned k = z; k < static_cast<unsigned>(samples); k += depth) {
        if (const uint32_t fault = transport::multiband_primitive_sample(
                run, f, face.primitive, static_cast<int32_t>(k), use_partition, weights, state, front,
                two_sided ? &back : nullptr, sunlit != nullptr ? sunlit : &scratch_sunlit, AddToResult{})) {
            // A path that could not be followed: the status and the face's results say so.
            report_transport_fault(p, fault);
            device::atomic_add(front.total, std::numeric_limits<float>::quiet_NaN());
            return;
        }
    }
}

}  // namespace tarn::optix::programs
