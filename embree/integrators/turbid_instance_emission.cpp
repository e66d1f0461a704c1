/*
 * Adds the light that a leaf inside a turbid instance emits towards the path: thermal radiation
 * from its sunlit and shaded temperatures, and fluorescence from per-instance spectra. Both
 * functions take the leaf site and multiply the emission by the record's current throughput, so
 * they must be called before the event's scattering changes it. Per-instance tables are used when
 * the site's key lies inside them; thermal emission otherwise falls back to the material's
 * closure, while fluorescence adds nothing. Sun visibility from the leaf decides how the sunlit
 * parts are weighted.
 */
#include "embree/integrators/turbid_instance_emission.h"

#include <algorithm>
#include <cmath>

#include "common/closures/material_closures.h"
#include "common/fields/field_context.h"
#include "common/geometry/vector_math.h"
#include "common/illumination/planck_radiance.h"

namespace tarn::embree {
namespace {

using tarn::product::kEventEmission;

constexpr float kPi = 3.14159265358979f;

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

// Clamps to the valid cells. In a box from 0 to 10 with 4 cells, 2.5 falls in cell 1, and 10
// scales to 4 and is held at 3. Points below the box and NaN go to 0, since the negated test
// catches both before the cast. The smallest extent of 1e-8 avoids a division by zero in a flat
// box.
int32_t grid_index(float p, float lo, float hi, int32_t cells) noexcept {
    const float extent = std::max(hi - lo, 1e-8f);
    const float v = (p - lo) / extent * static_cast<float>(cells);
    if (!(v >= 0.0f)) return 0;
    return v >= static_cast<float>(cells - 1) ? cells - 1 : static_cast<int32_t>(v);
}

struct SourceCell {
    int64_t cell = 0;
    int64_t bin = 0;
};

// Spatial cell of the point in the instance's box and orientation bin of the
// leaf normal (taken upward).
SourceCell locate_source_cell(const InstanceSifSourceFields& f, int32_t i, const LeafEmissionSite& site) {
    const std::size_t o = 3 * static_cast<std::size_t>(i);
    const int32_t nx = f.grid_dims[o], ny = f.grid_dims[o + 1], nz = f.grid_dims[o + 2];
    const int32_t ix = grid_index(site.position.x, f.bounds_min[o], f.bounds_max[o], nx);
    const int32_t iy = grid_index(site.position.y, f.bounds_min[o + 1], f.bounds_max[o + 1], ny);
    const int32_t iz = grid_index(site.position.z, f.bounds_min[o + 2], f.bounds_max[o + 2], nz);
    float3 n = site.leaf_normal;
    // A leaf normal and its opposite describe the same leaf, so both must reach the same bin.
    if (n.z < 0.0f) n = -n;
    const float theta = std::acos(std::min(std::max(n.z, 0.0f), 1.0f));
    float phi = std::atan2(n.y, n.x);
    // atan2 returns values from -pi to pi; the shift makes the azimuth start at 0 so that it can
    // serve as a bin index.
    if (phi < 0.0f) phi += 2.0f * kPi;
    // A horizontal normal has theta = pi/2, which scales to exactly the bin count, so the minimum
    // keeps it in the last bin. With 9 bins, 45 degrees scales to 4.5 and falls in bin 4.
    const int32_t tb = std::min(static_cast<int32_t>(theta / (0.5f * kPi) * f.orientation_theta_bins),
                                f.orientation_theta_bins - 1);
    const int32_t pb = std::min(static_cast<int32_t>(phi / (2.0f * kPi) * f.orientation_phi_bins),
                                f.orientation_phi_bins - 1);
    // x runs fastest, then y, then z: with nx = 4 and ny = 3, the cell (1, 2, 1) is (1 * 3 + 2) *
    // 4 + 1 = 21. Azimuth runs fastest in the orientation bin.
    return {(static_cast<int64_t>(iz) * ny + iy) * nx + ix, static_cast<int64_t>(tb) * f.orientation_phi_bins + pb};
}

float entry_or(const std::vector<float>& v, int64_t index, float otherwise) noexcept {
    return index >= 0 && static_cast<std::size_t>(index) < v.size() ? v[static_cast<std::size_t>(index)] : otherwise;
}

// The joint spectra are not required here; the fluorescence function looks for them separately and
// combines the two marginal grids when they are absent.
bool has_source_grids(const InstanceSifSourceFields* f) noexcept {
    return f != nullptr && !f->spatial_spectra.empty() && !f->orientation_spectra.empty() && !f->bounds_min.empty() &&
           !f->bounds_max.empty() && !f->grid_dims.empty() && f->spatial_cell_stride > 0 &&
           f->orientation_theta_bins > 0 && f->orientation_phi_bins > 0;
}

}  // namespace

void add_instance_thermal_emission(const BackwardContext& c, const TurbidPath& path, const LeafEmissionSite& site,
                                   product::OpticalSampleRecord& rec) {
    FieldContext context = leaf_context(c, site);
    const ThermalClosure base = evaluate_thermal_closure(c.closures, *site.material, context);
    // These zeros remain if the closure is invalid and the instance has no entry, and the
    // positivity test further down then drops the emission.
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
    // Instance values replace the closure's temperatures, even where the closure was invalid. A
    // negative or NaN sunlit fraction counts as 0, and one above 1 is held at 1.
    if (c.instance_thermal != nullptr && key >= 0 && key < c.instance_count) {
        const auto i = static_cast<std::size_t>(key);
        sunlit = c.instance_thermal->temperature_sunlit[i];
        shaded = c.instance_thermal->temperature_shaded[i];
        emissivity = c.instance_thermal->emissivity[i];
        const float f = c.instance_thermal->sunlit_fraction[i];
        fraction = f >= 0.0f ? std::min(f, 1.0f) : 0.0f;
    }
    // The sun is traced only when the two temperatures differ; with equal ones the mix is the same
    // for any fraction. The visibility then replaces the fraction set above. On a path with a
    // camera observation it is the hotspot value, which takes account of the media already crossed
    // on the camera ray.
    if (std::fabs(sunlit - shaded) > 1e-6f) {
        const transport::ActiveTurbidMedia* observation = path.camera_observation();
        const transport::TurbidVisibility v =
            turbid_sun_visibility(c, path, site.position + 2e-4f * c.sun, -1, observation);
        fraction = v.blocked ? 0.0f : (observation != nullptr ? v.hotspot : v.plain);
    }
    if (!(sunlit > 0.0f && shaded > 0.0f)) return;
    for (int32_t b = 0; b < c.bands; ++b) {
        float e = emissivity;
        if (e < 0.0f) {
            context.band = b;
            context.wavelength_nm = c.wavelength(b);
            // Band 0 reuses the closure evaluated at the top. A band whose closure is invalid is
            // skipped without affecting the others.
            const ThermalClosure t = b == 0 ? base : evaluate_thermal_closure(c.closures, *site.material, context);
            if (!t.valid) continue;
            e = t.emissivity;
        }
        const float w = c.wavelength(b);
        // The radiances are mixed, not the temperatures, because Planck's law is not linear: a
        // fraction of 0.25 takes a quarter of the sunlit radiance and three quarters of the shaded
        // one.
        const double value = static_cast<double>(e) * (static_cast<double>(fraction) * planck_radiance(w, sunlit) +
                                                       (1.0 - fraction) * planck_radiance(w, shaded));
        rec.accumulate(b, kEventEmission, path.order, c.request, value * rec.throughput[b]);
    }
}

void add_instance_fluorescence(const BackwardContext& c, const TurbidPath& path, const LeafEmissionSite& site,
                               product::OpticalSampleRecord& rec) {
    const int32_t i = site.key;
    if (c.instance_sif == nullptr || i < 0 || i >= c.instance_count) return;
    const int64_t n = c.instance_count;
    const InstanceSifSourceFields* f = has_source_grids(c.instance_sif_sources) ? c.instance_sif_sources : nullptr;
    SourceCell cell;
    int64_t stride = 0, bins = 0;
    float direct_weight = 0.0f;  // how much more light the hotspot lets through on the camera ray
    if (f != nullptr) {
        cell = locate_source_cell(*f, i, site);
        stride = f->spatial_cell_stride;
        bins = static_cast<int64_t>(f->orientation_theta_bins) * f->orientation_phi_bins;
        const transport::ActiveTurbidMedia* observation = path.camera_observation();
        // The direct weight needs both joint tables and a camera observation; without them, or
        // with the sun blocked, it stays 0 and the direct table adds nothing.
        if (!f->joint_spectra.empty() && !f->direct_joint_spectra.empty() && observation != nullptr) {
            const transport::TurbidVisibility v =
                turbid_sun_visibility(c, path, site.position + 2e-4f * c.sun, -1, observation);
            if (!v.blocked) direct_weight = v.hotspot - v.plain;
        }
    }
    for (int32_t b = 0; b < c.bands; ++b) {
        const int64_t base_index = static_cast<int64_t>(b) * n + i;
        // The index grows with the band, so once one lies past the end the later ones do too, and
        // the loop can stop.
        if (static_cast<std::size_t>(base_index) >= c.instance_sif_size) break;
        const float base = c.instance_sif[base_index];
        float value = base;
        if (f != nullptr && f->joint_spectra.empty()) {
            const float spatial = entry_or(f->spatial_spectra, (i * stride + cell.cell) + b * stride * n, 0.0f);
            const float orientation = entry_or(f->orientation_spectra, (i * bins + cell.bin) + b * bins * n, 0.0f);
            // Both marginals contain the base level, so it is subtracted once: 1.2 + 0.9 - 1.0 =
            // 1.1. Two low marginals could go below zero, hence the floor.
            value = std::max(spatial + orientation - base, 0.0f);
        } else if (f != nullptr) {
            // Band-major, then instance, cell and bin. With 2 instances, 8 cells and 4 bins, band
            // 1, instance 1, cell 3, bin 2 gives (8 + 3) * 4 + 2 + 64 = 110. An index past the
            // joint table falls back to the instance's base value.
            const int64_t j = ((i * stride + cell.cell) * bins + cell.bin) + b * bins * stride * n;
            value = entry_or(f->joint_spectra, j, base);
            // Only the hotspot's excess over plain visibility is added to the joint value. That
            // difference may be negative, so the sum is floored at zero.
            if (j >= 0 && static_cast<std::size_t>(j) < f->direct_joint_spectra.size())
                value = std::max(direct_weight * f->direct_joint_spectra[static_cast<std::size_t>(j)] + value, 0.0f);
        }
        rec.accumulate(b, kEventEmission, path.order, c.request, static_cast<double>(value) * rec.throughput[b]);
    }
}

}  // namespace tarn::embree
