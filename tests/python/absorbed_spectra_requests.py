"""Requests of the plant unit's processes over absorbed spectra, for tests and benchmarks: n elements that absorbed
light in three PAR bands and one near-infrared band, of two active materials (0: a fluorescent SCOPE-type leaf,
1: a non-fluorescent Jmax leaf) in turn, under one daytime environment."""

import numpy as np

WAVELENGTHS = [450.0, 550.0, 650.0, 850.0]
ENVIRONMENT = {"co2": 400.0, "relative_humidity": 0.6, "pressure": 101325.0, "oxygen": 209.0,
               "vapor_pressure": 1500.0}
MATERIALS = {  # per material: SCOPE-type, Jmax
    "material_active": ([1, 1], np.uint8),
    "material_fluorescent": ([1, 0], np.uint8),
    "formulation": ([0, 1], np.uint8),
    "vcmax25": ([60.0, 55.0], np.float32),
    "jmax25": ([0.0, 110.0], np.float32),
    "rd25": ([1.0, 1.2], np.float32),
    "ball_berry_slope": ([9.0, 8.0], np.float32),
    "ball_berry_intercept": ([0.01, 0.02], np.float32),
    "quantum_yield": ([0.03, 0.04], np.float32),
}
PAR_KEYS = ["absorbed_top", "absorbed_bottom", "absorbed_direct", "wavelengths", "sunlit_fraction", "material_ids",
            "material_active", "absorption_driver_fraction"]
PARTITION_KEYS = ["selected_absorbed_top", "selected_absorbed_bottom", "selected_absorbed_direct",
                  "absorption_partition_valid"]


def static_request(n=4, seed=0, partition=False):
    """A valid static photosynthesis request; random spectra (the direct part below the top side's), sunlit
    fractions and leaf temperatures. With `partition` the selected spectra are 0.7 of the totals, and every
    other element is flagged to use them."""
    rng = np.random.default_rng(seed)
    bands = len(WAVELENGTHS)
    top = rng.uniform(5.0, 60.0, (n, bands)).astype(np.float32)
    request = {
        "absorbed_top": top,
        "absorbed_bottom": rng.uniform(0.0, 10.0, (n, bands)).astype(np.float32),
        "absorbed_direct": (top * rng.uniform(0.0, 0.8, (n, bands))).astype(np.float32),
        "wavelengths": np.array(WAVELENGTHS, np.float32),
        "sunlit_fraction": rng.uniform(0.0, 1.0, n).astype(np.float32),
        "material_ids": (np.arange(n) % 2).astype(np.int32),
        "absorption_driver_fraction": np.array([[0.9, 0.85, 0.8, 0.0], [0.95, 0.9, 0.85, 0.0]], np.float32),
        "temperature_sunlit": rng.uniform(295.0, 310.0, n).astype(np.float32),
        "temperature_shaded": rng.uniform(290.0, 300.0, n).astype(np.float32),
        "max_iterations": 50,
        "tolerance": 1e-3,
    }
    request.update({k: np.array(v, dtype) for k, (v, dtype) in MATERIALS.items()})
    request.update(ENVIRONMENT)
    if partition:
        for side in ("top", "bottom", "direct"):
            request[f"selected_absorbed_{side}"] = (request[f"absorbed_{side}"] * np.float32(0.7)).astype(np.float32)
        request["absorption_partition_valid"] = (np.arange(n) % 2 == 0).astype(np.uint8)
    return request


def par_request(n=4, seed=0, partition=False):
    """The absorbed PAR request of the same elements."""
    request = static_request(n, seed, partition)
    return {k: v for k, v in request.items() if k in PAR_KEYS + PARTITION_KEYS}
