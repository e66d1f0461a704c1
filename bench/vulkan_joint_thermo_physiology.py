"""The joint thermo-physiology process on Vulkan (lavapipe by `make bench`) beside the processor in the same run,
through the two modules' unit functions on the same scene: 10^4 mesh elements (half Farquhar leaves, half solved
surfaces) on 10^4 leaf triangles in a 10 m x 10 m x 2 m layer, 4 rays per element. Printed as seconds with the
Vulkan/CPU time ratio: one radiation stage with one solving sweep and the evaluating pass that ends every run
(max_iterations 1), and a run to convergence, which adds the pre-commit validation and the commit. Times are the
best of three calls after the first."""

import os
import sys

from bench_timing import best_seconds

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))

import numpy as np  # noqa: E402

import _trace_embree as te  # noqa: E402
import _trace_vulkan as tv  # noqa: E402
from joint_requests import joint_request, signed  # noqa: E402

ELEMENTS = 10_000
PER_ELEMENT = 4  # rows of the template request


def leaf_layer(n, seed=5):
    """`n` triangles of 0.1 m at random places and tilts in the layer."""
    rng = np.random.default_rng(seed)
    centres = rng.uniform([0, 0, 1], [10, 10, 3], (n, 3))
    offsets = rng.normal(size=(n, 3, 3))
    offsets *= 0.05 / np.linalg.norm(offsets, axis=2, keepdims=True)
    vertices = (centres[:, None, :] + offsets).reshape(-1, 3).astype(np.float32)
    return vertices, np.arange(3 * n, dtype=np.int32).reshape(n, 3)


def scene(module, device=None):
    if device is None:
        s = module.EmbreeSceneManager()
    else:
        s = module.VulkanSceneManager(device, os.path.join(os.path.dirname(module.__file__), "trace_closest.spv"))
    s.set_num_bands(1)
    s.upload_spectral_params([0.3])
    material = s.add_material(14, 0, [], 0, "surface.lambertian")
    vertices, triangles = leaf_layer(ELEMENTS)
    s.add_instance(s.add_mesh(vertices, np.zeros((0, 3), np.float32), triangles, material), 0, 0, 0)
    if device is not None:
        s.set_thermal_mode(False, [550.0])
    s.build()
    return s


def request(max_iterations):
    """Alternately the template's Farquhar leaf and its solved surface, one per primitive."""
    source = joint_request()
    rows = np.arange(ELEMENTS) % 2
    r = {}
    for key, value in source.items():
        r[key] = value[rows].copy() if isinstance(value, np.ndarray) and value.shape == (PER_ELEMENT,) else value
    r["stable_ids"] = np.arange(1, ELEMENTS + 1, dtype=np.uint64)
    r["local_indices"] = np.arange(ELEMENTS, dtype=np.uint32)
    r["farquhar_indices"] = np.where(rows == 0, np.arange(ELEMENTS), 0xFFFFFFFF).astype(np.uint32)
    r["terrain_primitive_indices"] = np.zeros(0, np.uint32)
    r["sky_lw_radiance"] = 300.0
    r["max_iterations"] = max_iterations
    return signed(r)


def main():
    device = tv.VulkanContext()
    scenes = {"cpu": (te, scene(te)), "vulkan": (tv, scene(tv, device))}
    one_sweep, converging = request(1), request(20)
    rows = []
    for label, req in (("one radiation stage + solving sweep (max_iterations 1)", one_sweep),
                       ("converged run with validation and commit", converging)):
        seconds = {}
        for name, (module, s) in scenes.items():
            suffix = "embree" if module is te else "vulkan"
            run = getattr(module, f"_execute_joint_thermo_physiology_{suffix}")
            result = run(s, req)
            seconds[name] = best_seconds(lambda: run(s, req))
            seconds[name + "_iterations"] = result["iterations"]
        rows.append((label, seconds))
    for label, s in rows:
        print(f"{label}: CPU {s['cpu']:.3f} s ({s['cpu_iterations']} iterations), Vulkan {s['vulkan']:.3f} s "
              f"({s['vulkan_iterations']} iterations), Vulkan/CPU time {s['vulkan'] / s['cpu']:.2f}")


if __name__ == "__main__":
    main()
