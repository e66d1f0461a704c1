#pragma once
// What the leaves of a turbid crown emit at a collision where no resident
// spectral source field serves it, from the per-instance state of the crowns:
// thermal emission of sunlit and shaded leaves, and fluorescence from the
// instance's spectra refined by its spatial and orientation source grids.
// Plain functions over plain views of that state: no allocation, no throw.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/scene/table_entry.h"
#include "common/state_fields/primitive_state.h"

namespace tarn::transport {

// The source grids of the crowns' fluorescence (InstanceSifSourceFields), or
// none: `usable` false when any array or count is missing.
struct InstanceSifGrids {
    const float* spatial = nullptr;
    std::size_t spatial_size = 0;
    const float* orientation = nullptr;
    std::size_t orientation_size = 0;
    const float* joint = nullptr;
    std::size_t joint_size = 0;
    const float* direct_joint = nullptr;
    std::size_t direct_joint_size = 0;
    const float* bounds_min = nullptr;  // 3 per instance
    const float* bounds_max = nullptr;
    const int32_t* grid_dims = nullptr;
    int32_t cell_stride = 0;
    int32_t theta_bins = 0;
    int32_t phi_bins = 0;
    bool usable = false;
};

inline InstanceSifGrids instance_sif_grids(const InstanceSifSourceFields* f) noexcept {
    InstanceSifGrids g;
    if (f == nullptr) return g;
    g.spatial = f->spatial_spectra.data();
    g.spatial_size = f->spatial_spectra.size();
    g.orientation = f->orientation_spectra.data();
    g.orientation_size = f->orientation_spectra.size();
    g.joint = f->joint_spectra.data();
    g.joint_size = f->joint_spectra.size();
    g.direct_joint = f->direct_joint_spectra.data();
    g.direct_joint_size = f->direct_joint_spectra.size();
    g.bounds_min = f->bounds_min.data();
    g.bounds_max = f->bounds_max.data();
    g.grid_dims = f->grid_dims.data();
    g.cell_stride = f->spatial_cell_stride;
    g.theta_bins = f->orientation_theta_bins;
    g.phi_bins = f->orientation_phi_bins;
    g.usable = g.spatial_size > 0 && g.orientation_size > 0 && !f->bounds_min.empty() && !f->bounds_max.empty() &&
               !f->grid_dims.empty() && g.cell_stride > 0 && g.theta_bins > 0 && g.phi_bins > 0;
    return g;
}

struct SifSourceCell {
    int64_t cell = 0;  // spatial cell in the instance's box
    int64_t bin = 0;   // orientation bin of the leaf normal
};

namespace detail {

TARN_HOST_DEVICE inline int32_t grid_index(float p, float lo, float hi, int32_t cells) noexcept {
    const float extent = std::max(hi - lo, 1e-8f);
    const float v = (p - lo) / extent * static_cast<float>(cells);
    if (!(v >= 0.0f)) return 0;
    return v >= static_cast<float>(cells - 1) ? cells - 1 : static_cast<int32_t>(v);
}

TARN_HOST_DEVICE inline float entry_or(const float* v, std::size_t size, int64_t index, float otherwise) noexcept {
    return table_has_entry(index, static_cast<int64_t>(size)) ? v[index] : otherwise;
}

}  // namespace detail

// The spatial cell of `position` in instance i's box and the orientation bin
// of the leaf normal (taken upward).
TARN_HOST_DEVICE inline SifSourceCell locate_sif_source_cell(const InstanceSifGrids& g, int32_t i,
                                                             const float3& position, const float3& leaf_normal) noexcept {
    const std::size_t o = 3 * static_cast<std::size_t>(i);
    const int32_t nx = g.grid_dims[o], ny = g.grid_dims[o + 1], nz = g.grid_dims[o + 2];
    const int32_t ix = detail::grid_index(position.x, g.bounds_min[o], g.bounds_max[o], nx);
    const int32_t iy = detail::grid_index(position.y, g.bounds_min[o + 1], g.bounds_max[o + 1], ny);
    const int32_t iz = detail::grid_index(position.z, g.bounds_min[o + 2], g.bounds_max[o + 2], nz);
    float3 n = leaf_normal;
    if (n.z < 0.0f) n = -n;
    const float theta = std::acos(std::min(std::max(n.z, 0.0f), 1.0f));
    float phi = std::atan2(n.y, n.x);
    if (phi < 0.0f) phi += 2.0f * kPi;
    const int32_t tb = std::min(static_cast<int32_t>(theta / (0.5f * kPi) * g.theta_bins), g.theta_bins - 1);
    const int32_t pb = std::min(static_cast<int32_t>(phi / (2.0f * kPi) * g.phi_bins), g.phi_bins - 1);
    return {(static_cast<int64_t>(iz) * ny + iy) * nx + ix, static_cast<int64_t>(tb) * g.phi_bins + pb};
}

// The fluorescence of band b of instance i (of n), whose spectrum holds
// `base` in that band; with usable grids refined at `cell` and, where the
// grids split out the direct part, raised by `direct_weight` times it (how
// much more sunlight the hotspot lets through on the camera ray).
TARN_HOST_DEVICE inline float instance_fluorescence(const InstanceSifGrids& g, int64_t n, int32_t i, int32_t b,
                                                    float base, const SifSourceCell& cell,
                                                    float direct_weight) noexcept {
    if (!g.usable) return base;
    const int64_t stride = g.cell_stride;
    const int64_t bins = static_cast<int64_t>(g.theta_bins) * g.phi_bins;
    if (g.joint_size == 0) {
        const float spatial = detail::entry_or(g.spatial, g.spatial_size, (i * stride + cell.cell) + b * stride * n, 0.0f);
        const float orientation =
            detail::entry_or(g.orientation, g.orientation_size, (i * bins + cell.bin) + b * bins * n, 0.0f);
        return std::max(spatial + orientation - base, 0.0f);
    }
    const int64_t j = ((i * stride + cell.cell) * bins + cell.bin) + b * bins * stride * n;
    float value = detail::entry_or(g.joint, g.joint_size, j, base);
    if (table_has_entry(j, static_cast<int64_t>(g.direct_joint_size)))
        value = std::max(direct_weight * g.direct_joint[j] + value, 0.0f);
    return value;
}

// Leaves of emissivity e at wavelength w, a `fraction` of them sunlit at
// `sunlit` kelvin and the rest shaded at `shaded`; `planck_sunlit` and
// `planck_shaded` are their Planck radiances.
TARN_HOST_DEVICE inline double mixed_leaf_emission(float e, float fraction, float planck_sunlit,
                                                   float planck_shaded) noexcept {
    return static_cast<double>(e) *
           (static_cast<double>(fraction) * planck_sunlit + (1.0 - fraction) * planck_shaded);
}

}  // namespace tarn::transport
