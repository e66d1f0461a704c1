"""The main job: builds the demo scene on the CPU backend and reports what it holds."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

import _trace_embree as te  # noqa: E402
from demo_scene import build_demo_scene  # noqa: E402


def main():
    scene = build_demo_scene(te)
    (x0, y0, z0), (x1, y1, z1) = scene.aabb()
    areas = scene.get_primitive_areas()
    print(f"{te.__doc__} {te.__version__} (CPU backend)")
    print(f"meshes built: terrain + tree; instances: {scene.num_instances()}")
    print(f"primitives: {scene.n_primitives()} (distinct triangles {scene.total_triangles()})")
    print(f"bounds: x [{x0:.2f}, {x1:.2f}]  y [{y0:.2f}, {y1:.2f}]  z [{z0:.2f}, {z1:.2f}]")
    print(f"surface area: {float(np.sum(areas, dtype=np.float64)):.1f} m^2")


if __name__ == "__main__":
    main()
