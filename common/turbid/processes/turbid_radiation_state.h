#pragma once
// The radiation state of a turbid domain from what the leaf radiative
// transfer returns: per sample and band the shortwave a sunlit and a shaded
// leaf absorbs on each face, their sums, and the absorbed PAR; then the
// per-owner summaries the radiation process reports.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/process/turbid_radiation_request.h"
#include "common/turbid/processes/turbid_radiation_sample.h"
#include "common/turbid/owned_turbid_state.h"
#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_span.h"
#include "common/turbid/turbid_staged_device_state.h"
#include "common/turbid/turbid_state_candidate.h"

namespace tarn::backend {

// The leaf transport's five arrays: face totals and the direct parts a
// sunlit sample receives, band-major (band b of sample k at b * samples + k),
// and the sunlit probability per sample.
struct TurbidLeafRRTNativeResultView {
    turbid::TurbidSpan<float> absorbed_top;
    turbid::TurbidSpan<float> absorbed_bottom;
    turbid::TurbidSpan<float> direct_top;
    turbid::TurbidSpan<float> direct_bottom;
    turbid::TurbidSpan<float> sunlit_probability;
    uint64_t sample_count = 0;
    uint64_t band_count = 0;
};

// A radiation-stage candidate: the sunlit probability clamped to [0, 1] (NaN
// stays, and publication refuses it); a sunlit leaf takes the direct parts
// and the diffuse remainders of both faces, a shaded leaf the remainders
// alone, never below 0. Validates the request first; throws
// std::invalid_argument for a result of another shape.
TurbidStateCandidate assemble_turbid_radiation_state(const TurbidDomainStorage::Resident& resident,
                                                     const OwnedTurbidRadiationRequest& request,
                                                     const TurbidLeafRRTNativeResultView& result);

struct TurbidRadiationGroupResult {
    uint64_t instance_id = 0;
    uint64_t model_id = 0;
    double leaf_area = 0.0;
    uint64_t support = 0;
    double p_sun = 0.0;  // leaf-area weighted
    // Per band, leaf-area weighted: the sunlit and the shaded leaf, and their
    // mix by each sample's sunlit probability.
    std::vector<double> absorbed_sw_direct;
    std::vector<double> absorbed_sw_diffuse;
    std::vector<double> absorbed_sw_expected;
};

// The radiation state a backend's leaf transport gave, with the per-owner
// summaries when the backend formed them beside the state (else the driver
// aggregates the published state).
struct TurbidRadiationTrace {
    TurbidStateCandidate state;
    std::optional<std::vector<TurbidRadiationGroupResult>> groups;
    // The state's device buffers where the backend formed it on its device.
    TurbidStagedDeviceState device;
};

// One per owner of the resident, in owner order; an owner without samples
// gives zeros. Throws std::invalid_argument unless the state is a radiation
// state with spectra.
std::vector<TurbidRadiationGroupResult> aggregate_turbid_radiation_groups(
    const OwnedTurbidState& state, const TurbidDomainStorage::Resident& resident);

}  // namespace tarn::backend
