#pragma once
// The static physiology of a resident radiation state on the device: per
// sample the processor's sunlit and shaded leaf solves at the owner's leaf
// temperatures, then the per-owner moments of the new state. State layout:
// turbid_state_layout.h. Runs to completion on the legacy default stream;
// failures throw "CUDA Turbid static physiology: <step> failed: <text>" with
// the temporaries released.

#include <cstdint>
#include <vector>

#include "common/turbid/processes/turbid_static_physiology_sample.h"
#include "common/turbid/turbid_host_aggregation.h"

namespace tarn::backend {

struct TurbidStaticPhysiologyDevice {
    uint64_t state_in = 0, owner_offsets = 0;
    // Outputs: the state array (physiology planes of inactive owners keep
    // what it holds), the status words.
    uint64_t state_out = 0, status_out = 0;
};

// Planes 0-4, 15-19, 30 and 31 carried over, 7 and 22 the owner's leaf
// temperatures, 8-11 and 23-26 the leaves of active owners; status bit 0 the
// sunlit and bit 1 the shaded leaf converged (3 for inactive owners).
// `formulations` receives each owner's formulation as the device saw it.
// Throws std::invalid_argument for null addresses, zero counts or per-owner
// lists of another length; std::runtime_error "OptiX static physiology
// native formulation identity mismatch. No fallback was performed." when an
// owner's code is not its formulation below 2 (also an owner without
// samples). Returns aggregate_turbid_state_optix of `fields` on the new state.
std::vector<TurbidAggregationGroup> assemble_turbid_static_physiology_optix(
    const TurbidStaticPhysiologyDevice& device, uint32_t n_samples,
    const std::vector<TurbidStaticPhysiologyOwnerParameters>& owners, const std::vector<float>& co2,
    const std::vector<float>& relative_humidity, const std::vector<float>& pressure, const std::vector<float>& oxygen,
    const std::vector<float>& vapor_pressure, int32_t max_iterations, float tolerance,
    std::vector<uint8_t>& formulations, const std::vector<TurbidStateField>& fields);

}  // namespace tarn::backend
