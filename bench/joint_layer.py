"""The joint thermo-physiology benches' scene and request: 10^4 leaf triangles of 0.1 m at random places and tilts
in a 10 m x 10 m x 2 m layer, one mesh element per triangle (alternately the template's Farquhar leaf and its solved
surface)."""

import os

import numpy as np

from joint_requests import joint_request, signed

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


def request(max_iterations, elements=ELEMENTS):
    """Alternately the template's Farquhar leaf and its solved surface, one per primitive."""
    source = joint_request()
    rows = np.arange(elements) % 2
    r = {}
    for key, value in source.items():
        r[key] = value[rows].copy() if isinstance(value, np.ndarray) and value.shape == (PER_ELEMENT,) else value
    r["stable_ids"] = np.arange(1, elements + 1, dtype=np.uint64)
    r["local_indices"] = np.arange(elements, dtype=np.uint32)
    r["farquhar_indices"] = np.where(rows == 0, np.arange(elements), 0xFFFFFFFF).astype(np.uint32)
    r["terrain_primitive_indices"] = np.zeros(0, np.uint32)
    r["sky_lw_radiance"] = 300.0
    r["max_iterations"] = max_iterations
    return signed(r)


def scene(module, device=None, elements=ELEMENTS):
    """The layer built on `module` (on the Vulkan module, on `device`)."""
    if device is None:
        s = module.EmbreeSceneManager()
    else:
        s = module.VulkanSceneManager(device, os.path.join(os.path.dirname(module.__file__), "trace_closest.spv"))
    s.set_num_bands(1)
    s.upload_spectral_params([0.3])
    material = s.add_material(14, 0, [], 0, "surface.lambertian")
    vertices, triangles = leaf_layer(elements)
    s.add_instance(s.add_mesh(vertices, np.zeros((0, 3), np.float32), triangles, material), 0, 0, 0)
    if device is not None:
        s.set_thermal_mode(False, [550.0])
    s.build()
    return s
