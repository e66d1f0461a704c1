#include "common/turbid/turbid_state_packing.h"

namespace tarn::backend {

std::vector<float> pack_turbid_state_planes(const OwnedTurbidState& state) {
    std::vector<float> planes;
    planes.reserve(static_cast<std::size_t>(kTurbidStatePlanes) * state.sample_ids.size());
    const auto append = [&](const std::vector<float>& plane) { planes.insert(planes.end(), plane.begin(), plane.end()); };
    append(state.p_sun);
    for (const std::vector<float>& plane : state.sunlit.fields) append(plane);
    for (const std::vector<float>& plane : state.shaded.fields) append(plane);
    append(state.sample_weights);
    return planes;
}

std::vector<uint32_t> pack_turbid_state_flags(const OwnedTurbidState& state) {
    std::vector<uint32_t> flags(state.sample_ids.size());
    for (std::size_t i = 0; i < flags.size(); ++i) {
        flags[i] = (state.sunlit.converged[i] != 0 ? 1u : 0u) | (state.shaded.converged[i] != 0 ? 2u : 0u);
    }
    return flags;
}

}  // namespace tarn::backend
