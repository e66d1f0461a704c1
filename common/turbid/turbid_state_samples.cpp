/*
 * Reads chosen samples out of a stored state in two steps. The index object turns sample
 * identifiers into positions in the state's sample order, and the gather function copies the
 * values at those positions field by field. Positions hold for the state the index was built from,
 * so both steps need the same state.
 */
#include "common/turbid/turbid_state_samples.h"

#include <stdexcept>
#include <utility>

namespace tarn::backend {

TurbidStateSampleIndex::TurbidStateSampleIndex(const OwnedTurbidState& state) {
    index_.reserve(state.sample_ids.size());
    // emplace leaves a key that is already present alone: identifiers 7, 9, 7 give 7 -> 0 and 9 ->
    // 1.
    for (std::size_t i = 0; i < state.sample_ids.size(); ++i) index_.emplace(state.sample_ids[i], i);
}

std::size_t TurbidStateSampleIndex::operator()(uint64_t sample_id) const {
    const auto found = index_.find(sample_id);
    if (found == index_.end()) throw std::invalid_argument("requested Turbid diagnostic sample ID is not resident");
    return found->second;
}

TurbidStateSampleValuesByField gather_turbid_state_samples(const OwnedTurbidState& state,
                                                           const std::vector<std::size_t>& indices,
                                                           const std::vector<TurbidStateField>& fields) {
    TurbidStateSampleValuesByField out;
    out.p_sun.reserve(indices.size());
    // The subscripts here and in the field loop are unchecked, so a position past the state's
    // samples must be stopped before the call.
    for (const std::size_t i : indices) out.p_sun.push_back(state.p_sun[i]);
    out.fields.reserve(fields.size());
    for (const TurbidStateField field : fields) {
        TurbidDiagnosticFieldValues values;
        values.field = field;
        values.sunlit.reserve(indices.size());
        values.shaded.reserve(indices.size());
        for (const std::size_t i : indices) {
            values.sunlit.push_back(state.sunlit[field][i]);
            values.shaded.push_back(state.shaded[field][i]);
        }
        out.fields.push_back(std::move(values));
    }
    return out;
}

}  // namespace tarn::backend
