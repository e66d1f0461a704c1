"""Small scenes for the backward-image tests: a large flat plane seen by a nadir camera."""

import math

import numpy as np

from host_compiler import set_field_program_requirements

NADIR_CAMERA = np.array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1], np.float32)


def plane_scene(te, reflectance=0.5, sun_irradiance=1000.0, sun_zenith_deg=30.0, sky=None, size=8):
    """A 100 m Lambertian plane (registered model) at z = 0, one band, nadir 10 m orthographic camera.

    Spectral table: [reflectance, sun irradiance, sky radiance].
    """
    s = te.EmbreeSceneManager()
    v = np.array([[-50, -50, 0], [50, -50, 0], [50, 50, 0], [-50, 50, 0]], np.float32)
    s.set_num_bands(1)
    s.upload_spectral_params([reflectance, sun_irradiance, 0.0 if sky is None else sky])
    s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_instance(s.add_mesh(v, np.zeros((0, 3)), [[0, 1, 2], [0, 2, 3]], 0))
    th = math.radians(sun_zenith_deg)
    s.set_emitter(0, [math.sin(th), 0, math.cos(th)], 1)
    if sky is not None:
        s.set_sky(2)
    s.set_sensor(0, size, size, 10.0, 10.0, NADIR_CAMERA)
    set_field_program_requirements(s)
    s.build()
    return s
