"""The turbid radiation process on Vulkan (lavapipe by `make bench`) beside the processor in the same run, through
the two modules' unit functions on the same scene and domain: 16 owners x 16384 leaf-area samples in a cube of
turbid leaves, 32 bands, one ray per sample (the case of the processor's process bench). Printed as calls per
second with the Vulkan/CPU time ratio. Each call stages and commits a new state (the seed changes). The driver's
shader cache is off, so the first Vulkan call compiles the leaf transport and the assembly cold: its time less a
later call's closes the report. Times are the best of three calls after a warm-up."""

import os
import sys
import time

from bench_timing import best_seconds

os.environ["MESA_SHADER_CACHE_DISABLE"] = "true"

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper

import _trace_embree as te  # noqa: E402
import _trace_vulkan as tv  # noqa: E402
from turbid_process_scenes import LeafCube  # noqa: E402

OWNERS, SAMPLES, BANDS = 16, 16384, 32
WAVELENGTHS = tuple(400.0 + 10.0 * b for b in range(BANDS))


def timings(leaves):
    seeds = iter(range(1, 100))

    def call():
        leaves.radiation(wavelengths=WAVELENGTHS, sky=30.0, rays=1, seed=next(seeds))

    t0 = time.perf_counter()
    call()
    first = time.perf_counter() - t0
    return first, best_seconds(call)


def main():
    cpu = LeafCube(te, bands=BANDS, owners=OWNERS, budget=SAMPLES)
    gpu = LeafCube(tv, bands=BANDS, owners=OWNERS, budget=SAMPLES, device=tv.VulkanContext())
    _, t_cpu = timings(cpu)
    first, t_gpu = timings(gpu)
    print(f"turbid radiation, {OWNERS} owners x {SAMPLES} samples x {BANDS} bands, 1 ray: calls/s "
          f"cpu {1 / t_cpu:.3f}, vulkan {1 / t_gpu:.3f}, vulkan/cpu time {t_gpu / t_cpu:.2f}")
    print(f"turbid radiation first Vulkan call on a cold shader cache, less a later one (leaf transport and "
          f"assembly compile): {first - t_gpu:.1f} s")


if __name__ == "__main__":
    main()
