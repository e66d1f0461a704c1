/*
 * Selects the soil permittivity formula for a model and hands it just the soil fields that formula
 * takes. The model arrives as an argument instead of being read from the soil's code, so a caller
 * can replace it first, as the emission and reflectivity evaluators do with Hallikainen.
 */
#pragma once
// The soil permittivity a model choice gives for a soil record.

#include "common/device/host_device.h"
#include "common/microwave/complex_number.h"
#include "common/microwave/hallikainen_permittivity.h"
#include "common/microwave/refractive_mixing_permittivity.h"
#include "common/microwave/semi_empirical_permittivity.h"
#include "common/microwave/soil_parameters.h"

namespace tarn::microwave {

// `water_celsius` is only read by the semi-empirical model.
TARN_HOST_DEVICE inline Permittivity soil_permittivity(SoilModel model, float frequency, const SoilParameters& soil,
                                                       float water_celsius) {
    switch (model) {
        case SoilModel::RefractiveMixing:
            return refractive_mixing_soil_permittivity(frequency, soil.clay_fraction, soil.volumetric_moisture);
        case SoilModel::Hallikainen:
            return hallikainen_soil_permittivity(frequency, soil.sand_fraction, soil.clay_fraction,
                                                 soil.volumetric_moisture);
        // Leaves the switch for the shared return below, so a value outside the enumerators also
        // gets the semi-empirical result.
        case SoilModel::SemiEmpirical:
            break;
    }
    return semi_empirical_soil_permittivity(frequency, soil.sand_fraction, soil.clay_fraction, soil.volumetric_moisture,
                                            water_celsius);
}

}  // namespace tarn::microwave
