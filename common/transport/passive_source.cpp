/*
 * Turns a passive source's mode and three inputs into one radiance: the mode picks the input, and
 * only the thermal one is rescaled.
 */
#include "common/transport/passive_source.h"

#include <stdexcept>

#include "common/geometry/constants.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

// Negative zero passes, since it compares equal to zero.
bool usable(float value) { return is_finite_float(value) && value >= 0.0f; }

}  // namespace

const char* passive_source_mode_name(PassiveSourceMode mode) {
    switch (mode) {
        case PassiveSourceMode::reflected_solar:
            return "reflected_solar";
        case PassiveSourceMode::thermal:
            return "thermal";
        case PassiveSourceMode::sif:
            return "sif";
    }
    // Reached only by a value cast from outside the three enumerators.
    return "reserved";
}

PassiveSourceEvaluation evaluate_passive_source(int32_t mode, float reflected_solar, float thermal_exitance,
                                                float sif) {
    // The unsigned cast turns -1 into 4294967295, so one comparison refuses both ends. It must
    // precede the narrowing to the 8-bit enum, where 256 would wrap to 0 and pass as
    // reflected_solar.
    if (static_cast<uint32_t>(mode) > 2u) throw std::invalid_argument("reserved passive source mode");
    if (!usable(reflected_solar) || !usable(thermal_exitance) || !usable(sif))
        throw std::invalid_argument("passive source values must be finite and non-negative");
    const auto m = static_cast<PassiveSourceMode>(mode);
    switch (m) {
        case PassiveSourceMode::reflected_solar:
            return {m, reflected_solar};
        case PassiveSourceMode::thermal:
            return {m, thermal_exitance * kInvPi};  // a Lambertian emitter of exitance M has radiance M/pi
        case PassiveSourceMode::sif:
            break;
    }
    return {m, sif};
}

}  // namespace tarn::backend
