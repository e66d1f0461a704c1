"""Valid requests of the three turbid processes for the test module's resident domain of two components (instance
1, models 10 and 11, media 100 and 101). Every value differs from the others, so a value read into the place of
another shows."""

import environment_fingerprints

RADIATION_TOKEN = {
    "state_id": 21,
    "domain_id": 7,
    "stage": "radiation",
    "workflow_revision": 22,
    "domain_revision": 23,
    "geometry_revision": 24,
    "transport_revision": 25,
    "property_revision": 26,
    "illumination_revision": 27,
    "microclimate_revision": 28,
    "sampling_revision": 29,
    "state_revision": 30,
}


def radiation_owner(j):
    return {
        "instance_id": 1,
        "model_id": 10 + j,
        "medium_id": 100 + j,
        "transport_medium_id": 3 + j,
        "transport_instance_id": 5 + j,
        "reflectance": [0.1 + 0.01 * j, 0.2 + 0.01 * j],
        "back_reflectance": [0.3 + 0.01 * j, 0.35 + 0.01 * j],
        "transmittance": [0.4 + 0.01 * j, 0.45 + 0.01 * j],
        "absorption_driver_fraction": [0.5 + 0.01 * j, 0.6 + 0.01 * j],
    }


def radiation_request():
    return {
        "contract_revision": 4,
        "workflow_revision": 11,
        "wavelengths": [550.0, 650.0],
        "band_widths": [10.0, 20.0],
        "direct_irradiance": [1.5, 1.25],
        "sky_radiance": [0.25, 0.125],
        "sun_direction": [0.0, 0.6, 0.8],
        "rays_per_sample": 8,
        "max_depth": 6,
        "seed": 2**40 + 3,
        "owners": [radiation_owner(0), radiation_owner(1)],
    }


def static_physiology_owner(j):
    return {
        "vcmax25": 60.0 + j,
        "jmax25": 0.0,
        "rd25": 1.5 + j,
        "ball_berry_slope": 9.0 + j,
        "ball_berry_intercept": 0.01 + j,
        "quantum_yield": 0.25 + 0.01 * j,
        "active": 1,
        "fluorescent": j,
        "temperature_sunlit": 300.0 + j,
        "temperature_shaded": 295.0 + j,
        "formulation": 0,
        "co2": 400.0 + j,
        "relative_humidity": 0.5 + 0.01 * j,
        "pressure": 101325.0 + j,
        "oxygen": 209.0 + j,
        "vapor_pressure": 1500.0 + j,
    }


def with_fingerprint(request):
    """`request` with the host's environment fingerprint of its owners."""
    request["environment_fingerprint"] = environment_fingerprints.turbid_static_physiology(request["owners"])
    return request


def static_physiology_request():
    return with_fingerprint({
        "contract_revision": 4,
        "workflow_revision": 12,
        "radiation_token": dict(RADIATION_TOKEN),
        "max_iterations": 50,
        "tolerance": 0.001,
        "owners": [static_physiology_owner(0), static_physiology_owner(1)],
    })


def energy_balance_owner(j):
    return {
        "transport_medium_id": 3 + j,
        "transport_instance_id": 5 + j,
        "active": 1,
        "emissivity": 0.95 + 0.01 * j,
        "sidedness": 2.0 - j,
        "leaf_width": 0.05 + 0.01 * j,
        "stomata_sides": 1.0 + j,
        "sensible_derivative": 0.5 + j,
        "latent_coefficient": 0.25 + j,
        "ground_heat": 0.125 + j,
        "ground_heat_fraction": 0.75 - 0.25 * j,
    }


def energy_balance_request():
    return {
        "contract_revision": 4,
        "workflow_revision": 13,
        "source_token": dict(RADIATION_TOKEN),
        "air_temperature": 293.0,
        "vapor_pressure": 1200.0,
        "pressure": 99.5,
        "wind": 1.75,
        "sky_lw_radiance": 110.0,
        "rays_per_sample": 16,
        "max_depth": 4,
        "max_iterations": 30,
        "convergence_tolerance": 0.01,
        "damping": 0.5,
        "newton_max_iterations": 20,
        "newton_tolerance": 0.0001,
        "owners": [energy_balance_owner(0), energy_balance_owner(1)],
    }
