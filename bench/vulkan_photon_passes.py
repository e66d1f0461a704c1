"""Photons per second of simulate_flux and simulate_forward_radiation, and classified samples per second of
simulate_four_component, on the Vulkan device (lavapipe by `make bench`) beside simulate_flux_cpu,
simulate_forward_cpu and simulate_four_component_cpu on the same canopy scene in the same run: Lambertian
ground under 200 Lambertian leaf triangles between 1 and 4 m, two bands, a sun at 30 degrees and a uniform
sky. The same two photon passes follow on the tests' turbid slab (the turbid photon of "forward_flux.spv") and
their textured ground under leaves (its general photon). Times are the best of three calls after a warm-up; the
ratio is the Vulkan time over the processor's."""

import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python", "vulkan"))

from host_compiler import set_field_program_requirements  # noqa: E402
from photon_scenes import textured_canopy, turbid_canopy  # noqa: E402
from vulkan_sif_passes import best_seconds  # noqa: E402

PHOTONS = 200_000
SAMPLES = 16
BANDS = 2
SIZE = 20.0


def canopy(scene):
    rng = np.random.default_rng(11)
    up = np.tile(np.array([0, 0, 1], np.float32), (4, 1))
    scene.set_num_bands(BANDS)
    scene.upload_spectral_params([1.0] * BANDS + [0.2] * BANDS + [0.45] * BANDS + [0.1] * BANDS)
    scene.set_emitter(0, np.array([0.5, 0.0, 0.866], np.float32), 0)
    scene.set_sky(3 * BANDS)
    scene.set_sensor(0, 64, 64, SIZE, SIZE, np.array([1, 0, 0, SIZE / 2, 0, 1, 0, SIZE / 2, 0, 0, 1, 10, 0, 0, 0, 1],
                                                      np.float32))
    set_field_program_requirements(scene, "optical_flux")
    soil = scene.add_material(14, BANDS, [], 0, "surface.lambertian")
    leaf = scene.add_material(14, 2 * BANDS, [], 0, "surface.lambertian")
    ground = np.array([[0, 0, 0], [SIZE, 0, 0], [SIZE, SIZE, 0], [0, SIZE, 0]], np.float32)
    scene.add_instance(scene.add_mesh(ground, up, [[0, 1, 2], [0, 2, 3]], soil), 0, 0, 0)
    for _ in range(200):
        c = rng.uniform([1, 1, 1], [SIZE - 1, SIZE - 1, 4])
        tri = (c + rng.uniform(-0.7, 0.7, (3, 3))).astype(np.float32)
        n = np.cross(tri[1] - tri[0], tri[2] - tri[0])
        normals = np.tile((n / np.linalg.norm(n)).astype(np.float32), (3, 1))
        scene.add_instance(scene.add_mesh(tri, normals, [[0, 1, 2]], leaf), 0, 0, 0)
    scene.build()
    return scene


def main():
    import _trace_embree as te
    import _trace_vulkan as tv

    context = tv.VulkanContext()
    vulkan = canopy(tv.VulkanSceneManager(context, os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")))
    cpu = canopy(te.EmbreeSceneManager())
    heights = np.array([0.0, 1.0, 2.0, 3.0, 4.0, 5.0], np.float32)
    runs = [
        ("flux", PHOTONS, lambda: vulkan.simulate_flux(16, 16, PHOTONS, BANDS),
         lambda: te.simulate_flux_cpu(cpu, 16, 16, PHOTONS, BANDS)),
        ("forward radiation", PHOTONS, lambda: vulkan.simulate_forward_radiation(16, 16, heights, PHOTONS, BANDS),
         lambda: te.simulate_forward_cpu(cpu, 16, 16, heights, PHOTONS, BANDS)),
        ("four-component", 64 * 64 * SAMPLES, lambda: vulkan.simulate_four_component(SAMPLES, 0),
         lambda: te.simulate_four_component_cpu(cpu, SAMPLES, 0)),
    ]
    trace = os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")
    layers = np.array([0.0, 0.75, 1.5, 3.0], np.float32)
    for label, build in (("turbid slab", turbid_canopy), ("textured", textured_canopy)):
        gpu_scene = build(lambda: tv.VulkanSceneManager(context, trace))
        cpu_scene = build(te.EmbreeSceneManager)
        runs += [
            (f"flux, {label}", PHOTONS, lambda g=gpu_scene: g.simulate_flux(8, 8, PHOTONS, 1),
             lambda c=cpu_scene: te.simulate_flux_cpu(c, 8, 8, PHOTONS, 1)),
            (f"forward, {label}", PHOTONS, lambda g=gpu_scene: g.simulate_forward_radiation(8, 8, layers, PHOTONS, 1),
             lambda c=cpu_scene: te.simulate_forward_cpu(c, 8, 8, layers, PHOTONS, 1)),
        ]
    print(f"Photon passes on a 200-leaf canopy, {BANDS} bands, then one band: device {context.device_name()}")
    print(f"{'pass':<26}{'Vulkan items/s':>18}{'CPU items/s':>16}{'Vulkan/CPU time':>18}")
    for name, items, gpu_call, cpu_call in runs:
        gpu = best_seconds(gpu_call)
        host = best_seconds(cpu_call)
        print(f"{name:<26}{items / gpu:>18.3e}{items / host:>16.3e}{gpu / host:>18.2f}")


if __name__ == "__main__":
    main()
