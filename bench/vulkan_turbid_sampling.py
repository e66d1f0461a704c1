"""Turbid sampling on Vulkan (lavapipe by `make bench`) beside the processor in the same run: samples per second
of a 16384-sample build ("high" quality, one owner: a sphere of 320 triangles in its box) with
`_debug_turbid_samples_vulkan` against `_debug_turbid_samples_embree`, which return the same samples. Times are the
best of three calls after a warm-up (which compiles the pipeline on a cold cache)."""

import os
import sys

from bench_timing import best_seconds

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper

import _trace_embree as te  # noqa: E402
import _trace_vulkan as tv  # noqa: E402
from turbid_meshes import component, domain, icosphere  # noqa: E402

SAMPLES = 16384


def main():
    request = domain(icosphere(2), component(1, bounds_min=(-1, -1, -1), bounds_max=(1, 1, 1)))
    context = tv.VulkanContext()
    trace = os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")
    scene = tv.VulkanSceneManager(context, trace)
    shader = os.path.join(os.path.dirname(tv.__file__), "turbid_sampling.spv")
    cpu = best_seconds(lambda: te._debug_turbid_samples_embree(te.EmbreeSceneManager(), request, "high", 1))
    gpu = best_seconds(lambda: tv._debug_turbid_samples_vulkan(context, scene, shader, request, "high", 1))
    print(f"turbid sampling, {SAMPLES} samples: cpu {SAMPLES / cpu:,.0f}/s, vulkan {SAMPLES / gpu:,.0f}/s, "
          f"vulkan/cpu {cpu / gpu:.2f}")


if __name__ == "__main__":
    main()
