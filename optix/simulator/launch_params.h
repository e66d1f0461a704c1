/*
 * Lays out one flat block of addresses, counts and settings, with a group of fields per kind of
 * launch and the scene record embedded near the front. A driver fills the shared fields and its
 * own group on the host, and the device programs read the bytes by position. Addresses travel as
 * 64-bit integers, so both sides need agree only on widths and offsets, which are checked at
 * compile time. The inline helpers split a 64-bit photon offset over the two stream words, join it
 * again, and wrap the stop word for tile walks.
 */
#pragma once
// The launch-parameter block every optical, LiDAR, four-component and
// energy-balance launch hands to the device programs as "params". Its bytes
// are a wire format the device programs read at fixed offsets: the
// static_asserts below pin every field. The scene's record travels whole at
// offset 80.

#include <cstddef>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/sampling/walk_stop.h"
#include "optix/scene/scene_records.h"

namespace tarn::optix {

using DevicePointer = std::uint64_t;

// Inserting or widening a field moves everything behind it, so the offsets below, the total size
// and the device programs must change together. The pad members spell out gaps; a 4-byte field can
// take the place of a 4-byte pad without moving its neighbours. The turbid leaf driver starts from
// a value-initialised block, so the groups it does not fill begin as zero.
struct LaunchParams {
    // Backward driver: outputs and image.
    DevicePointer transport_status;
    // Set to 1 by the turbid leaf driver together with the address of its zeroed status word,
    // which it reads back after the launch; a nonzero word is raised as a transport fault.
    std::int32_t has_transport_status;
    std::int32_t pad0;
    DevicePointer film;
    DevicePointer pixel_sum;
    DevicePointer pixel_sum_squares;
    DevicePointer event_aovs;
    DevicePointer order_accumulators;
    std::int32_t order_slots;
    std::int32_t max_output_order;
    std::int32_t width;
    std::int32_t height;
    std::int32_t first_row;
    std::int32_t rows;
    // Held by value, not by address: a driver can alter its own copy, as the turbid leaf driver
    // does when it installs shortwave side fields, without touching the scene manager's record.
    SceneData scene;
    // Per-path work buffers.
    DevicePointer hits;
    DevicePointer rngs;
    std::int32_t path_count;
    std::int32_t band_count;
    // A launch cut into batches (launch_grid_batches.h): the whole grid's
    // depth, which the programs that stride over depth step by (0: the
    // launch's own depth).
    std::uint32_t grid_depth;
    std::int32_t pad1;
    DevicePointer throughput;
    DevicePointer radiance;
    DevicePointer dynamic_throughput;
    DevicePointer dynamic_radiance;
    std::int32_t max_depth;
    std::int32_t roulette_depth;
    std::int32_t samples_per_pixel;
    std::int32_t sample_offset;
    std::int32_t pass_samples;
    // A launch cut into batches: where this batch's indices begin in the
    // whole grid (x, y, z); zero for an uncut launch.
    std::uint32_t launch_origin[3];
    // Photon launches: the low and high words of the batch's first photon
    // index (photon_batch_offset); other launches: a stream number.
    std::int32_t stream_index;
    // Fills the four bytes between stream_index at 1024 and the 8-byte aligned fpar at 1032.
    std::int32_t stream_index_high;
    // Forward driver.
    DevicePointer fpar;
    DevicePointer fpar_direct;
    DevicePointer fpar_diffuse;
    std::int32_t grid_nx;
    std::int32_t grid_ny;
    std::int32_t layer_count;
    float cell_x;
    float cell_y;
    std::int32_t pad4;
    DevicePointer layer_heights;
    double photon_area;
    float sun_probability;
    std::int32_t pad5;
    DevicePointer leaf_accumulators;
    DevicePointer leaf_offsets;
    std::int32_t leaf_count;
    // A one-byte flag; the three pad bytes after it bring the next address to 1128.
    std::uint8_t per_leaf;
    std::uint8_t pad6[3];
    DevicePointer terrain_accumulator;
    std::int32_t terrain_instance;
    std::int32_t batch_photons;
    DevicePointer brf_directions;
    DevicePointer brf_accumulators;
    DevicePointer albedo;
    DevicePointer incident;
    DevicePointer escape;
    std::int32_t brf_count;
    float layer_top;
    // LiDAR driver.
    DevicePointer pulse_origins;
    DevicePointer pulse_directions;
    std::int32_t pulse_count;
    std::int32_t pad7;
    DevicePointer beam_offsets;
    DevicePointer beam_weights;
    std::int32_t beam_sample_count;
    float beam_half_angle;
    float pulse_energy;
    float sensor_area;
    float range_resolution;
    float min_range;
    float max_range;
    std::int32_t range_bins;
    std::int32_t wavelength_count;
    std::int32_t lidar_one;
    DevicePointer raw_waveform;
    DevicePointer convolved_waveform;
    DevicePointer return_slots;
    // Eight reserved bytes at 1296 that keep return_capacity at 1304. Alignment alone would not
    // leave this gap, so removing them shifts the fields behind.
    std::int32_t pad8[2];
    std::int32_t return_capacity;
    std::int32_t pad9;
    DevicePointer receiver_kernel;
    std::int32_t kernel_length;
    std::int32_t kernel_half;
    float peak_threshold;
    std::int32_t max_returns;
    std::uint8_t direct_mode;
    std::uint8_t pad10[7];
    DevicePointer point_records;
    DevicePointer point_counter;
    std::int32_t direct_pulse_count;
    std::int32_t pad11;
    // Energy balance, single band.
    std::int32_t eb_band_type;
    std::int32_t samples_per_element;
    float sun_irradiance;
    float sky_diffuse_radiance;
    float sky_longwave_radiance;
    // Shared beyond the single-band group: the turbid leaf driver writes its request's sun
    // direction here too.
    float sun_direction[3];
    DevicePointer eb_top;
    DevicePointer eb_bottom;
    DevicePointer eb_albedos;
    // Flux driver.
    DevicePointer flux_down;
    DevicePointer flux_up;
    DevicePointer flux_direct;
    DevicePointer flux_diffuse;
    std::int32_t flux_nx;
    std::int32_t flux_ny;
    float flux_extent_x;
    float flux_extent_y;
    std::int32_t flux_max_bounces;
    // Energy balance, multiband.
    std::int32_t mb_band_count;
    DevicePointer mb_sun_irradiance;
    DevicePointer mb_sky_radiance;
    DevicePointer mb_sky_table;
    DevicePointer mb_results[4];
    DevicePointer mb_sunlit_fraction;
    DevicePointer mb_partitioned[4];
    DevicePointer mb_optics[4];
    std::int32_t mb_max_depth;
    std::int32_t mb_band_offset;
    // Turbid leaf radiative transfer.
    DevicePointer tvl_samples[7];
    // With the band and ray counts, gives the extent of the turbid leaf launch: one launch index
    // per sample, band and ray.
    std::int32_t tvl_sample_count;
    std::int32_t tvl_band_count;
    std::int32_t tvl_rays_per_sample;
    std::int32_t tvl_max_depth;
    // Sun irradiance, diffuse sky radiance, then the directional sky table. The first two point at
    // one float per band, zeroed when the request gives none; the third is 0 without a table,
    // which otherwise holds 16 * 32 floats per band.
    DevicePointer tvl_sky[3];
    // Front reflectance, back reflectance and transmittance, in that order, each with one float
    // per medium and band.
    DevicePointer tvl_medium_optics[3];
    // Absorbed top, absorbed bottom, direct top, direct bottom: one float per sample and band,
    // zeroed before the launch. 10 samples in 3 bands take 30 floats each.
    DevicePointer tvl_results[4];
    // One float per sample, not per band.
    DevicePointer tvl_sunlit_probability;
    std::uint8_t tvl_thermal;
    std::uint8_t pad12[7];
    // One float per instance, as is tvl_emissivity. A caller's device array wins over the host
    // copy; the address is 0 when there is neither, as in a shortwave run without device arrays.
    DevicePointer tvl_longwave_radiance;
    DevicePointer tvl_emissivity;
    // Four-component driver.
    DevicePointer four_component_results[2];
    std::int32_t four_component_samples;
    std::int32_t pad13;
    // The host's stop word (host memory the device reads): the walks through
    // the tiles of a periodic scene end early once it is raised.
    DevicePointer stop_word;
};

// The last field, stop_word, starts at 1824 and takes 8 bytes, so the block ends at 1832 with no
// tail padding.
constexpr std::size_t kLaunchParamsBytes = 1832;

// The scene starts at 80, so its 848 bytes end at 928, where hits begins. A change in the record's
// size would move every later field.
static_assert(sizeof(SceneData) == 848);
static_assert(sizeof(LaunchParams) == kLaunchParamsBytes);
// The field's name becomes the assertion's message, so a failed build says which field moved.
#define TARN_LAUNCH_AT(field, offset) static_assert(offsetof(LaunchParams, field) == (offset), #field)
TARN_LAUNCH_AT(transport_status, 0);
TARN_LAUNCH_AT(has_transport_status, 8);
TARN_LAUNCH_AT(film, 16);
TARN_LAUNCH_AT(pixel_sum, 24);
TARN_LAUNCH_AT(pixel_sum_squares, 32);
TARN_LAUNCH_AT(event_aovs, 40);
TARN_LAUNCH_AT(order_accumulators, 48);
TARN_LAUNCH_AT(order_slots, 56);
TARN_LAUNCH_AT(max_output_order, 60);
TARN_LAUNCH_AT(width, 64);
TARN_LAUNCH_AT(height, 68);
TARN_LAUNCH_AT(first_row, 72);
TARN_LAUNCH_AT(rows, 76);
TARN_LAUNCH_AT(scene, 80);
TARN_LAUNCH_AT(hits, 928);
TARN_LAUNCH_AT(rngs, 936);
TARN_LAUNCH_AT(path_count, 944);
TARN_LAUNCH_AT(band_count, 948);
TARN_LAUNCH_AT(grid_depth, 952);
TARN_LAUNCH_AT(throughput, 960);
TARN_LAUNCH_AT(radiance, 968);
TARN_LAUNCH_AT(dynamic_throughput, 976);
TARN_LAUNCH_AT(dynamic_radiance, 984);
TARN_LAUNCH_AT(max_depth, 992);
TARN_LAUNCH_AT(roulette_depth, 996);
TARN_LAUNCH_AT(samples_per_pixel, 1000);
TARN_LAUNCH_AT(sample_offset, 1004);
TARN_LAUNCH_AT(pass_samples, 1008);
// Three 4-byte words from 1012 end at 1024, where stream_index follows without a gap.
TARN_LAUNCH_AT(launch_origin, 1012);
TARN_LAUNCH_AT(stream_index, 1024);
TARN_LAUNCH_AT(fpar, 1032);
TARN_LAUNCH_AT(fpar_direct, 1040);
TARN_LAUNCH_AT(fpar_diffuse, 1048);
TARN_LAUNCH_AT(grid_nx, 1056);
TARN_LAUNCH_AT(grid_ny, 1060);
TARN_LAUNCH_AT(layer_count, 1064);
TARN_LAUNCH_AT(cell_x, 1068);
TARN_LAUNCH_AT(cell_y, 1072);
TARN_LAUNCH_AT(layer_heights, 1080);
TARN_LAUNCH_AT(photon_area, 1088);
TARN_LAUNCH_AT(sun_probability, 1096);
TARN_LAUNCH_AT(leaf_accumulators, 1104);
TARN_LAUNCH_AT(leaf_offsets, 1112);
TARN_LAUNCH_AT(leaf_count, 1120);
TARN_LAUNCH_AT(per_leaf, 1124);
TARN_LAUNCH_AT(terrain_accumulator, 1128);
TARN_LAUNCH_AT(terrain_instance, 1136);
TARN_LAUNCH_AT(batch_photons, 1140);
TARN_LAUNCH_AT(brf_directions, 1144);
TARN_LAUNCH_AT(brf_accumulators, 1152);
TARN_LAUNCH_AT(albedo, 1160);
TARN_LAUNCH_AT(incident, 1168);
TARN_LAUNCH_AT(escape, 1176);
TARN_LAUNCH_AT(brf_count, 1184);
TARN_LAUNCH_AT(layer_top, 1188);
TARN_LAUNCH_AT(pulse_origins, 1192);
TARN_LAUNCH_AT(pulse_directions, 1200);
TARN_LAUNCH_AT(pulse_count, 1208);
TARN_LAUNCH_AT(beam_offsets, 1216);
TARN_LAUNCH_AT(beam_weights, 1224);
TARN_LAUNCH_AT(beam_sample_count, 1232);
TARN_LAUNCH_AT(beam_half_angle, 1236);
TARN_LAUNCH_AT(pulse_energy, 1240);
TARN_LAUNCH_AT(sensor_area, 1244);
TARN_LAUNCH_AT(range_resolution, 1248);
TARN_LAUNCH_AT(min_range, 1252);
TARN_LAUNCH_AT(max_range, 1256);
TARN_LAUNCH_AT(range_bins, 1260);
TARN_LAUNCH_AT(wavelength_count, 1264);
TARN_LAUNCH_AT(lidar_one, 1268);
TARN_LAUNCH_AT(raw_waveform, 1272);
TARN_LAUNCH_AT(convolved_waveform, 1280);
TARN_LAUNCH_AT(return_slots, 1288);
TARN_LAUNCH_AT(return_capacity, 1304);
TARN_LAUNCH_AT(receiver_kernel, 1312);
TARN_LAUNCH_AT(kernel_length, 1320);
TARN_LAUNCH_AT(kernel_half, 1324);
TARN_LAUNCH_AT(peak_threshold, 1328);
TARN_LAUNCH_AT(max_returns, 1332);
TARN_LAUNCH_AT(direct_mode, 1336);
TARN_LAUNCH_AT(point_records, 1344);
TARN_LAUNCH_AT(point_counter, 1352);
TARN_LAUNCH_AT(direct_pulse_count, 1360);
TARN_LAUNCH_AT(eb_band_type, 1368);
TARN_LAUNCH_AT(samples_per_element, 1372);
TARN_LAUNCH_AT(sun_irradiance, 1376);
TARN_LAUNCH_AT(sky_diffuse_radiance, 1380);
TARN_LAUNCH_AT(sky_longwave_radiance, 1384);
TARN_LAUNCH_AT(sun_direction, 1388);
TARN_LAUNCH_AT(eb_top, 1400);
TARN_LAUNCH_AT(eb_bottom, 1408);
TARN_LAUNCH_AT(eb_albedos, 1416);
TARN_LAUNCH_AT(flux_down, 1424);
// flux_up and flux_direct occupy 1432 and 1440, the 16 bytes between flux_down and this field.
TARN_LAUNCH_AT(flux_diffuse, 1448);
TARN_LAUNCH_AT(flux_nx, 1456);
TARN_LAUNCH_AT(flux_ny, 1460);
TARN_LAUNCH_AT(flux_extent_x, 1464);
TARN_LAUNCH_AT(flux_extent_y, 1468);
TARN_LAUNCH_AT(flux_max_bounces, 1472);
TARN_LAUNCH_AT(mb_band_count, 1476);
TARN_LAUNCH_AT(mb_sun_irradiance, 1480);
TARN_LAUNCH_AT(mb_sky_table, 1496);
TARN_LAUNCH_AT(mb_results, 1504);
TARN_LAUNCH_AT(mb_sunlit_fraction, 1536);
TARN_LAUNCH_AT(mb_partitioned, 1544);
TARN_LAUNCH_AT(mb_optics, 1576);
TARN_LAUNCH_AT(mb_max_depth, 1608);
TARN_LAUNCH_AT(mb_band_offset, 1612);
// Seven 8-byte addresses take 56 bytes, which puts tvl_sample_count at 1672.
TARN_LAUNCH_AT(tvl_samples, 1616);
TARN_LAUNCH_AT(tvl_sample_count, 1672);
TARN_LAUNCH_AT(tvl_max_depth, 1684);
TARN_LAUNCH_AT(tvl_sky, 1688);
TARN_LAUNCH_AT(tvl_medium_optics, 1712);
TARN_LAUNCH_AT(tvl_results, 1736);
TARN_LAUNCH_AT(tvl_sunlit_probability, 1768);
TARN_LAUNCH_AT(tvl_thermal, 1776);
TARN_LAUNCH_AT(tvl_longwave_radiance, 1784);
TARN_LAUNCH_AT(tvl_emissivity, 1792);
TARN_LAUNCH_AT(four_component_results, 1800);
TARN_LAUNCH_AT(four_component_samples, 1816);
TARN_LAUNCH_AT(stop_word, 1824);
// Stands outside the offset order: its place is right after stream_index.
TARN_LAUNCH_AT(stream_index_high, 1028);
#undef TARN_LAUNCH_AT

// The photons launched before a forward or flux batch: its photons follow
// the CPU's streams of their absolute indices.
TARN_HOST_DEVICE inline void set_photon_batch_offset(LaunchParams& p, std::int64_t offset) {
    // Working on the unsigned bits makes the split plain. An offset of 2^32 + 7 gives low word 7
    // and high word 1; 3000000000 gives high word 0 and a low word stored as the negative
    // -1294967296.
    const auto bits = static_cast<std::uint64_t>(offset);
    p.stream_index = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    p.stream_index_high = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
}
// Inverse of set_photon_batch_offset, meaningful only for a block that function filled: the turbid
// leaf driver stores a number folded from its seed in stream_index instead.
TARN_HOST_DEVICE inline std::int64_t photon_batch_offset(const LaunchParams& p) {
    // Each word passes through uint32_t before it is widened. Without that, a negative low word
    // would be sign-extended and its one bits would overwrite the high word in the OR.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.stream_index_high)) << 32) |
                                     static_cast<std::uint32_t>(p.stream_index));
}

// What ends the launch's walks through the tiles early: its stop word.
TARN_HOST_DEVICE inline WalkStop launch_walk_stop(const LaunchParams& p) {
    // The address is turned back into a pointer to the host's word, not copied from it, so a stop
    // raised during the launch can still be seen.
    return WalkStop(reinterpret_cast<const void*>(p.stop_word));
}

}  // namespace tarn::optix
