#pragma once
// The passes that read per-primitive temperatures and emissivities use the
// scene's state as it stands or refuse it, never pad or cut it: an empty
// vector means the pass's defaults, any other length must be the scene's.

#include <cstddef>
#include <stdexcept>

#include "common/state_fields/primitive_state.h"

namespace tarn::vulkan {

inline void require_primitive_state_lengths(const PrimitiveState& state, std::size_t primitives) {
    if (!state.temperatures.empty() && state.temperatures.size() != primitives)
        throw std::runtime_error("Vulkan primitive temperatures have an invalid length");
    if (!state.emissivities.empty() && state.emissivities.size() != primitives)
        throw std::runtime_error("Vulkan primitive emissivities have an invalid length");
}

}  // namespace tarn::vulkan
