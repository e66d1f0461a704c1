#pragma once
// The request of the instance SIF source assembly: point samples (position,
// normal, owning instance) of a SIF source spectrum and of its direct part,
// band-major, and per instance a grid inside an axis-aligned box whose cells
// fit the cell stride, with the polar and azimuth bin counts of the normal.
// Non-owning; the caller keeps the data alive.

#include <cstdint>

#include "common/process/request_buffer.h"

namespace tarn::backend {

struct SifSourceAssemblyRequestView {
    int32_t n_instances = 0;
    int32_t n_samples = 0;
    int32_t n_bands = 0;
    int32_t cell_stride = 0;  // cell slots per instance; a grid may use fewer
    int32_t theta_bins = 0;
    int32_t phi_bins = 0;
    RequestBuffer<float> positions;                 // [sample, 3]
    RequestBuffer<float> normals;                   // [sample, 3], any length
    RequestBuffer<int32_t> instance_ids;            // [sample]
    RequestBuffer<int32_t> grid_dims;               // [instance, 3]
    RequestBuffer<float> source_band_major;         // [band, sample]
    RequestBuffer<float> direct_source_band_major;  // [band, sample]
    RequestBuffer<float> bounds_min;                // [instance, 3]
    RequestBuffer<float> bounds_max;                // [instance, 3]

    // Throws std::invalid_argument naming the first broken rule.
    void validate() const;
};

// Entries of the joint fields, [instance, cell slot, orientation bin, band];
// std::invalid_argument "SIF joint field size overflows size_t" when the
// product passes 64 bits. Sizes for counts already checked positive.
uint64_t sif_joint_field_size(const SifSourceAssemblyRequestView& view);

}  // namespace tarn::backend
