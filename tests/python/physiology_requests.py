"""Physiology solver requests for tests and benchmarks: n leaf elements under ordinary daytime conditions,
with the energy-balance keys when asked for."""

import numpy as np

ELEMENT_DEFAULTS = {
    "temperature": 298.15, "co2": 400.0, "relative_humidity": 0.6, "vpd": 1000.0, "pressure": 101325.0,
    "wind": 1.5, "vcmax25": 60.0, "jmax25": 120.0, "rd25": 1.2, "ball_berry_slope": 9.0,
    "ball_berry_intercept": 0.01, "quantum_yield": 0.03,
}
ENERGY_DEFAULTS = {
    "absorbed_shortwave": 400.0, "absorbed_longwave": 350.0, "air_temperature": 298.0, "vapor_pressure": 1500.0,
    "emissivity": 0.97, "sidedness": 2.0, "leaf_width": 0.05, "stomata_sides": 1.0,
}


def physiology_request(n=4, bands=2, energy=False, seed=None):
    """A valid request; with a seed the light, temperature and CO2 vary per element."""
    rng = np.random.default_rng(seed)
    apar = np.full((n, bands), 900.0 / bands, np.float32)
    request = {"apar": apar}
    request.update({k: np.full(n, v, np.float32) for k, v in ELEMENT_DEFAULTS.items()})
    if seed is not None:
        request["apar"] = rng.uniform(0.0, 1500.0 / bands, (n, bands)).astype(np.float32)
        request["temperature"] = rng.uniform(283.0, 313.0, n).astype(np.float32)
        request["co2"] = rng.uniform(200.0, 800.0, n).astype(np.float32)
    request["max_iterations"] = 50
    request["tolerance"] = 1e-3
    if energy:
        request["dynamic_energy_balance"] = True
        request.update({k: np.full(n, v, np.float32) for k, v in ENERGY_DEFAULTS.items()})
        if seed is not None:
            request["absorbed_shortwave"] = rng.uniform(0.0, 900.0, n).astype(np.float32)
            request["wind"] = rng.uniform(0.0, 5.0, n).astype(np.float32)
    return request
