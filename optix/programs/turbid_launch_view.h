/*
 * Turns the launch parameters' scene record into the one object the shared turbid sample reads.
 * init_device_turbid_context fills it in place: the surface part first, then the medium tables,
 * then the query that points at them, then optional thermal, observation and SIF state, which
 * stays null or empty when the record lacks it. For a collision, collision_source maps a key to a
 * field and owner, locate_turbid_spectral_collision turns that and a position into a row, and
 * turbid_spectral_collision_value reads one band of the row. Faults pass along these steps as
 * nonzero words, since device code cannot throw.
 */
#pragma once
// The backward sample of scenes with optical turbid media as the device
// programs run it: the turbid walk's ray query over optixTrace (the CPU's
// boundary filter as "__anyhit__medium_boundary", the media around a point
// by closest-hit probing), the scene record's turbid tables and per-instance
// state, on top of the surface programs' context.

#include <cstddef>
#include <cstdint>

#include "common/geometry/constants.h"
#include "common/media/optical_turbid_medium_data.h"
#include "common/scene/table_entry.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/backward_sample_start.h"
#include "common/transport/instance_leaf_emission.h"
#include "common/transport/media_probe.h"
#include "common/transport/turbid_collision_word.h"
#include "common/transport/turbid_scene_tables.h"
#include "common/transport/turbid_source_row.h"
#include "common/turbid/turbid_field_device_descent.h"
#include "optix/programs/backward_launch_view.h"
#include "optix/programs/transport_ray_query.h"

namespace tarn::optix::programs {

// The per-instance turbid thermal state of the scene record.
struct DeviceInstanceThermal {
    // The four arrays are set together or not at all, so a reader that finds instance_thermal
    // non-null need not test them one by one.
    const float* temperature_sunlit = nullptr;
    const float* temperature_shaded = nullptr;
    const float* sunlit_fraction = nullptr;
    const float* emissivity = nullptr;
};

// The scene record's resident observation fields as the shared source row
// rule reads them.
struct DeviceSourceField {
    // Member order matters: init_device_turbid_context fills this struct by position. front and
    // back have the same type, so swapping them here would still compile and exchange the two leaf
    // faces.
    const backend::TurbidFieldDeviceCell* cells = nullptr;
    const backend::TurbidFieldDeviceBounds* bounds = nullptr;
    const backend::TurbidFieldDeviceBin* bins = nullptr;
    const float* front = nullptr;
    const float* back = nullptr;
    const int32_t* instance_map = nullptr;
    uint32_t cell_count_ = 0;
    uint32_t owner_count = 0;
    uint32_t band_count = 0;
    uint32_t instance_map_length = 0;

