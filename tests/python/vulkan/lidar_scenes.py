"""LiDAR scenes that either module's scene builds from the same calls, and
pulses over them: the C++ parity fixtures, from Python."""

import math

import numpy as np

from host_compiler import set_field_program_requirements
from scene_fixtures import NO_NORMALS, unit_cube

REGISTERED, PLAIN = 14, 0
REJECT, RESCALE = 0, 1


def tilted_square(s, z, h, tilt, material):
    """A square [-h, h]^2 at height z facing +z, then tilted about y by `tilt` radians."""
    c, sn = math.cos(tilt), math.sin(tilt)
    v = np.array([[c * x, y, z - sn * x] for x, y in ((-h, -h), (h, -h), (h, h), (-h, h))], np.float32)
    return s.add_mesh(v, NO_NORMALS, [[0, 1, 2], [0, 2, 3]], material)


def box(s, lo, hi, material):
    """A closed box [lo, hi] of 12 outward-wound triangles."""
    v, t = unit_cube()
    lo = np.asarray(lo, np.float32)
    return s.add_mesh(lo + v * (np.asarray(hi, np.float32) - lo), NO_NORMALS, t, material)


def finish(s, turbid=False):
    set_field_program_requirements(s, "lidar", turbid=turbid)
    s.build()
    return s


def plane(s, rho=0.5, tilt=0.0):
    """A registered Lambertian plane (one band, 905 nm) at z = 0, 100 m wide."""
    s.set_num_bands(1)
    s.upload_spectral_params([rho])
    s.set_thermal_mode(False, [905.0])
    s.add_material(REGISTERED, 0, [], REJECT, "surface.lambertian")
    s.add_instance(tilted_square(s, 0.0, 50.0, tilt, 0), 0.0, 0.0, 0.0)
    return finish(s)


def leaf_canopy(s):
    """Two bands. A Lambertian ground under two layers of 24 diffuse-transmitter
    leaf triangles (energy rescaled) at 2 m and 4 m, the upper with vertex normals."""
    s.set_num_bands(2)
    s.upload_spectral_params([0.3, 0.5, 0.1, 0.45, 0.12, 0.4, 0.05, 0.6])
    s.set_thermal_mode(False, [905.0, 1064.0])
    s.add_material(REGISTERED, 0, [], REJECT, "surface.lambertian")
    s.add_material(REGISTERED, 2, [], RESCALE, "surface.diffuse_transmitter")
    s.add_instance(tilted_square(s, 0.0, 20.0, 0.0, 0), 0.0, 0.0, 0.0)
    leaves = []
    for k in range(24):
        x, y, tilt = -3.0 + 0.5 * (k % 6), -3.0 + 1.5 * (k // 6), 0.15 * (k % 5)
        leaves += [[x, y, 0.0], [x + 0.4, y, 0.4 * tilt], [x + 0.1, y + 0.5, -0.3 * tilt]]
    leaves = np.array(leaves, np.float32)
    triangles = np.arange(len(leaves), dtype=np.int32).reshape(-1, 3)
    normals = np.array([[0.1 * (v % 3) - 0.1, 0.05, 1.0] for v in range(len(leaves))], np.float32)
    s.add_instance(s.add_mesh(leaves, NO_NORMALS, triangles, 1), 0.0, 0.0, 2.0)
    s.add_instance(s.add_mesh(leaves, normals, triangles, 1), 0.25, 0.4, 4.0)
    return finish(s)


def turbid_slab(s):
    """Two bands. A Lambertian ground (0.5, 0.3) under a spherical-leaf slab
    (z 4 to 6, leaf area density 0.4, leaves 0.4, 0.4); a plain square at x = 20."""
    s.set_num_bands(2)
    s.upload_spectral_params([0.5, 0.3, 0.4, 0.4])
    s.set_thermal_mode(False, [905.0, 1064.0])
    s.add_material(REGISTERED, 0, [], REJECT, "surface.lambertian")
    s.add_material(PLAIN, -1, [], REJECT, "")
    s.add_material(REGISTERED, 2, [], REJECT, "surface.lambertian")
    s.add_instance(tilted_square(s, -0.1, 5.0, 0.0, 0), 0.0, 0.0, 0.0)
    s.add_instance(tilted_square(s, 0.0, 5.0, 0.0, 1), 20.0, 0.0, 0.0)
    s.set_optical_turbid_media([0.4], [0], [1], [0.01], [-1, -1, 0])
    s.add_instance(box(s, (-5, -5, 4), (5, 5, 6), 2), 0.0, 0.0, 0.0)
    return finish(s, turbid=True)


def pulses(points):
    """Flat origins and directions of (origin, direction) pairs, one millisecond apart."""
    origins = np.array([o for o, _ in points], np.float32).ravel()
    directions = np.array([d for _, d in points], np.float32).ravel()
    return origins, directions, np.arange(len(points), dtype=np.float64) * 1e-3, len(points)


def canopy_pulses():
    """Twelve slightly slanted pulses from 12 m over the middle of the scenes, their beam samples off the leaves'
    rims: a sample on a lone leaf's rim may meet it or pass it, and the CPU's watertight pulses meet it."""
    return pulses([((-2.0 + 0.35 * p, -0.487 + 0.2 * (p % 4), 12.0), (0.02 * (p % 3), -0.01 * (p % 2), -1.0))
                   for p in range(12)])
