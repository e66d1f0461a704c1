#pragma once
// The one temperature rule (validation/emitting_temperatures.h) as the
// microwave runs and the unit's tables apply it, before any work, to the
// temperatures they read: above the hottest that emits is refused in its
// words; a soil or trunk whose permittivity model gives no finite value at
// a temperature that emits is refused, naming it and the temperature. What
// does not emit (0 K and below, NaN) emits nothing (emitted_temperature.h,
// soil_response, trunk_response).

#include <string>

#include "common/microwave/soil_parameters.h"
#include "common/microwave/trunk_parameters.h"

namespace tarn::microwave {

// How a refusal names an element and its values: ("soil 0",
// "mw_soil_params[0]", "mw_soil_params[0, ") names value 7
// "mw_soil_params[0, 7]"; ("soil", "parameters", "parameters[") "parameters[7]".
struct MicrowaveElementName {
    std::string element;
    std::string record;
    std::string value_prefix;

    std::string value(int k) const { return value_prefix + std::to_string(k) + "]"; }
};

// Row `row` of a run's table `table`: "<kind> <row>", "<table>[<row>]".
MicrowaveElementName microwave_table_row(const char* kind, const char* table, long long row);

// The surface and deep temperatures a soil's rows read (soil_response): in
// emission always (its effective temperature lies between them), in
// backscatter where the semi-empirical model takes its water there.
void require_soil_temperatures(float frequency, const SoilParameters& soil, bool active,
                               const MicrowaveElementName& name);

// The temperature a trunk's emission rows read (trunk_response).
void require_trunk_temperature(float frequency, const MwTrunkParams& trunk, const MicrowaveElementName& name);

// The temperature a run takes of an element (value `column` of its record:
// a vegetation volume's, a trunk's the run does not read) and of the air:
// refused above the hottest that emits where the run reads it (`read`), then
// emitted_temperature.
float element_temperature(float temperature, bool read, const MicrowaveElementName& name, int column);
float air_temperature(float temperature, bool read);

}  // namespace tarn::microwave