    // Widened to 64 bits so that the product of cells, bins and bands is not computed in 32.
    TARN_HOST_DEVICE uint64_t cell_count() const { return cell_count_; }
    // Bins lie in runs of kTurbidFieldBins per cell: bin 3 of cell 2 is entry 2 * kTurbidFieldBins
    // + 3. Neither index is checked here. A NaN weight compares false and so counts as
    // unpopulated.
    TARN_HOST_DEVICE bool populated(uint64_t cell, int bin) const {
        return bins[cell * backend::kTurbidFieldBins + static_cast<uint64_t>(bin)].weight > 0.0f;
    }
    // The 32-bit "no parent" marker has to be translated: merely widened it would be 4294967295,
    // which looks like an ordinary cell index.
    TARN_HOST_DEVICE uint64_t parent(uint64_t cell) const {
        const uint32_t p = cells[cell].parent;
        return p == 0xFFFFFFFFu ? transport::kNoSourceCell : p;
    }
};

// The field owner serving a boundary instance, or the fault its collisions
// end on; false when none serves it.
struct DeviceCollisionSource {
    // Also set when fault is nonzero, so a faulted source still tests true. Look at fault before
    // using owner, which is then 0 and could be mistaken for the first owner.
    const DeviceSourceField* field = nullptr;
    uint32_t owner = 0;
    uint32_t fault = 0;
    TARN_HOST_DEVICE explicit operator bool() const { return field != nullptr; }
};

// Where a collision's source values lie. The row does not depend on the band, so one lookup can
// serve several bands; it means something only while fault is 0.
struct DeviceSpectralCollision {
    const DeviceSourceField* field = nullptr;
    uint64_t row = 0;
    uint32_t fault = 0;
};

// The source must test true, because its field is dereferenced at once. A fault it carries is
// handed on before owner indexes the bounds. Otherwise the descent finds the deepest cell for the
// position among the owner's cells, and the shared rule writes the row and returns its own fault
// word, 0 when there is none.
TARN_HOST_DEVICE inline DeviceSpectralCollision locate_turbid_spectral_collision(const DeviceCollisionSource& source,
                                                                                 const float3& position,
                                                                                 const float3& leaf_normal) {
    const DeviceSourceField& f = *source.field;
    DeviceSpectralCollision c;
    c.field = &f;
    c.fault = source.fault;
    if (c.fault != 0) return c;
    const backend::TurbidFieldDeviceBounds& b = f.bounds[source.owner];
    const float point[3] = {position.x, position.y, position.z};
    const uint32_t cell = backend::deepest_cell(f.cells, b, f.cell_count_, source.owner, point);
    c.fault = transport::turbid_source_row(f, b.first_cell, b.end_cell, cell, leaf_normal, c.row);
    return c;
}

// Does not look at at.fault: a source that came in with a fault has row 0, which would read like
// any other row, so the caller tests the fault first. The size handed on counts the floats of one
// face's whole table.
TARN_HOST_DEVICE inline float turbid_spectral_collision_value(const DeviceSpectralCollision& at, uint64_t band,
                                                              bool lower_face, uint32_t& fault) {
    const DeviceSourceField& f = *at.field;
    const uint64_t size = f.cell_count() * backend::kTurbidFieldBins * f.band_count;
    return transport::turbid_source_value(lower_face ? f.back : f.front, size, at.row, f.band_count, band, fault);
}

// The launch as the shared turbid sample reads it. Built in place (the walk's
// query points at the tables beside it) and never copied.
struct DeviceTurbidContext : DeviceBackwardContext {
    using Query = DeviceTransportQuery;
    DeviceTransportQuery query;  // the walk's; the surface context's own answers the sun queries
    transport::TurbidSceneTables tables;
    // These three repeat what tables holds and must be set again whenever tables is.
    const OpticalTurbidMediumData* media = nullptr;
    std::int32_t media_count = 0;
    bool has_homogeneous = false;
    std::int32_t max_depth = 0;
    DeviceInstanceThermal thermal;
    // Null, or the address of the thermal member above. A copied context would point into the
    // object it was copied from.
    const DeviceInstanceThermal* instance_thermal = nullptr;
    std::int32_t instance_count = 0;
    const float* instance_sif = nullptr;
    std::size_t instance_sif_size = 0;
    transport::InstanceSifGrids instance_sif_grids;

    DeviceTurbidContext() = default;
    DeviceTurbidContext(const DeviceTurbidContext&) = delete;
    DeviceTurbidContext& operator=(const DeviceTurbidContext&) = delete;

    DeviceSourceField sources;  // the observation mode's resident fields, empty when none

