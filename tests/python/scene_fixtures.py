"""Small meshes shared by the scene tests."""

import numpy as np

NO_NORMALS = np.zeros((0, 3), np.float32)
SQUARE = [[0, 1, 2], [0, 2, 3]]


def looking_down(x, y, z=10.0):
    """A camera transform looking straight down from (x, y, z)."""
    return np.array([1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1], np.float32)


def add_quad(s, corners, material, normals=NO_NORMALS):
    """One instance of a mesh of two triangles over four corners."""
    return s.add_instance(s.add_mesh(np.array(corners, np.float32), normals, SQUARE, material), 0, 0, 0)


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


TRI_V = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0]], np.float32)
TRI_I = np.array([[0, 1, 2]], np.int32)


# add_mesh calls that every module refuses: (args, kwargs, exception, message).
ADD_MESH_REFUSALS = [
    ((TRI_V[:, :2], NO_NORMALS, TRI_I), {}, ValueError, "vertices, normals, and indices must have shape (N, 3)"),
    ((TRI_V, np.zeros((3, 2)), TRI_I), {}, ValueError, "vertices, normals, and indices must have shape (N, 3)"),
    ((TRI_V, NO_NORMALS, TRI_I.ravel()), {}, ValueError, "vertices, normals, and indices must have shape (N, 3)"),
    ((TRI_V, NO_NORMALS, TRI_I), {"texcoords": np.zeros((2, 2))}, ValueError,
     "texcoords must have shape (N, 2) matching vertices"),
    ((TRI_V, NO_NORMALS, TRI_I), {"texcoords": np.zeros((3, 3))}, ValueError,
     "texcoords must have shape (N, 2) matching vertices"),
    ((np.zeros((0, 3)), NO_NORMALS, TRI_I), {}, ValueError, "mesh must contain at least one vertex"),
    ((TRI_V, NO_NORMALS, np.zeros((0, 3))), {}, ValueError, "mesh must contain at least one triangle"),
    ((TRI_V, np.zeros((2, 3)), TRI_I), {}, ValueError, "mesh normals must be empty or have one entry per vertex"),
    ((TRI_V, NO_NORMALS, [[0, 1, 2], [0, 1, 3]]), {}, ValueError,
     "mesh triangle 1 references a vertex outside the vertex buffer"),
    ((TRI_V, NO_NORMALS, [[0, -1, 2]]), {}, ValueError,
     "mesh triangle 0 references a vertex outside the vertex buffer"),
]


def box(lo, hi):
    """Vertices and the 12 triangles of an axis-aligned box, wound outward."""
    v = [[hi[0] if k & 1 else lo[0], hi[1] if k & 2 else lo[1], hi[2] if k & 4 else lo[2]] for k in range(8)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    return np.array(v, np.float32), np.array([t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))], np.int32)


def crown_over_soil(s, leaf_area_density):
    """Soil (instance 0) over [0, 8]^2 and a 2 m cube crown of spherical leaves over x in [3, 5], y in [4, 6], z in
    [1, 3], under a sun at 45 degrees on the -x side; a camera looking down on the soil, one pixel per square metre."""
    s.set_num_bands(1)
    s.upload_spectral_params([0.2, 0.4, 0.4, 0.4, 1.0])
    soil = s.add_material(14, 0, [], 0, "surface.lambertian")
    leaf = s.add_material(14, 1, [], 0, "surface.diffuse_transmitter")
    s.set_optical_turbid_media([leaf_area_density], [0], [1], [0.0], [-1, 0])
    add_quad(s, [[0, 0, 0], [8, 0, 0], [8, 8, 0], [0, 8, 0]], soil)
    v, t = box((3, 4, 1), (5, 6, 3))
    s.add_instance(s.add_mesh(v, NO_NORMALS, t, leaf), 0, 0, 0)
    s.set_emitter(0, np.float32([-1, 0, 1]) / np.sqrt(np.float32(2)), 4)
    s.set_sensor(0, 8, 8, 8.0, 8.0, looking_down(4.0, 4.0))
    s.build()
    return s


# The four-component labels of crown_over_soil, row 0 at the minimum-y edge: sunlit soil; the crown's top (rows 4
# and 5, columns 3 and 4) sunlit leaf whatever its leaf area; the soil it shades, x from 5 to 8 (a ray to the sun
# from x meets the crown for x in [4, 8]), shaded soil.
CROWN_LABELS = np.ones((8, 8), np.uint8)
CROWN_LABELS[4:6, 3:5] = 2
CROWN_LABELS[4:6, 5:8] = 3
