"""A small demo scene: a gently undulating terrain with a stand of instanced trees."""

import numpy as np

NO_NORMALS = np.zeros((0, 3), np.float32)


def terrain_mesh(size=40.0, cells=40, relief=0.5):
    """A square grid of `cells` x `cells` quads spanning [0, size]^2, facing +z."""
    xs = np.linspace(0.0, size, cells + 1)
    gx, gy = np.meshgrid(xs, xs)
    gz = relief * np.sin(2 * np.pi * gx / size) * np.cos(2 * np.pi * gy / size)
    vertices = np.stack([gx.ravel(), gy.ravel(), gz.ravel()], axis=1).astype(np.float32)
    q = (np.arange(cells)[None, :] + (cells + 1) * np.arange(cells)[:, None]).ravel()
    tris = np.concatenate([np.stack([q, q + 1, q + cells + 2], 1), np.stack([q, q + cells + 2, q + cells + 1], 1)])
    return vertices, tris.astype(np.int32)


def tree_mesh(height=6.0, radius=1.5, segments=12):
    """A cone-shaped crown on a thin square trunk, base at the origin."""
    trunk_h = 0.3 * height
    angles = np.linspace(0, 2 * np.pi, segments, endpoint=False)
    ring = np.stack([radius * np.cos(angles), radius * np.sin(angles), np.full(segments, trunk_h)], 1)
    apex = [[0.0, 0.0, height]]
    w = 0.15
    trunk = [[-w, -w, 0], [w, -w, 0], [w, w, 0], [-w, w, 0], [-w, -w, trunk_h], [w, -w, trunk_h], [w, w, trunk_h],
             [-w, w, trunk_h]]
    vertices = np.concatenate([ring, apex, trunk]).astype(np.float32)
    a = segments
    crown = [[i, (i + 1) % segments, a] for i in range(segments)]
    base = [[(i + 1) % segments, i, a + 1 + 4] for i in range(segments)]  # closes the crown underneath
    t0 = a + 1
    sides = []
    for k in range(4):
        b0, b1 = t0 + k, t0 + (k + 1) % 4
        sides += [[b0, b1, b1 + 4], [b0, b1 + 4, b0 + 4]]
    return vertices, np.array(crown + base + sides, np.int32)


def tree_transforms(count=25, size=40.0, seed=7):
    """Row-major 3x4 transforms placing `count` trees with random height and heading."""
    rng = np.random.default_rng(seed)
    side = int(np.ceil(np.sqrt(count)))
    xforms = np.zeros((count, 12), np.float32)
    for i in range(count):
        cx = (i % side + 0.5) * size / side + rng.uniform(-1, 1)
        cy = (i // side + 0.5) * size / side + rng.uniform(-1, 1)
        s = rng.uniform(0.7, 1.3)
        c, sn = np.cos(rng.uniform(0, 2 * np.pi)), np.sin(rng.uniform(0, 2 * np.pi))
        cz = 0.5 * np.sin(2 * np.pi * cx / size) * np.cos(2 * np.pi * cy / size)
        xforms[i] = [s * c, -s * sn, 0, cx, s * sn, s * c, 0, cy, 0, 0, s, cz]
    return xforms


def build_demo_scene(te):
    scene = te.EmbreeSceneManager()
    tv, tt = terrain_mesh()
    terrain = scene.add_mesh(tv, NO_NORMALS, tt, material_id=0)
    scene.add_instance(terrain)
    cv, ct = tree_mesh()
    tree = scene.add_mesh(cv, NO_NORMALS, ct, material_id=1)
    scene.add_instances_xform(tree, tree_transforms())
    scene.build()
    return scene