    static constexpr bool kServesSpectralSources = true;
    // An entry is tested for a fault before it is tested as an owner; the other way round, a fault
    // code outside the owner range would pass for "no source" and be lost. With owner_count 3, an
    // unfaulted entry 2 gives owner 2 and an entry 3 gives the empty source.
    TARN_HOST_DEVICE DeviceCollisionSource collision_source(int32_t key) const {
        if (sources.instance_map == nullptr || !table_has_entry(key, sources.instance_map_length)) return {};
        const int32_t owner = sources.instance_map[key];
        if (const uint32_t fault = transport::collision_fault_of(owner); fault != 0) return {&sources, 0, fault};
        if (!table_has_entry(owner, sources.owner_count)) return {};
        return {&sources, static_cast<uint32_t>(owner), 0};
    }
    // No neighbour rays on the device.
    TARN_HOST_DEVICE void first_hit_footprint(const transport::BackwardDifferentials&, backend::RayHit&) const {}
};

// The instances' SIF source grids of the record, their sizes from the counts
// they were set with, over `instances` crowns (unusable when any is missing).
TARN_HOST_DEVICE inline transport::InstanceSifGrids scene_sif_grids(const SceneData& s, std::int32_t instances) {
    transport::InstanceSifGrids g;
    // A negative count would wrap to a huge size; taken as 0 it makes the sizes 0 and the grids
    // unusable.
    const std::size_t crowns = instances > 0 ? static_cast<std::size_t>(instances) : 0;
    // Widened before multiplying. With 4 bands, 10 crowns, 8 cells and 6 by 12 angle bins, spectra
    // is 40 and bins 72, so spatial holds 320 floats, orientation 2880 and each joint grid 23040.
    const std::size_t spectra = std::size_t{s.sif_source_band_count} * crowns, cells = s.sif_spatial_cell_stride,
                      bins = std::size_t{s.sif_theta_bins} * s.sif_phi_bins;
    g.spatial = scene_table<float>(s.sif_spatial);
    g.spatial_size = g.spatial != nullptr ? spectra * cells : 0;
    g.orientation = scene_table<float>(s.sif_orientation);
    g.orientation_size = g.orientation != nullptr ? spectra * bins : 0;
    g.joint = scene_table<float>(s.sif_joint);
    g.joint_size = g.joint != nullptr ? spectra * cells * bins : 0;
    g.direct_joint = scene_table<float>(s.sif_direct_joint);
    g.direct_joint_size = g.direct_joint != nullptr ? spectra * cells * bins : 0;
    g.bounds_min = scene_table<float>(s.sif_bounds_min);
    g.bounds_max = scene_table<float>(s.sif_bounds_max);
    g.grid_dims = scene_table<std::int32_t>(s.sif_grid_dims);
    g.cell_stride = static_cast<std::int32_t>(s.sif_spatial_cell_stride);
    g.theta_bins = static_cast<std::int32_t>(s.sif_theta_bins);
    g.phi_bins = static_cast<std::int32_t>(s.sif_phi_bins);
    // The joint grids are not required: a size of 0 marks them absent while the others stay
    // usable.
    g.usable = g.spatial_size > 0 && g.orientation_size > 0 && g.bounds_min != nullptr && g.bounds_max != nullptr &&
               g.grid_dims != nullptr && g.cell_stride > 0 && g.theta_bins > 0 && g.phi_bins > 0;
    return g;
}

// Expects a freshly constructed context: thermal, instance_thermal and sources are written only
// when the record has them, so a reused one would keep those of an earlier launch.
TARN_HOST_DEVICE inline void init_device_turbid_context(DeviceTurbidContext& c, const LaunchParams& p) {
    // Assigns the base part only. It comes first because the query below is made from the surface
    // state and its walk_stop.
    static_cast<DeviceBackwardContext&>(c) = device_backward_context(p);
    const SceneData& s = p.scene;
    c.tables = scene_turbid_tables(s);
    const transport::TurbidSceneTables& t = c.tables;
    c.query.rays = DeviceBackwardContext::query_of(c);
    // The address of the member, not of a local, so c must stay where it is while the query is
    // used.
    c.query.tables = &c.tables;
    c.query.stop = c.walk_stop;
    c.media = t.media;
    c.media_count = t.media_count;
    c.has_homogeneous = t.has_homogeneous;
    c.max_depth = p.max_depth;
    c.instance_count = static_cast<std::int32_t>(s.instance_count);
    if (s.instance_sunlit_temperatures != 0 && s.instance_shaded_temperatures != 0 &&
        s.instance_sunlit_fractions != 0 && s.instance_emissivities != 0) {
        c.thermal = {scene_table<float>(s.instance_sunlit_temperatures),
                     scene_table<float>(s.instance_shaded_temperatures),
                     scene_table<float>(s.instance_sunlit_fractions), scene_table<float>(s.instance_emissivities)};
        c.instance_thermal = &c.thermal;
    }
    const TurbidObservationView& o = s.observation;
    // If one address is missing, sources keeps its null instance_map and collision_source answers
    // with the empty source.
    if (o.instance_map != 0 && o.cells != 0 && o.bounds != 0 && o.bins != 0 && o.front_sources != 0 &&
        o.back_sources != 0) {
        c.sources = {scene_table<backend::TurbidFieldDeviceCell>(o.cells),
                     scene_table<backend::TurbidFieldDeviceBounds>(o.bounds),
                     scene_table<backend::TurbidFieldDeviceBin>(o.bins),
                     scene_table<float>(o.front_sources),
                     scene_table<float>(o.back_sources),
                     scene_table<int32_t>(o.instance_map),
                     o.cell_count,
                     o.owner_count,
                     o.band_count,
                     o.instance_map_length};
    }
    c.instance_sif = scene_table<float>(s.instance_sif_spectra);
    // Counted in floats: 5 bands over 100 instances give 500.
    c.instance_sif_size =
        c.instance_sif != nullptr
            ? static_cast<std::size_t>(s.instance_sif_band_count) * static_cast<std::size_t>(c.instance_count)
            : 0;
    c.instance_sif_grids = scene_sif_grids(s, c.instance_count);
}

}  // namespace tarn::optix::programs
