// The thermal closure of a surface at one band, as the processor's
// make_thermal_closure builds it: one temperature, or sunlit and shaded ones
// that a shadow test chooses between, and the emissivity; valid only when
// every temperature is finite and positive and the emissivity lies in [0, 1].

struct ThermalClosure {
    bool valid;
    bool split;  // sunlit and shaded temperatures, chosen by a shadow test
    float temperature, sunlit, shaded;
    float emissivity;  // at the band
};

#include "emitting_temperature.glsl"

ThermalClosure thermal_closure(float temperature, float sunlit, float shaded, float emissivity, bool split) {
    const bool valid = emitting_temperature(temperature) && emitting_temperature(sunlit) &&
                       emitting_temperature(shaded) && emissivity >= 0.0 && emissivity <= 1.0;
    if (!valid) return ThermalClosure(false, false, 0.0, 0.0, 0.0, 0.0);
    return ThermalClosure(true, split, temperature, sunlit, shaded, emissivity);
}

ThermalClosure no_thermal_closure() { return ThermalClosure(false, false, 0.0, 0.0, 0.0, 0.0); }
