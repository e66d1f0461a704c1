#pragma once
// Emission at a leaf collision from the per-instance state of the turbid
// crowns, where no resident spectral source field serves the collision:
// thermal emission from the instance's sunlit and shaded temperatures, and
// fluorescence from the instance's spectra and source grids. On the CPU and
// in the device programs; the context adds instance_thermal, instance_count,
// instance_sif, instance_sif_size and instance_sif_grids to the backward
// path events' context.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/closures/material_closures.h"
#include "common/closures/thermal_closure.h"
#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/illumination/planck_radiance.h"
#include "common/materials/material_records.h"
#include "common/scene/table_entry.h"
#include "common/transport/backward_turbid_path.h"
#include "common/transport/instance_leaf_emission.h"
#include "common/transport/optical_event_classes.h"

namespace tarn::transport {

// A leaf collision at `position` in the medium entered through instance
// `key`, whose leaves are of `material` (index `material_id`); `leaf_normal`
// as sampled (z >= 0).
struct LeafEmissionSite {
    float3 position;
    float3 leaf_normal;
    int32_t key = -1;
    const MaterialData* material = nullptr;
    int32_t material_id = -1;
};

// The leaf's field context in band 0.
template <class Ctx>
TARN_HOST_DEVICE FieldContext leaf_context(const Ctx& c, const LeafEmissionSite& site) {
    FieldContext f;
    f.position = site.position;
    f.material_id = site.material_id;
    f.instance_id = site.key;
    f.band = 0;
    f.wavelength_nm = c.wavelength(0);
    return f;
}

// Thermal emission from the material's thermal closure, replaced by the
// instance's turbid thermal state where one is set. Returns the fault word of
// the sun path that splits sunlit and shaded leaves.
template <class Ctx, class Query, class Rec>
TARN_HOST_DEVICE uint32_t add_instance_thermal_emission(const Ctx& c, const BackwardTurbidPath<Query>& path,
                                                        const LeafEmissionSite& site, Rec& rec) {
    FieldContext context = leaf_context(c, site);
    const ThermalClosure base = evaluate_thermal_closure(c.closures, *site.material, context);
    float sunlit = 0.0f, shaded = 0.0f, fraction = 0.0f;
    if (base.valid && base.split_sunlit_shaded) {
        sunlit = base.temperature_sunlit;
        shaded = base.temperature_shaded;
        fraction = 0.5f;
    } else if (base.valid) {
        sunlit = shaded = base.temperature;
    }
    float emissivity = -1.0f;  // negative: per band from the closure
    const int32_t key = site.key;
    if (c.instance_thermal != nullptr && table_has_entry(key, c.instance_count)) {
        const auto i = static_cast<std::size_t>(key);
        sunlit = c.instance_thermal->temperature_sunlit[i];
        shaded = c.instance_thermal->temperature_shaded[i];
        emissivity = c.instance_thermal->emissivity[i];
        const float f = c.instance_thermal->sunlit_fraction[i];
        fraction = f >= 0.0f ? std::min(f, 1.0f) : 0.0f;
    }
    if (std::fabs(sunlit - shaded) > 1e-6f) {
        const ActiveTurbidMedia* observation = path.camera_observation();
        const TurbidVisibility v = turbid_sun_visibility(c, path, site.position, -1, observation);
        if (v.fault != 0) return v.fault;
        fraction = v.blocked ? 0.0f : (observation != nullptr ? v.hotspot : v.plain);
    }
    if (!emitting_temperature(sunlit) || !emitting_temperature(shaded)) return 0;
    for (int32_t b = 0; b < c.bands; ++b) {
        float e = emissivity;
        if (e < 0.0f) {
            context.band = b;
            context.wavelength_nm = c.wavelength(b);
            const ThermalClosure t = b == 0 ? base : evaluate_thermal_closure(c.closures, *site.material, context);
            if (!t.valid) continue;
            e = t.emissivity;
        }
        const float w = c.wavelength(b);
        const double value = mixed_leaf_emission(e, fraction, planck_radiance(w, sunlit), planck_radiance(w, shaded));
        rec.accumulate(b, kEventEmission, path.order, c.request, value * rec.throughput[b]);
    }
    return 0;
}

// Fluorescence of the instance's spectra (nothing when none are set or the
// key is no instance), refined by its spatial and orientation source grids.
// Returns the fault word of the sun path the direct part reads.
template <class Ctx, class Query, class Rec>
TARN_HOST_DEVICE uint32_t add_instance_fluorescence(const Ctx& c, const BackwardTurbidPath<Query>& path,
                                                    const LeafEmissionSite& site, Rec& rec) {
    const int32_t i = site.key;
    if (c.instance_sif == nullptr || !table_has_entry(i, c.instance_count)) return 0;
    const int64_t n = c.instance_count;
    const InstanceSifGrids& grids = c.instance_sif_grids;
    SifSourceCell cell;
    float direct_weight = 0.0f;  // how much more light the hotspot lets through on the camera ray
    if (grids.usable) {
        cell = locate_sif_source_cell(grids, i, site.position, site.leaf_normal);
        const ActiveTurbidMedia* observation = path.camera_observation();
        if (grids.joint_size > 0 && grids.direct_joint_size > 0 && observation != nullptr) {
            const TurbidVisibility v = turbid_sun_visibility(c, path, site.position, -1, observation);
            if (v.fault != 0) return v.fault;
            if (!v.blocked) direct_weight = v.hotspot - v.plain;
        }
    }
    for (int32_t b = 0; b < c.bands; ++b) {
        const int64_t base_index = static_cast<int64_t>(b) * n + i;
        if (!table_has_entry(base_index, static_cast<int64_t>(c.instance_sif_size))) break;
        const float value = instance_fluorescence(grids, n, i, b, c.instance_sif[base_index], cell, direct_weight);
        rec.accumulate(b, kEventEmission, path.order, c.request, static_cast<double>(value) * rec.throughput[b]);
    }
    return 0;
}

}  // namespace tarn::transport
