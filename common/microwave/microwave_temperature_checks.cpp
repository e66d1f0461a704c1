/*
 * Screens temperatures before a run uses them. Soil and trunk checks first refuse values above the
 * emitting range, then evaluate the response and throw std::invalid_argument if its permittivity
 * is not finite. The element and air helpers check only values the run reads, then pass them
 * through emitted_temperature. No state is kept between calls.
 */
#include "common/microwave/microwave_temperature_checks.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "common/microwave/emitted_temperature.h"
#include "common/microwave/soil_emission.h"
#include "common/microwave/soil_response.h"
#include "common/microwave/trunk_emission.h"
#include "common/validation/emitting_temperatures.h"

namespace tarn::microwave {
namespace {

// The validator takes an array, so the single value goes in with length one and the label callback
// ignores its index.
void require_emitting(float temperature, const std::string& what) {
    validation::require_emitting_temperatures(&temperature, 1, [&](std::size_t) { return what; });
}

// A permittivity model fitted to liquid water can fail far from it (a few
// kelvin, or 1e9 K).
void require_finite_permittivity(const Permittivity& eps, const MicrowaveElementName& name, const char* temperature,
                                 float kelvin) {
    if (std::isfinite(eps.re) && std::isfinite(eps.im)) return;
    char value[32];
    // Nine significant digits tell any two floats apart, so the message pins down the exact value.
    std::snprintf(value, sizeof value, "%.9g", static_cast<double>(kelvin));
    throw std::invalid_argument(name.element + " (" + name.record + ") has no finite permittivity at " + temperature +
                                " of " + value + " K");
}

}  // namespace

MicrowaveElementName microwave_table_row(const char* kind, const char* table, long long row) {
    const std::string index = std::to_string(row);
    return {std::string(kind) + " " + index, std::string(table) + "[" + index + "]",
            std::string(table) + "[" + index + ", "};
}

void require_soil_temperatures(float frequency, const SoilParameters& soil, bool active,
                               const MicrowaveElementName& name) {
    const bool water = soil_response_model(soil, active) == SoilModel::SemiEmpirical;
    // Backscatter with another model returns before either temperature is looked at, so even an
    // excessive one passes here.
    if (active && !water) return;
    require_emitting(soil.surface_temperature, name.element + " surface temperature (" + name.value(7) + ")");
    require_emitting(soil.deep_temperature, name.element + " deep temperature (" + name.value(8) + ")");
    const float effective = soil_effective_temperature(soil);
    // A non-emitting effective temperature skips the permittivity test, as do the other models in
    // emission, though their two temperatures were range-checked above.
    if (water && emitting_temperature(effective))
        require_finite_permittivity(soil_response(frequency, soil, active).eps, name, "its effective temperature",
                                    effective);
}

void require_trunk_temperature(float frequency, const MwTrunkParams& trunk, const MicrowaveElementName& name) {
    require_emitting(trunk.temperature, name.element + " temperature (" + name.value(3) + ")");
    const TrunkResponse response = trunk_response(frequency, trunk);
    // A silent response is accepted without looking at its permittivity.
    if (!response.silent) require_finite_permittivity(response.eps, name, "its temperature", trunk.temperature);
}

float element_temperature(float temperature, bool read, const MicrowaveElementName& name, int column) {
    if (read) require_emitting(temperature, name.element + " temperature (" + name.value(column) + ")");
    return emitted_temperature(temperature);
}

float air_temperature(float temperature, bool read) {
    if (read) require_emitting(temperature, "air_temperature");
    return emitted_temperature(temperature);
}

}  // namespace tarn::microwave
