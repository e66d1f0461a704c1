"""Joint thermo-physiology requests for tests and benchmarks: a Farquhar leaf, a solved surface and a prescribed
surface on primitives 0 to 2, and a terrain element over primitives 3 and 4, under ordinary daytime conditions."""

import numpy as np

import environment_fingerprints

NO_MODEL_ROW = 0xFFFFFFFF

# Per element: Farquhar leaf (Jmax model), solved surface, prescribed surface, terrain.
ELEMENT_ARRAYS = {
    "stable_ids": (np.uint64, [11, 12, 13, 14]),
    "representation_codes": (np.uint8, [0, 0, 0, 2]),
    "mode_codes": (np.uint8, [3, 1, 0, 1]),
    "local_indices": (np.uint32, [0, 1, 2, 0]),
    "farquhar_indices": (np.uint32, [0, NO_MODEL_ROW, NO_MODEL_ROW, NO_MODEL_ROW]),
    "areas": (np.float32, [1.0, 1.0, 1.0, 4.0]),
    "dynamic": (np.uint8, [1, 1, 0, 1]),
    "domain_ids": (np.uint64, [0, 0, 0, 0]),
    "owner_ids": (np.uint64, [0, 0, 0, 0]),
    "transport_medium_ids": (np.int32, [-1, -1, -1, -1]),
    "transport_instance_ids": (np.int32, [-1, -1, -1, -1]),
}
FLOAT_ARRAYS = {
    "initial_temperature": 295.0, "initial_temperature_sunlit": 297.0, "initial_temperature_shaded": 293.0,
    "sunlit_fraction": 0.6, "emissivity": 0.97, "sidedness": [2.0, 1.0, 1.0, 1.0],
    "sensible_derivative": 10.0, "latent_coefficient": 0.01, "ground_heat": [0.0, 0.0, 0.0, 5.0],
    "ground_heat_fraction": [0.0, 0.0, 0.0, 0.1], "absorbed_shortwave": 288.0,
    "absorbed_shortwave_sunlit": 450.0, "absorbed_shortwave_shaded": 45.0, "apar": 720.0, "apar_sunlit": 1100.0,
    "apar_shaded": 150.0, "leaf_width": 0.05, "stomata_sides": 1.0, "aerodynamic_resistance": 0.0,
    "vcmax25": 60.0, "jmax25": 120.0, "rd25": 1.2, "ball_berry_slope": 9.0, "ball_berry_intercept": 0.01,
    "quantum_yield": 0.03,
}
MICROCLIMATE = {"air_temperature": 295.0, "co2": 400.0, "relative_humidity": 0.6, "pressure": 101325.0,
                "oxygen": 209.0, "wind_speed": 1.5}


def signed(request):
    """`request` with the host's environment fingerprint of its current values."""
    climate = dict(request["microclimate"])
    modes = np.asarray(request["mode_codes"]).ravel()
    codes = [int(f) if m == 3 else None for f, m in zip(request["formulation"], modes)]
    request["environment_fingerprint"] = environment_fingerprints.joint_thermo_physiology(
        climate["air_temperature"], climate["relative_humidity"], climate["wind_speed"], climate["pressure"],
        climate["co2"], climate["oxygen"], request["vapor_pressure"], codes)
    return request


def joint_request():
    """A valid request of the four elements above, with its fingerprint."""
    n = len(ELEMENT_ARRAYS["stable_ids"][1])
    request = {key: np.array(values, dtype) for key, (dtype, values) in ELEMENT_ARRAYS.items()}
    request["terrain_primitive_indices"] = np.array([3, 4], np.uint32)
    request.update({key: np.broadcast_to(np.asarray(v, np.float32), n).copy() for key, v in FLOAT_ARRAYS.items()})
    request["formulation"] = np.array([1, 0, 0, 0], np.uint8)
    request.update(max_iterations=20, convergence_tolerance=0.05, energy_tolerance=1.0, physiology_tolerance=0.01,
                   damping=0.7, microclimate=dict(MICROCLIMATE), vapor_pressure=1500.0, sky_lw_radiance=350.0,
                   rays_per_element=4, max_depth=3)
    return signed(request)
