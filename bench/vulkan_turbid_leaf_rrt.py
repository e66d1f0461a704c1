"""The Vulkan turbid leaf radiative transfer (lavapipe by `make bench`) beside the processor on the same scene in the
same run: leaf rays per second (samples x bands x rays) of `run_turbid_leaf_rrt_gpu` against
`run_turbid_leaf_rrt_cpu` on a periodic slab of spherical leaves over a grey ground, under sun and sky. The driver's
shader cache is off, so the first call compiles the shader cold: its time less a later call's closes the report.
Times are the best of three calls after a warm-up."""

import os
import sys
import time

from bench_timing import best_seconds

import numpy as np

os.environ["MESA_SHADER_CACHE_DISABLE"] = "true"

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python", "vulkan"))

import _trace_embree as te  # noqa: E402
import _trace_vulkan as tv  # noqa: E402
from test_vulkan_turbid_leaf_rrt import built, leaf_request, slab_scene  # noqa: E402

SAMPLES, BANDS, RAYS = 256, 3, 32


def main():
    context = tv.VulkanContext()
    gpu = tv.VulkanSceneManager(context, os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv"))
    cpu = te.EmbreeSceneManager()
    rng = np.random.default_rng(3)
    positions = np.column_stack([rng.uniform(0, 4, SAMPLES), rng.uniform(0, 4, SAMPLES), rng.uniform(0.6, 2.4, SAMPLES)])
    requests = []
    for scene in (gpu, cpu):
        key = slab_scene(scene, bands=BANDS)
        built(scene)
        requests.append(leaf_request(BANDS, positions, 0, key, rays_per_sample=RAYS, max_depth=8))
    t0 = time.perf_counter()
    gpu.run_turbid_leaf_rrt_gpu(**requests[0])
    first = time.perf_counter() - t0
    t_gpu = best_seconds(lambda: gpu.run_turbid_leaf_rrt_gpu(**requests[0]))
    compile_seconds = first - t_gpu
    t_cpu = best_seconds(lambda: te.run_turbid_leaf_rrt_cpu(cpu, **requests[1]))
    work = SAMPLES * BANDS * RAYS
    print(f"turbid leaf RRT, slab, {SAMPLES} samples x {BANDS} bands x {RAYS} rays:")
    print(f"  vulkan {work / t_gpu:12.0f} leaf rays/s")
    print(f"  cpu    {work / t_cpu:12.0f} leaf rays/s   ratio vulkan/cpu time {t_gpu / t_cpu:.2f}")
    print(f"turbid leaf RRT shader cold compile (first call less a later one): {compile_seconds:.1f} s")


if __name__ == "__main__":
    main()
