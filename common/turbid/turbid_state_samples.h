#pragma once
// The raw per-sample values of chosen samples of a stored host state, for the
// samples diagnostics of the state aggregation.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/turbid/owned_turbid_state.h"
#include "common/turbid/turbid_state_fields.h"

namespace tarn::backend {

// Where each sample identifier of a state lies in the state's sample order.
class TurbidStateSampleIndex {
public:
    // Built once per call; a repeated identifier keeps its first index.
    explicit TurbidStateSampleIndex(const OwnedTurbidState& state);
    // Throws std::invalid_argument "requested Turbid diagnostic sample ID is
    // not resident" for an identifier the state does not hold.
    std::size_t operator()(uint64_t sample_id) const;

private:
    std::unordered_map<uint64_t, std::size_t> index_;
};

struct TurbidDiagnosticFieldValues {
    TurbidStateField field = TurbidStateField::kAbsorbedSwTop;
    std::vector<float> sunlit;
    std::vector<float> shaded;
};

struct TurbidStateSampleValuesByField {
    std::vector<float> p_sun;
    std::vector<TurbidDiagnosticFieldValues> fields;  // in request order
};

// p_sun and each field's two branches at `indices` (in that order; repeats
// repeat). The state holds its values on the host and every index is one of
// its samples, as TurbidStateSampleIndex and a resolved token make sure.
TurbidStateSampleValuesByField gather_turbid_state_samples(const OwnedTurbidState& state,
                                                           const std::vector<std::size_t>& indices,
                                                           const std::vector<TurbidStateField>& fields);

}  // namespace tarn::backend
