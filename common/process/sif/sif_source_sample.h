#pragma once
// The rules of the instance SIF source assembly that every backend shares:
// where a sample goes (its cell slot and orientation bin, or nowhere), the
// mean a bin takes, and the value of a joint pair without samples. Host and
// device alike; sums are in double precision.

#include <stdint.h>

#include <algorithm>

#include "common/device/host_device.h"
#include "common/process/sif/sif_source_binning.h"
#include "common/process/sif_source_assembly_request_view.h"
#include "common/scene/table_entry.h"

namespace tarn::backend {

// Where sample `s` of instance `i` goes; `accepted` false drops it (off the
// grid, a degenerate grid or box, or a normal without length).
struct SifSampleSlot {
    bool accepted;
    uint64_t cell;
    uint64_t bin;
};

TARN_HOST_DEVICE inline SifSampleSlot sif_sample_slot(const SifSourceAssemblyRequestView& v, uint64_t i, uint64_t s) {
    const int32_t* grid = v.grid_dims.data + 3 * i;
    const float* lo = v.bounds_min.data + 3 * i;
    const float* hi = v.bounds_max.data + 3 * i;
    const float* p = v.positions.data + 3 * s;
    int64_t axis[3];
    for (int k = 0; k < 3; ++k) {
        axis[k] = sif_axis_bin(p[k], lo[k], hi[k], grid[k]);
        if (axis[k] < 0) return {false, 0, 0};
    }
    const int64_t cell = axis[0] + int64_t{grid[0]} * (axis[1] + int64_t{grid[1]} * axis[2]);
    const float* n = v.normals.data + 3 * s;
    const int64_t bin = sif_orientation_bin(n[0], n[1], n[2], v.theta_bins, v.phi_bins);
    const int64_t cells = int64_t{grid[0]} * grid[1] * grid[2];
    if (bin < 0 || !table_has_entry(cell, cells)) return {false, 0, 0};
    return {true, static_cast<uint64_t>(cell), static_cast<uint64_t>(bin)};
}

// The mean of a bin with `n` samples summing to `sum`; an empty bin takes
// the instance's mean (`total` over `accepted` samples), 0 without any.
TARN_HOST_DEVICE inline float sif_bin_mean(double sum, uint32_t n, double total, uint64_t accepted) {
    double mean = 0.0;
    if (n > 0)
        mean = sum / n;
    else if (accepted > 0)
        mean = total / static_cast<double>(accepted);
    return static_cast<float>(mean);
}

// The instance's mean spectrum value, as the empty joint pairs take it.
TARN_HOST_DEVICE inline float sif_instance_mean(double total, uint64_t accepted) {
    return accepted > 0 ? static_cast<float>(total / static_cast<double>(accepted)) : 0.0f;
}

// An empty joint pair: the cell's and the bin's departures from the
// instance mean, added to it.
TARN_HOST_DEVICE inline float sif_empty_joint(float spatial, float orientation, float instance_mean) {
    return std::max(0.0f, (orientation + spatial) - instance_mean);
}

}  // namespace tarn::backend
