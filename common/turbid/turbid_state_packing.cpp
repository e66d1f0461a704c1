/*
 * Copies a turbid state into the flat plane and flag arrays that device kernels read, and copies
 * computed branches back out. Both directions rely on the same plane order, so a change to one
 * needs the same change in the other and in the kernels. Lengths are not checked here: a plane of
 * the wrong size would shift every plane after it.
 */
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
        // Sunlit alone converged gives 1, shaded alone 2, both 3.
        flags[i] = (state.sunlit.converged[i] != 0 ? 1u : 0u) | (state.shaded.converged[i] != 0 ? 2u : 0u);
    }
    return flags;
}

void unpack_turbid_state_branches(const std::vector<float>& planes, const std::vector<uint32_t>& flags, uint64_t n,
                                  TurbidStateFieldValues& sunlit, TurbidStateFieldValues& shaded) {
    const auto plane = [&](std::size_t p) { return planes.begin() + static_cast<std::ptrdiff_t>(p * n); };
    const std::size_t fields = sunlit.fields.size();
    for (std::size_t f = 0; f < fields; ++f) {
        // Each end is the start of the next plane. With 15 fields, f = 14 fills sunlit from plane
        // 15 and shaded from plane 30, so `planes` must hold at least 31 * n floats; p_sun and the
        // weights are not read.
        sunlit.fields[f].assign(plane(1 + f), plane(2 + f));
        shaded.fields[f].assign(plane(1 + fields + f), plane(2 + fields + f));
    }
    sunlit.converged.resize(n);
    shaded.converged.resize(n);
    for (uint64_t k = 0; k < n; ++k) {
        sunlit.converged[k] = (flags[k] & 1u) != 0 ? 1 : 0;
        shaded.converged[k] = (flags[k] & 2u) != 0 ? 1 : 0;
    }
}

}  // namespace tarn::backend
