#pragma once
// The field kernels over a resident turbid field: the bins of a field whose
// cells the host built, filled from the domain's samples and the state's
// planes (common/turbid/turbid_state_packing.h), and single-point lookups.
// Samples are placed by the shared field geometry, so a device bin holds
// exactly the samples the host tree counted in it. Synchronous; every CUDA
// failure is a std::runtime_error "CUDA Turbid field: <step> failed: <error>".

#include <cstdint>

#include "common/turbid/turbid_accepted_samples.h"
#include "common/turbid/turbid_field_device_records.h"
#include "common/turbid/turbid_field_storage.h"

namespace tarn::backend {

// Fills n_cells x 32 bins. Cells are the host tree's, owner after owner in
// pre-order, so a cell's subtree is the run of deeper cells after it.
void assemble_turbid_field_optix(const turbid::TurbidLeafAreaSample* samples, const float* state,
                                 const uint64_t* owner_offsets, const TurbidFieldDeviceCell* cells,
                                 const TurbidFieldDeviceBounds* bounds, TurbidFieldDeviceBin* bins, uint32_t n_samples,
                                 uint32_t n_owners, uint32_t n_cells, const TurbidFieldChannels& channels);

struct TurbidFieldDeviceLookup {
    float value = 0.0f;
    uint32_t matched_depth = 0;
    uint32_t fallback_depth = 0;
    uint32_t found = 0;
};

// The mean of one channel (0 source, 1 direct, else diffuse) in the bin of
// `direction` of the deepest cell of `owner` that holds `position`, or of
// its nearest ancestor whose bin holds leaf area. std::invalid_argument
// "Turbid field lookup has no populated spatial/orientation ancestor" when
// none does (or the owner is out of range).
TurbidFieldDeviceLookup lookup_turbid_field_optix(const TurbidFieldDeviceCell* cells,
                                                  const TurbidFieldDeviceBounds* bounds,
                                                  const TurbidFieldDeviceBin* bins, uint32_t n_owners,
                                                  uint32_t n_cells, uint32_t owner, const float position[3],
                                                  const float direction[3], uint32_t kind);

}  // namespace tarn::backend
