"""The energy-balance benches' canopy: `layers` layers of `side` x `side` leaf triangles, 0.3 apart."""

import numpy as np


def canopy_mesh(layers=8, side=12):
    vertices, triangles = [], []
    for layer in range(layers):
        for i in range(side):
            for j in range(side):
                base = len(vertices)
                x, y, z = 1.2 * i, 1.2 * j, 0.3 * layer
                vertices += [[x, y, z], [x + 1.0, y, z], [x, y + 1.0, z]]
                triangles.append([base, base + 1, base + 2])
    return np.array(vertices, np.float32), np.array(triangles, np.int32)
