"""Scenes of the photon passes that either module's scene manager builds from the same calls: a turbid
slab over black terrain and a textured ground under leaves, over a 10 m tile."""

import numpy as np

from host_compiler import set_field_program_requirements
from scene_fixtures import add_quad, box

UP4 = np.tile(np.array([0, 0, 1], np.float32), (4, 1))
TILE = 10.0
AREA = TILE * TILE


def turbid_scene(make, boxes, place=None, orientation=1):
    """One band, irradiance 1 and a uniform sky of 0.1 over a periodic 10 m tile: black Lambertian terrain
    (instance 0) under the medium boxes (lo, hi) of spherical diffuse-transmitting leaves (R 0.4, T 0.3),
    LAD 2 when one box, else 0.1. `place`: one 3x4 row-major instance transform for every box; the
    medium's `orientation` tells which side of the boxes' world winding it fills."""
    s = make()
    s.set_num_bands(1)
    s.upload_spectral_params([1.0, 0.4, 0.4, 0.3, 0.1, 0.0])
    s.set_emitter(0, np.array([0.3, 0.1, 0.9486833], np.float32), 0)
    s.set_sky(4)
    s.set_repetitive(100, TILE, TILE)
    s.set_sensor(0, 8, 8, TILE, TILE, np.eye(4, dtype=np.float32).ravel())
    set_field_program_requirements(s, "optical_flux", turbid=True)
    black = s.add_material(14, 5, [], 0, "surface.lambertian")
    leaf = s.add_material(14, 1, [], 1, "surface.diffuse_transmitter")
    s.set_optical_turbid_media([2.0 if len(boxes) == 1 else 0.1], [0], [orientation], [0.0], [-1, 0])
    add_quad(s, [[0, 0, 0], [TILE, 0, 0], [TILE, TILE, 0], [0, TILE, 0]], black, UP4)
    for lo, hi in boxes:
        v, t = box(lo, hi)
        mesh = s.add_mesh(v, np.tile(np.float32([0, 0, 1]), (8, 1)), t, leaf)
        if place is None:
            s.add_instance(mesh, 0, 0, 0)
        else:
            s.add_instance_xform(mesh, np.asarray(place, np.float32))
    s.set_measurement_plane(2.0 if len(boxes) == 1 else 1.0)
    s.build()
    return s


def turbid_canopy(make):
    """The processor's turbid canopy: a 1 m slab of leaves, LAI 2, over black terrain."""
    return turbid_scene(make, [((-1, -1, 0.5), (11, 11, 1.5))])


def turbid_crown(make, place, orientation):
    """A 4 m x 4 m x 2 m crown of the turbid canopy's leaves around the origin, placed by `place`."""
    return turbid_scene(make, [((-2, -2, -1), (2, 2, 1))], place, orientation)


def textured_canopy(make):
    """Lambertian ground (instance 0) whose reflectance is a 2 x 1 spectral texture over its uv, 0.1 on
    x < 5 and 0.6 beyond, under three Lambertian leaf squares (0.4); an oblique sun and a uniform sky:
    the compiler's sampled profile."""
    s = make()
    s.set_num_bands(1)
    s.set_thermal_mode(False, [550.0])
    s.upload_spectral_params([1.0, 0.3, 0.4, 0.1])
    s.set_emitter(0, np.array([0.2, 0.1, 0.95], np.float32), 0)
    s.set_sky(3)
    s.set_sensor(0, 8, 8, TILE, TILE, np.eye(4, dtype=np.float32).ravel())
    soil = s.add_material(14, 1, [], 0, "surface.lambertian")
    leaf = s.add_material(14, 2, [], 0, "surface.lambertian")
    s.bind_material_texture(soil, 1, s.add_texture2d(2, 1, 1, [0.1, 0.6], [550.0], 0, 0, 0, -1.0))
    corners = np.array([[0, 0, 0], [TILE, 0, 0], [TILE, TILE, 0], [0, TILE, 0]], np.float32)
    uv = np.array([[0, 0], [1, 0], [1, 1], [0, 1]], np.float32)
    s.add_instance(s.add_mesh(corners, UP4, [[0, 1, 2], [0, 2, 3]], soil, uv), 0, 0, 0)
    for x0, y0, size, z in [(1, 1, 3, 1.5), (5, 2, 4, 2.5), (2, 6, 3, 0.5)]:
        add_quad(s, [[x0, y0, z], [x0 + size, y0, z], [x0 + size, y0 + size, z], [x0, y0 + size, z]], leaf, UP4)
    set_field_program_requirements(s, "optical_flux", "sampled", value_types=0b10, representations=0b1,
                                   mappings=0b1, filters=0b1, wraps=0b1, quantities=0b10)
    s.build()
    return s
