#pragma once
// The energy balance uploads one temperature and one emissivity per primitive
// of the scene: values published for another count (before instances were
// added) are refused, never padded or cut; an empty vector means its
// defaults. The refusal names both counts and the call that mends it.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/state_fields/primitive_state.h"
#include "common/validation/band_count.h"

namespace tarn::vulkan {

inline void require_primitive_state_lengths(const PrimitiveState& state, std::size_t primitives) {
    const auto n = static_cast<int64_t>(primitives);
    if (!state.temperatures.empty() && state.temperatures.size() != primitives)
        throw std::runtime_error(
            "Vulkan primitive temperatures have an invalid length" +
            backend::named_counts({{"temperatures", static_cast<int64_t>(state.temperatures.size())},
                                   {"n_primitives", n}}) +
            ": publish one per primitive with set_primitive_temperatures, or clear_primitive_temperatures()");
    if (!state.emissivities.empty() && state.emissivities.size() != primitives)
        throw std::runtime_error(
            "Vulkan primitive emissivities have an invalid length" +
            backend::named_counts({{"emissivities", static_cast<int64_t>(state.emissivities.size())},
                                   {"n_primitives", n}}) +
            ": publish one per primitive with set_primitive_emissivities");
}

}  // namespace tarn::vulkan
