#pragma once
// The closure step's push-constant record and pipeline layout, as
// "energy_balance_process.spv" reads them: little-endian 32-bit words.

#include <cstddef>
#include <cstdint>

#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

struct EnergyBalanceProcessPushConstants {
    int32_t n_elements;
    int32_t newton_iterations;  // 0: evaluate at the given temperatures
    float newton_tolerance;
    float air_temperature;
    float vapor_pressure;
};
static_assert(sizeof(EnergyBalanceProcessPushConstants) == 20);
static_assert(offsetof(EnergyBalanceProcessPushConstants, newton_tolerance) == 8 &&
              offsetof(EnergyBalanceProcessPushConstants, vapor_pressure) == 16);

// 15 storage buffers, one per element array.
inline PassLayout energy_balance_process_layout() {
    return {{"energy balance process"}, false, 15, sizeof(EnergyBalanceProcessPushConstants)};
}

}  // namespace tarn::vulkan
