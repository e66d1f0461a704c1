#pragma once
// The passive source contract: how a passive source of each mode turns its
// three input values (reflected solar, thermal exitance, fluorescence) into
// the radiance it emits. Every backend evaluates it the same way, so the host
// can compare them.

#include <cstdint>

namespace tarn::backend {

enum class PassiveSourceMode : uint8_t { reflected_solar = 0, thermal = 1, sif = 2 };

struct PassiveSourceEvaluation {
    PassiveSourceMode mode;
    float radiance;
};

// "reflected_solar", "thermal" or "sif".
const char* passive_source_mode_name(PassiveSourceMode mode);

// Refuses modes above 2 (negative ones too) with "reserved passive source
// mode" first, then any value that is not finite and non-negative, whichever
// mode reads it, with "passive source values must be finite and non-negative"
// (both std::invalid_argument).
PassiveSourceEvaluation evaluate_passive_source(int32_t mode, float reflected_solar, float thermal_exitance, float sif);

}  // namespace tarn::backend
