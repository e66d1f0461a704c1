// The energy budget of one surface solved for its temperature (the port of
// surface_energy_element): absorbed radiation against emission, a linear
// sensible term, a latent term linear in the vapour-pressure deficit and a
// ground flux, by Newton steps of at most 20 K kept in [200, 350] K. Float32
// in the processor's order; needs leaf_physiology.glsl.

struct SurfaceEnergyInputs {
    float absorbed;
    float emissivity;
    float sidedness;
    float sensible_derivative;
    float latent_coefficient;
    float ground_heat;
    float air_temperature;
    float vapor_pressure;
    float ground_heat_fraction;
};

struct SurfaceEnergyElement {
    float temperature;
    float net_radiation;
    float sensible_heat;
    float latent_heat;
    float emitted_longwave;
    uint converged;
};

float surface_saturation_vapor_pressure(float t) {
    precise float tc = t - 273.15;
    precise float num = 17.27 * tc;
    precise float es = 610.78 * reproducible_expf(leaf_divide(num, tc + 237.3));
    return es;
}

float surface_emission(float emissivity, float sidedness, float t) {
    precise float e = emissivity * sidedness * kLeafStefanBoltzmann * (t * t) * (t * t);
    return e;
}

// `solve` false evaluates the fluxes at `temperature`.
SurfaceEnergyElement surface_energy_element(float temperature, SurfaceEnergyInputs e, bool solve, int max_iterations,
                                            float tolerance) {
    float t = temperature;
    uint converged = 0u;
    if (solve) {
        for (int k = 0; k < max_iterations; ++k) {
            const float es = surface_saturation_vapor_pressure(t);
            precise float x = t - 273.15;
            precise float net = e.absorbed - surface_emission(e.emissivity, e.sidedness, t);
            precise float residual = net - (t - e.air_temperature) * e.sensible_derivative -
                                     (es - e.vapor_pressure) * e.latent_coefficient -
                                     (e.ground_heat_fraction * net + e.ground_heat);
            precise float d_rad = (4.0 * e.sidedness * e.emissivity * kLeafStefanBoltzmann * t * t * t) *
                                  (1.0 - e.ground_heat_fraction);
            precise float tetens = 17.27 * es * 237.3;
            precise float d_lat = leaf_divide(tetens, (x + 237.3) * (x + 237.3)) * e.latent_coefficient;
            precise float derivative = -d_rad - e.sensible_derivative - d_lat;
            const LeafTemperatureStep step = leaf_temperature_newton_step(t, residual, derivative, tolerance, 20.0);
            t = step.next;
            if (step.converged) {
                converged = 1u;
                break;
            }
        }
    }
    const float emitted = surface_emission(e.emissivity, e.sidedness, t);
    SurfaceEnergyElement o;
    o.temperature = t;
    precise float net = e.absorbed - emitted;
    o.net_radiation = net;
    precise float sensible = (t - e.air_temperature) * e.sensible_derivative;
    o.sensible_heat = sensible;
    precise float latent = (surface_saturation_vapor_pressure(t) - e.vapor_pressure) * e.latent_coefficient;
    o.latent_heat = latent;
    o.emitted_longwave = emitted;
    o.converged = converged;
    return o;
}
