/*
 * Adds what the leaves of a turbid crown emit at one collision to the sample record, each band
 * weighted by the throughput the path arrived with. The thermal function settles one sunlit and
 * one shaded temperature, asks the sun path how much of the leaf is lit when they differ, and
 * mixes two Planck radiances. The fluorescence function finds the source cell once and reads a
 * value per band. Both leave the throughput alone, and both return a nonzero fault before they
 * have added anything.
 */
#include "embree/integrators/backward/turbid_instance_emission.h"

#include <algorithm>
#include <cmath>

#include "common/closures/material_closures.h"
#include "common/fields/field_context.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/illumination/planck_radiance.h"
#include "common/transport/instance_leaf_emission.h"

namespace tarn::embree {
namespace {

using product::kEventEmission;

// The leaf's field context in band 0.
FieldContext leaf_context(const BackwardContext& c, const LeafEmissionSite& site) {
    FieldContext f;
    f.position = site.position;
    f.material_id = site.material_id;
    f.instance_id = site.key;
    f.band = 0;
    f.wavelength_nm = c.wavelength(0);
    return f;
}

}  // namespace

uint32_t add_instance_thermal_emission(const BackwardContext& c, const TurbidPath& path,
                                       const LeafEmissionSite& site, product::OpticalSampleRecord& rec) {
    FieldContext context = leaf_context(c, site);
    const ThermalClosure base = evaluate_thermal_closure(c.closures, *site.material, context);
    float sunlit = 0.0f, shaded = 0.0f, fraction = 0.0f;
    if (base.valid && base.split_sunlit_shaded) {
        sunlit = base.temperature_sunlit;
        shaded = base.temperature_shaded;
        // A placeholder that survives only while the two temperatures agree within 1e-6, where the
        // split hardly matters. Otherwise the instance state or the sun path replaces it.
        fraction = 0.5f;
    } else if (base.valid) {
        sunlit = shaded = base.temperature;
    }
    float emissivity = -1.0f;  // negative: per band from the closure
    const int32_t key = site.key;
    if (c.instance_thermal != nullptr && key >= 0 && key < c.instance_count) {
        const auto i = static_cast<std::size_t>(key);
        sunlit = c.instance_thermal->temperature_sunlit[i];
        shaded = c.instance_thermal->temperature_shaded[i];
        emissivity = c.instance_thermal->emissivity[i];
        const float f = c.instance_thermal->sunlit_fraction[i];
        // Clamps into 0 to 1: 1.3 becomes 1, and a negative value or NaN becomes 0 because the
        // comparison fails.
        fraction = f >= 0.0f ? std::min(f, 1.0f) : 0.0f;
    }
    if (std::fabs(sunlit - shaded) > 1e-6f) {
        const transport::ActiveTurbidMedia* observation = path.camera_observation();
        const transport::TurbidVisibility v =
            turbid_sun_visibility(c, path, site.position + kRayStep * c.sun, -1, observation);
        if (v.fault != 0) return v.fault;
        fraction = v.blocked ? 0.0f : (observation != nullptr ? v.hotspot : v.plain);
    }
    // Both temperatures must be positive, and NaN fails too; a single zero silences the other part
    // as well.
    if (!(sunlit > 0.0f && shaded > 0.0f)) return 0;
    for (int32_t b = 0; b < c.bands; ++b) {
        float e = emissivity;
        if (e < 0.0f) {
            context.band = b;
            context.wavelength_nm = c.wavelength(b);
            // Band 0 reuses the closure evaluated above, whose context already had band 0 and its
            // wavelength.
            const ThermalClosure t = b == 0 ? base : evaluate_thermal_closure(c.closures, *site.material, context);
            if (!t.valid) continue;
            e = t.emissivity;
        }
        const float w = c.wavelength(b);
        const double value =
            transport::mixed_leaf_emission(e, fraction, planck_radiance(w, sunlit), planck_radiance(w, shaded));
        rec.accumulate(b, kEventEmission, path.order, c.request, value * rec.throughput[b]);
    }
    return 0;
}

uint32_t add_instance_fluorescence(const BackwardContext& c, const TurbidPath& path, const LeafEmissionSite& site,
                                   product::OpticalSampleRecord& rec) {
    const int32_t i = site.key;
    if (c.instance_sif == nullptr || i < 0 || i >= c.instance_count) return 0;
    const int64_t n = c.instance_count;
    const transport::InstanceSifGrids& grids = c.instance_sif_grids;
    transport::SifSourceCell cell;
    float direct_weight = 0.0f;  // how much more light the hotspot lets through on the camera ray
    if (grids.usable) {
        cell = transport::locate_sif_source_cell(grids, i, site.position, site.leaf_normal);
        const transport::ActiveTurbidMedia* observation = path.camera_observation();
        // The sun path is traced only when both joint grids exist and the path has a camera
        // observation; in other cases the weight stays 0.
        if (grids.joint_size > 0 && grids.direct_joint_size > 0 && observation != nullptr) {
            const transport::TurbidVisibility v =
                turbid_sun_visibility(c, path, site.position + kRayStep * c.sun, -1, observation);
            if (v.fault != 0) return v.fault;
            if (!v.blocked) direct_weight = v.hotspot - v.plain;
        }
    }
    for (int32_t b = 0; b < c.bands; ++b) {
        // Spectra lie band after band, n instances each: with n = 10, band 2 of instance 3 is at
        // 23. The index only grows with the band, so the first one past the end stops the loop.
        const int64_t base_index = static_cast<int64_t>(b) * n + i;
        if (static_cast<std::size_t>(base_index) >= c.instance_sif_size) break;
        const float value =
            transport::instance_fluorescence(grids, n, i, b, c.instance_sif[base_index], cell, direct_weight);
        rec.accumulate(b, kEventEmission, path.order, c.request, static_cast<double>(value) * rec.throughput[b]);
    }
    return 0;
}

}  // namespace tarn::embree
