"""Small meshes shared by the scene tests."""

import numpy as np

NO_NORMALS = np.zeros((0, 3), np.float32)


def unit_cube():
    """A closed unit cube [0, 1]^3 of 12 outward-facing triangles."""
    v = np.array([[x, y, z] for z in (0, 1) for y in (0, 1) for x in (0, 1)], np.float32)
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    tris = []
    for a, b, c, d in quads:
        tris += [(a, b, c), (a, c, d)]
    return v, np.array(tris, np.int32)


def unit_square():
    """Two triangles covering [0, 1]^2 at z = 0, facing +z."""
    v = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], np.float32)
    return v, np.array([[0, 1, 2], [0, 2, 3]], np.int32)
