// Black-body spectral radiance (W m^-2 sr^-1 nm^-1) of the processor's
// planck_spectral_radiance and planck_radiance: computed in double with the
// same constants and the same order of operations.
#include "double_math.glsl"

// In double; 0 for a non-positive (or NaN) argument and past hc/(lambda k T) = 700.
double planck_spectral_radiance(float wavelength_nm, float temperature) {
    const double kPlanckTimesLightSpeed = 1.9864458571489286e-25lf;  // hc, J m
    const double kBoltzmann = 1.380649e-23lf;                         // J/K
    const double kFirstRadiationConstantL = 1.1910429723971884e-16lf;  // 2hc^2, W m^2 sr^-1
    // Negated tests so that NaN arguments also give 0.
    if (!(temperature > 0.0) || !(wavelength_nm > 0.0)) return 0.0lf;
    precise double lambda = double(wavelength_nm) * 1e-9lf;
    precise double x = kPlanckTimesLightSpeed / (lambda * kBoltzmann * double(temperature));
    if (!(x <= 700.0lf)) return 0.0lf;
    precise double lambda5 = lambda * lambda * lambda * lambda * lambda;
    precise double radiance = kFirstRadiationConstantL / (lambda5 * expm1_of_double(x)) * 1e-9lf;
    return radiance;
}

// Rounded once to float.
float planck_radiance(float wavelength_nm, float temperature) {
    precise double radiance = planck_spectral_radiance(wavelength_nm, temperature);
    // Beyond float range the conversion is undefined: infinity, as on the processor.
    if (!(radiance <= 3.4028234663852886e38lf)) return uintBitsToFloat(0x7F800000u);
    return float(radiance);
}
