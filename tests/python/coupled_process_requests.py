"""Requests of the scene-coupled processes (the energy balance and dynamic photosynthesis) for tests and
benchmarks, and the small scenes they run on."""

import numpy as np

SIGMA = 5.6703744e-8
# Absorbed shortwave that, with the longwave of a sky of radiance 100 (pi x 100 on a black face), holds a
# black one-sided surface without other exchange at 300 K.
SHORTWAVE_AT_300K = 145.14106


def triangle_scene(te):
    """One triangle at z = 0 facing +z, seeing nothing but the sky."""
    s = te.EmbreeSceneManager()
    s.upload_spectral_params([0.5])
    material = s.add_material(0, 0)
    v = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0]], np.float32)
    s.add_instance(s.add_mesh(v, np.zeros((0, 3)), np.array([[0, 1, 2]], np.int32), material))
    s.build()
    return s


def layers_scene(te, layers=2, size=4.0, gap=0.25):
    """`layers` horizontal squares of side `size` (two triangles each) stacked `gap` apart, facing +z: close
    enough that every layer exchanges most of its longwave with its neighbours."""
    s = te.EmbreeSceneManager()
    s.upload_spectral_params([0.5])
    material = s.add_material(0, 0)
    for k in range(layers):
        v = np.array([[0, 0, 0], [size, 0, 0], [size, size, 0], [0, size, 0]], np.float32) + [0, 0, gap * k]
        s.add_instance(s.add_mesh(v, np.zeros((0, 3)), np.array([[0, 1, 2], [0, 2, 3]], np.int32), material))
    s.build()
    return s


MATERIAL_DEFAULTS = {
    "material_initial_temperature": 290.0, "material_emissivity": 1.0, "material_sidedness": 1.0,
    "material_sensible_derivative": 0.0, "material_latent_coefficient": 0.0, "material_ground_heat": 0.0,
    "material_sw_albedo": 0.0,
}


def energy_balance_request(n, **changes):
    """n elements of one material: black one-sided surfaces under a sky of radiance 100 with the shortwave of
    SHORTWAVE_AT_300K given on the top face, without sensible, latent or ground heat. A key of `changes` that
    names a material property ("emissivity" for "material_emissivity") sets that one material's value."""
    request = {
        "primitive_material_ids": np.zeros(n, np.int32),
        "material_active": np.ones(1, np.uint8),
        **{k: np.array([v], np.float32) for k, v in MATERIAL_DEFAULTS.items()},
        "absorbed_shortwave_top": np.full(n, SHORTWAVE_AT_300K, np.float32),
        "absorbed_shortwave_bottom": np.zeros(n, np.float32),
        "precomputed_shortwave": True,
        "air_temperature": 290.0, "vapor_pressure": 1000.0, "sky_lw_radiance": 100.0,
        "sw_direct": 0.0, "sw_diffuse_radiance": 0.0, "sun_dir_x": 0.0, "sun_dir_y": 0.0, "sun_dir_z": 1.0,
        "n_samples": 16, "max_iterations": 50, "convergence_tolerance": 1e-3, "damping": 1.0,
        "newton_max_iterations": 50, "newton_tolerance": 1e-4,
    }
    for key, value in changes.items():
        if "material_" + key in MATERIAL_DEFAULTS:
            request["material_" + key] = np.array([value], np.float32)
        else:
            request[key] = value
    return request


LEAF_DEFAULTS = {
    "apar": 800.0, "absorbed_shortwave": 300.0, "initial_temperature": 295.0, "emissivity": 0.97,
    "sidedness": 2.0, "leaf_width": 0.05, "stomata_sides": 1.0, "vcmax25": 60.0, "jmax25": 120.0, "rd25": 1.2,
    "ball_berry_slope": 9.0, "ball_berry_intercept": 0.01, "quantum_yield": 0.03,
    "sunlit_fraction": 0.6, "apar_sunlit": 1200.0, "apar_shaded": 200.0, "shortwave_sunlit": 450.0,
    "shortwave_shaded": 75.0,
}


def dynamic_request(n, conditional=False, **changes):
    """n active, fluorescent leaves in daytime air under a sky of radiance 100."""
    request = {"active": np.ones(n, np.uint8), "fluorescent": np.ones(n, np.uint8)}
    request.update({k: np.full(n, v, np.float32) for k, v in LEAF_DEFAULTS.items()})
    request.update({
        "conditional": conditional, "co2": 400.0, "relative_humidity": 0.6, "air_temperature": 295.0,
        "vapor_pressure": 1500.0, "pressure": 101325.0, "wind": 1.5, "sky_lw_radiance": 100.0, "n_samples": 16,
        "max_iterations": 50, "convergence_tolerance": 1e-3, "damping": 1.0, "physiology_max_iterations": 50,
        "physiology_tolerance": 1e-4,
    })
    request.update(changes)
    return request
