"""The Vulkan module (lavapipe by `make bench`) beside the CPU module on a canopy whose leaves arrive in random
order and on the same leaves in spatial (Morton) order: ground under 10^4 leaf triangles in one mesh. For each
pass (backward image, BRF, flux, forward radiation, single-band energy balance) the Vulkan time over the CPU
module's, and the rays per second of trace_closest. Each figure comes from alternating runs in this process:
one warm-up call of each (pipeline compiles), then rounds that call the Vulkan and the CPU form in turn, and the
best time of each."""

import math
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper

import _trace_embree as te  # noqa: E402
import _trace_vulkan as tv  # noqa: E402
from host_compiler import set_field_program_requirements  # noqa: E402

LEAVES = int(os.environ.get("TARN_BENCH_LEAVES", "10000"))
TILE = 20.0
BANDS = 2
ROUNDS = 3


def leaves(seed=11):
    rng = np.random.default_rng(seed)
    centres = rng.uniform([0.5, 0.5, 0.5], [TILE - 0.5, TILE - 0.5, 5.0], (LEAVES, 1, 3))
    corners = (centres + rng.uniform(-0.25, 0.25, (LEAVES, 3, 3))).astype(np.float32)
    n = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    n /= np.linalg.norm(n, axis=1, keepdims=True)
    return corners.reshape(-1, 3), np.repeat(n, 3, axis=0).astype(np.float32)


def spread(v):
    v = v.astype(np.uint64) & 0x3FF
    for shift, mask in ((16, 0x030000FF), (8, 0x0300F00F), (4, 0x030C30C3), (2, 0x09249249)):
        v = (v | (v << np.uint64(shift))) & np.uint64(mask)
    return v


def morton_order(corners):
    c = corners.reshape(-1, 3, 3).mean(axis=1)
    lo, hi = c.min(axis=0), c.max(axis=0)
    cells = np.clip(((c - lo) / (hi - lo) * 1024).astype(np.int64), 0, 1023)
    code = (spread(cells[:, 0]) << np.uint64(2)) | (spread(cells[:, 1]) << np.uint64(1)) | spread(cells[:, 2])
    return np.argsort(code, kind="stable")


def canopy(scene, order, workflow, vulkan):
    scene.set_num_bands(BANDS)
    scene.upload_spectral_params([1.0] * BANDS + [0.2] * BANDS + [0.45] * BANDS + [0.1] * BANDS)
    scene.set_emitter(0, np.array([0.5, 0.0, 0.866], np.float32), 0)
    scene.set_sky(3 * BANDS)
    scene.set_sensor(0, 64, 64, TILE, TILE, np.array([1, 0, 0, TILE / 2, 0, 1, 0, TILE / 2, 0, 0, 1, 10, 0, 0, 0, 1],
                                                      np.float32))
    if vulkan or workflow != "thermal_surface":
        set_field_program_requirements(scene, workflow)
    soil = scene.add_material(14, BANDS, [], 0, "surface.lambertian")
    leaf = scene.add_material(14, 2 * BANDS, [], 0, "surface.lambertian")
    up = np.tile(np.array([0, 0, 1], np.float32), (4, 1))
    ground = np.array([[0, 0, 0], [TILE, 0, 0], [TILE, TILE, 0], [0, TILE, 0]], np.float32)
    scene.add_instance(scene.add_mesh(ground, up, [[0, 1, 2], [0, 2, 3]], soil), 0, 0, 0)
    vertices, normals = leaves()
    triangles = np.arange(3 * LEAVES, dtype=np.int32).reshape(-1, 3)[order]
    scene.add_instance(scene.add_mesh(vertices, normals, triangles, leaf), 0, 0, 0)
    scene.build()
    return scene


def alternating_best(gpu_call, cpu_call):
    gpu_call()
    cpu_call()
    best = [math.inf, math.inf]
    for _ in range(ROUNDS):
        for k, call in enumerate((gpu_call, cpu_call)):
            t0 = time.perf_counter()
            call()
            best[k] = min(best[k], time.perf_counter() - t0)
    return best


def passes(make_gpu, order):
    def pair(workflow):
        return canopy(make_gpu(), order, workflow, True), canopy(te.EmbreeSceneManager(), order, workflow, False)

    optical, photons, thermal = pair("optical_surface"), pair("optical_flux"), pair("thermal_surface")
    views = np.array([0, 0, 1, 0.5, 0, 0.866], np.float32)
    heights = np.array([0.0, 1.0, 2.0, 3.0, 4.0, 5.0], np.float32)
    photon_count = 200_000
    g, c = optical
    yield "backward", lambda: g.simulate_backward(spp=4, max_depth=4), lambda: te.simulate_cpu(c, spp=4, max_depth=4)
    yield "BRF", lambda: g.simulate_brf(views, photon_count, max_depth=4), \
        lambda: te.simulate_brf_cpu(c, views, photon_count, max_depth=4)
    g, c = photons
    yield "flux", lambda: g.simulate_flux(16, 16, photon_count, BANDS), \
        lambda: te.simulate_flux_cpu(c, 16, 16, photon_count, BANDS)
    yield "forward radiation", lambda: g.simulate_forward_radiation(16, 16, heights, photon_count, BANDS), \
        lambda: te.simulate_forward_cpu(c, 16, 16, heights, photon_count, BANDS)
    g, c = thermal
    yield "energy balance", lambda: g.run_energy_balance_gpu(1, 16, 0.0, 0.0, 100.0, 0.0, 0.0, 1.0, True), \
        lambda: te.run_energy_balance_cpu(c, n_samples=16, band_type=1, sky_lw_radiance=100.0)
    rng = np.random.default_rng(5)
    origins = rng.uniform([0, 0, 8], [TILE, TILE, 10], (200_000, 3)).astype(np.float32)
    directions = (rng.uniform([0, 0, 0], [TILE, TILE, 5], (200_000, 3)) - origins).astype(np.float32)
    g, c = optical
    yield "trace_closest", lambda: g.trace_closest(origins, directions), lambda: c.trace_closest(origins, directions)


def main():
    context = tv.VulkanContext()
    trace = os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")
    make_gpu = lambda: tv.VulkanSceneManager(context, trace)  # noqa: E731
    corners, _ = leaves()
    orders = {"random": np.random.default_rng(3).permutation(LEAVES), "Morton": morton_order(corners)}
    print(f"Ground + {LEAVES} leaves in one mesh, {BANDS} bands: device {context.device_name()}")
    print(f"{'pass':<20}{'order':<8}{'Vulkan s':>11}{'CPU s':>11}{'Vulkan/CPU time':>17}")
    for label, order in orders.items():
        for name, gpu_call, cpu_call in passes(make_gpu, order):
            gpu, cpu = alternating_best(gpu_call, cpu_call)
            line = f"{name:<20}{label:<8}{gpu:>11.4f}{cpu:>11.4f}{gpu / cpu:>17.2f}"
            if name == "trace_closest":
                line += f"   rays/s Vulkan {200_000 / gpu:.3e}, CPU {200_000 / cpu:.3e}"
            print(line, flush=True)


if __name__ == "__main__":
    main()
