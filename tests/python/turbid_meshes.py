"""Closed boundary meshes and turbid domain descriptions over them, for the turbid tests and benchmarks."""

import numpy as np

QUADS = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]


def cube(lo=0.0, hi=1.0):
    """The box [lo, hi]^3 as 8 vertices and 12 triangles wound outward."""
    v = np.array([[hi if k & 1 else lo, hi if k & 2 else lo, hi if k & 4 else lo] for k in range(8)], np.float32)
    t = np.array([tri for a, b, c, d in QUADS for tri in ((a, b, c), (a, c, d))], np.uint32)
    return v, t


def icosphere(levels):
    """The unit sphere as an icosahedron split `levels` times, wound outward."""
    g = (1 + 5 ** 0.5) / 2
    v = [(-1, g, 0), (1, g, 0), (-1, -g, 0), (1, -g, 0), (0, -1, g), (0, 1, g), (0, -1, -g), (0, 1, -g),
         (g, 0, -1), (g, 0, 1), (-g, 0, -1), (-g, 0, 1)]
    v = [np.array(p) / np.linalg.norm(p) for p in v]
    f = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2), (10, 7, 6),
         (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10),
         (8, 6, 7), (9, 8, 1)]
    for _ in range(levels):
        middle = {}

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in middle:
                p = (v[a] + v[b]) / 2
                v.append(p / np.linalg.norm(p))
                middle[key] = len(v) - 1
            return middle[key]

        f = [t for a, b, c in f for t in ((a, mid(a, b), mid(c, a)), (b, mid(b, c), mid(a, b)),
                                           (c, mid(c, a), mid(b, c)), (mid(a, b), mid(b, c), mid(c, a)))]
    return np.array(v, np.float32), np.array(f, np.uint32)


def enclosed_volume(vertices, triangles):
    q = vertices[triangles].astype(np.float64)
    return np.einsum("ij,ij->i", q[:, 0], np.cross(q[:, 1], q[:, 2])).sum() / 6


def component(model, bounds_min=(0, 0, 0), bounds_max=(1, 1, 1), **changes):
    c = {
        "instance_id": 1, "model_id": model, "medium_id": 100 + model, "geometry_id": 7,
        "bounds_min": list(bounds_min), "bounds_max": list(bounds_max),
        "leaf_area_density": 1.0, "leaf_length": 0.1, "leaf_width": 0.05, "leaf_angle_distribution": "spherical",
    }
    c.update(changes)
    return c


def domain(mesh, *components, **changes):
    d = {"components": list(components), "vertices": mesh[0], "triangles": mesh[1]}
    d.update(changes)
    return d


def half_box():
    """The prism under the diagonal plane x + y = 1 of the unit cube: half its box, wound outward."""
    v = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 0, 1], [0, 1, 1]], np.float32)
    t = np.array([[0, 2, 1], [3, 4, 5], [0, 1, 4], [0, 4, 3], [1, 2, 5], [1, 5, 4], [0, 3, 5], [0, 5, 2]], np.uint32)
    return v, t


def cube_with_cavity():
    """The unit cube with the box [0.3, 0.7]^3 cut out (its faces wound inward), one owner."""
    outer, inner = cube(), cube(0.3, 0.7)
    mesh = (np.vstack([outer[0], inner[0]]), np.vstack([outer[1], inner[1][:, ::-1] + 8]))
    return domain(mesh, component(1, leaf_angle_distribution="planophile"))


def two_crowns():
    """Two spheres of radius 2 side by side, each its own owner, the second wound inward."""
    v, t = icosphere(1)
    first, second = v * 2 + np.float32([2, 2, 2]), v * 2 + np.float32([7, 2, 2])
    mesh = (np.vstack([first, second]), np.vstack([t, t[:, ::-1] + len(v)]))
    offsets = np.array([0, len(v), 2 * len(v)], np.uint64)
    return domain(mesh,
                  component(1, bounds_max=(4, 4, 4), leaf_angle_distribution="erectophile"),
                  component(2, bounds_min=(5, 0, 0), bounds_max=(9, 4, 4), leaf_angle_distribution="plagiophile",
                            closed_orientation=-1),
                  component_vertex_offsets=offsets,
                  component_triangle_offsets=np.array([0, len(t), 2 * len(t)], np.uint64))
