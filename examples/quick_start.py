"""Quick start: a few leaves over a soil plane under the sun and a uniform sky, on a periodic
tile; a nadir image and a BRF, both turned into reflectance factors. Runs on the CPU module
(MODULE = "embree") and the Vulkan module (MODULE = "vulkan"). Run from the repository root:

    PYTHONPATH=build/python:host .venv/bin/python examples/quick_start.py

README.md shows this script; a test runs the README's copy on both modules.
"""

import math
import os

import numpy as np

from host_compiler import set_field_program_requirements  # stands in for the host's compiler

MODULE = "embree"  # "embree": CPU threads; "vulkan": a GPU with Vulkan ray queries

if MODULE == "embree":
    import _trace_embree as trace
    scene = trace.EmbreeSceneManager()
    render_image = lambda **kw: trace.simulate_cpu(scene, **kw)  # noqa: E731
    render_brf = lambda directions, **kw: trace.simulate_brf_cpu(scene, directions, **kw)  # noqa: E731
else:
    import _trace_vulkan as trace
    context = trace.VulkanContext()  # the first compatible device of trace.list_vulkan_devices()
    shaders = os.path.dirname(trace.__file__)  # the shader files lie beside the module
    scene = trace.VulkanSceneManager(context, os.path.join(shaders, "trace_closest.spv"))
    render_image = scene.simulate_backward
    render_brf = scene.simulate_brf

# Two bands, red and near infrared. Every spectral value lives in one table; the materials, the
# sun and the sky point into it by offset (band b of a block at offset o is entry o + b).
SOIL = [0.10, 0.25]  # Lambertian reflectance
LEAF_R = [0.06, 0.45]  # leaf reflectance, the same on both faces
LEAF_T = [0.04, 0.45]  # leaf transmittance
SUN = [1.5, 1.0]  # E: irradiance on a plane normal to the sun, W m-2 nm-1
SKY = [0.05, 0.02]  # L: radiance of a uniform sky, W m-2 sr-1 nm-1
SUN_ZENITH = math.radians(30.0)  # the sun in the +x half of the x-z plane
TILE = 2.0  # the canopy repeats with this period in x and y, metres

scene.set_num_bands(2)
scene.upload_spectral_params(np.array(SOIL + LEAF_R + LEAF_R + LEAF_T + SUN + SKY, np.float32))
soil = scene.add_material(14, 0, [], 0, "surface.lambertian")  # reflectance from offset 0
leaf = scene.add_material(14, 2, [], 0, "surface.diffuse_transmitter")  # R, back R, T from offset 2


def square(centre, normal, side):
    """Two triangles of a square leaf, with one normal per vertex (the GPU modules need them)."""
    n = np.asarray(normal, float) / np.linalg.norm(normal)
    a = np.cross(n, [0.0, 1.0, 0.0] if abs(n[0]) > 0.9 else [1.0, 0.0, 0.0])
    a /= np.linalg.norm(a)
    b = np.cross(n, a)
    h = side / 2
    corners = [np.asarray(centre) + h * (sa * a + sb * b) for sa, sb in ((-1, -1), (1, -1), (1, 1), (-1, 1))]
    return np.array(corners, np.float32), np.array([n] * 4, np.float32), np.array([[0, 1, 2], [0, 2, 3]], np.int32)


up = np.array([[0, 0, 1]] * 4, np.float32)
ground = np.array([[0, 0, 0], [TILE, 0, 0], [TILE, TILE, 0], [0, TILE, 0]], np.float32)
scene.add_instance(scene.add_mesh(ground, up, np.array([[0, 1, 2], [0, 2, 3]], np.int32), soil), 0.0, 0.0, 0.0)
rng = np.random.default_rng(1)
for _ in range(16):  # 16 leaves of 0.4 m side: leaf area index 0.64
    centre = [rng.uniform(0.3, TILE - 0.3), rng.uniform(0.3, TILE - 0.3), rng.uniform(0.3, 1.0)]
    vertices, normals, triangles = square(centre, [rng.normal(), rng.normal(), 2.0], 0.4)
    scene.add_instance(scene.add_mesh(vertices, normals, triangles, leaf), 0.0, 0.0, 0.0)

scene.set_emitter(0, [math.sin(SUN_ZENITH), 0.0, math.cos(SUN_ZENITH)], 8)  # towards the sun; E at 8
scene.set_sky(10)  # uniform sky radiance at offset 10
scene.set_repetitive(20, TILE, TILE)  # the tile repeats; a ray crosses at most 20 tiles
camera = np.array([1, 0, 0, TILE / 2, 0, 1, 0, TILE / 2, 0, 0, 1, 10, 0, 0, 0, 1], np.float32)
scene.set_sensor(0, 16, 16, TILE, TILE, camera)  # orthographic, 16 x 16 pixels over the tile, looking down
scene.set_measurement_plane(1.5)  # above the canopy: photon (forward, flux) runs start there
set_field_program_requirements(scene)  # untextured materials on meshes (see host/README.md)
scene.build()

irradiance = np.array(SUN) * math.cos(SUN_ZENITH) + math.pi * np.array(SKY)  # on the horizontal

# Backward image: radiance (height x width x bands, W m-2 sr-1 nm-1) and its standard error.
image = render_image(spp=16, max_depth=8, outputs=["radiance", "standard_error"])
mean = image["payload"].mean(axis=(0, 1))
error = np.sqrt((image["standard_error"].astype(np.float64) ** 2).sum(axis=(0, 1))) / image["payload"][..., 0].size
r, e = math.pi * mean / irradiance, math.pi * error / irradiance
print(f"nadir image reflectance factor: red {r[0]:.3f} +/- {e[0]:.3f}, near infrared {r[1]:.3f} +/- {e[1]:.3f}")

# BRF: a radiant intensity of the tile per view direction and band (W sr-1 nm-1).
views = [(0, 0), (30, 90), (30, 270)]  # view zenith, azimuth from +y towards +x, degrees (90: hotspot)
directions = np.array([[math.sin(math.radians(z)) * math.sin(math.radians(a)),
                        math.sin(math.radians(z)) * math.cos(math.radians(a)),
                        math.cos(math.radians(z))] for z, a in views], np.float32)
brf = render_brf(directions.ravel(), num_photons=3 * 64 * 1024, max_depth=8)["brf"]
for (z, a), d, intensity in zip(views, directions, brf):
    factor = math.pi * intensity / (irradiance * TILE * TILE * d[2])
    print(f"BRF at view zenith {z:2d}, azimuth {a:3d}: red {factor[0]:.3f}, near infrared {factor[1]:.3f}")
