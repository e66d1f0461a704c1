#pragma once
// The soil permittivity a model choice gives for a soil record.

#include "common/microwave/complex_number.h"
#include "common/microwave/soil_parameters.h"

namespace tarn::microwave {

// `water_celsius` is only read by the semi-empirical model.
Permittivity soil_permittivity(SoilModel model, float frequency, const SoilParameters& soil, float water_celsius);

}  // namespace tarn::microwave
