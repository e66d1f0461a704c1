"""Turbid domains and states resident on Vulkan (lavapipe by `make bench`) beside the processor in the same run,
through the two modules' unit functions, which give the same handles, samples and groups. Printed as rates with
the Vulkan/CPU ratio:
- samples per second of a 16384-sample domain build ("high" quality, one sphere owner of 320 triangles), sampling
  and commit (the device upload on Vulkan) included;
- an unchanged re-commit (the same request again: a refresh, no sampling) beside a 100k-sample domain, per second;
- aggregations per second of a state of 16 owners x 16384 samples, 5 fields.
Times are the best of three calls after a warm-up. The driver's shader cache is off, so the first calls compile
the sampling and state kernels cold: those times close the report."""

import os
import sys
import time

from bench_timing import best_seconds

os.environ["MESA_SHADER_CACHE_DISABLE"] = "true"

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper

import numpy as np  # noqa: E402

import _trace_embree as te  # noqa: E402
import _trace_vulkan as tv  # noqa: E402
from turbid_domain_fixtures import config  # noqa: E402
from turbid_meshes import component, cube, domain, icosphere  # noqa: E402
from turbid_state_requests import FIELDS, state_request  # noqa: E402

SAMPLES = 16384
LARGE_BUDGET = 100_000
OWNERS = 16
AGGREGATED = ["apar", "temperature", "gs", "phi_f", "apar_total"]
SPHERE = domain(icosphere(2), component(1, bounds_min=(-1, -1, -1), bounds_max=(1, 1, 1)), domain_key=1)


def seconds(call):
    t0 = time.perf_counter()
    call()
    return time.perf_counter() - t0


def row_of_cubes(n):
    """n unit cubes along x, each its own owner."""
    vertices, triangles, owners = [], [], []
    for j in range(n):
        v, t = cube(2.0 * j, 2.0 * j + 1)
        triangles.append(t + 8 * j)
        vertices.append(v)
        owners.append(component(j + 1, bounds_min=(2 * j, 2 * j, 2 * j), bounds_max=(2 * j + 1,) * 3))
    vertex_offsets = np.arange(n + 1, dtype=np.uint64) * 8
    triangle_offsets = np.arange(n + 1, dtype=np.uint64) * 12
    return domain((np.vstack(vertices), np.vstack(triangles)), *owners, domain_key=2,
                  component_vertex_offsets=vertex_offsets, component_triangle_offsets=triangle_offsets)


def state_values(n):
    rng = np.random.default_rng(1)
    request = state_request(n)
    request["p_sun"] = rng.uniform(0, 1, n).astype(np.float32)
    for name in ("sunlit", "shaded"):
        for key in FIELDS:
            request[name][key] = rng.normal(300, 5, n).astype(np.float32)
    return request


class Cpu:
    name = "cpu"

    def scene(self):
        return te.EmbreeSceneManager()

    def build(self, scene, request, sampling):
        return te._build_turbid_domain_embree(scene, request, sampling)

    def state(self, scene, domain_id, request):
        return te._build_turbid_state_embree(scene, domain_id, request)

    def aggregate(self, scene, token):
        return te._aggregate_turbid_state_embree(scene, token, AGGREGATED, "components", None)


class Vulkan:
    name = "vulkan"

    def __init__(self):
        self.context = tv.VulkanContext()
        folder = os.path.dirname(tv.__file__)
        self.trace = os.path.join(folder, "trace_closest.spv")
        self.shader = os.path.join(folder, "turbid_sampling.spv")

    def scene(self):
        return tv.VulkanSceneManager(self.context, self.trace)

    def build(self, scene, request, sampling):
        return tv._build_turbid_domain_vulkan(self.context, scene, self.shader, request, sampling)

    def state(self, scene, domain_id, request):
        return tv._build_turbid_state_vulkan(scene, domain_id, request)

    def aggregate(self, scene, token):
        return tv._aggregate_turbid_state_vulkan(scene, token, AGGREGATED, "components", None)


def measure(backend):
    cold = {}
    cold["sampling"] = seconds(lambda: backend.build(backend.scene(), SPHERE, config(budget=16, quality="high")))
    build = best_seconds(lambda: backend.build(backend.scene(), SPHERE, config(budget=SAMPLES, quality="high")))

    crowded = backend.scene()
    backend.build(crowded, dict(SPHERE, domain_key=3), config(budget=LARGE_BUDGET, quality="high"))
    backend.build(crowded, SPHERE, config(budget=16))
    recommit = best_seconds(lambda: backend.build(crowded, SPHERE, config(budget=16)))

    scene = backend.scene()
    handle = backend.build(scene, row_of_cubes(OWNERS), config(budget=SAMPLES, quality="high"))
    token = backend.state(scene, handle["domain_id"], state_values(handle["sample_count"]))
    cold["state"] = seconds(lambda: backend.aggregate(scene, token))
    aggregation = best_seconds(lambda: backend.aggregate(scene, token))
    return {"build": SAMPLES / build, "recommit": 1 / recommit, "aggregation": 1 / aggregation}, cold


def main():
    cpu, _ = measure(Cpu())
    vulkan, cold = measure(Vulkan())
    rows = [("build", f"domain build, {SAMPLES} samples: samples/s"),
            ("recommit", f"unchanged re-commit beside {LARGE_BUDGET} samples: commits/s"),
            ("aggregation", f"aggregation, {OWNERS} owners x {SAMPLES} samples, {len(AGGREGATED)} fields: per s")]
    for key, label in rows:
        print(f"turbid residency {label}: cpu {cpu[key]:,.1f}, vulkan {vulkan[key]:,.1f}, "
              f"vulkan/cpu {vulkan[key] / cpu[key]:.2f}")
    print(f"turbid residency first calls on a cold shader cache (compile included): sampling "
          f"{cold['sampling'] * 1e3:.0f} ms, state reduction {cold['state'] * 1e3:.0f} ms")


if __name__ == "__main__":
    main()
