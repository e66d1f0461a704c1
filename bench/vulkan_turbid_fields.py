"""Turbid fields on Vulkan (lavapipe by `make bench`) beside the processor in the same run, through the two
modules' unit functions, which give the same cells and the same lookups. Printed as rates with the Vulkan/CPU
ratio:
- field builds per second over 16 owners x 16384 samples (a row of cubes, relations synthesized; every build
  takes another budget of about 64 MiB, so every one is assembled again: on the device on Vulkan, commit
  included);
- lookups per second in calls of 1, 100 and 10,000 rows (random points inside the owners, sample normals);
- thermal source builds per second and thermal backward images per second (64 x 64 pixels, 4 samples each) of a
  cube of turbid leaves of 16 owners x 16384 samples whose temperatures the energy balance process made (from a
  radiation state, 1 ray, 1 iteration), the scene then switched to emission at 10 um.
Times are the best of three calls after a warm-up. The driver's shader cache is off, so the first calls compile
the assembly and lookup kernels cold: those times close the report."""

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
from host_compiler import set_field_program_requirements  # noqa: E402
from turbid_domain_fixtures import config  # noqa: E402
from turbid_field_models import CHANNELS, random_state  # noqa: E402
from turbid_meshes import component, cube, domain  # noqa: E402
from turbid_process_scenes import LeafCube  # noqa: E402

SAMPLES = 16384
OWNERS = 16
ROWS = (1, 100, 10_000)
BUDGET = 64 << 20  # bytes: room for 64k cells, some six times the tree


def seconds(call):
    t0 = time.perf_counter()
    call()
    return time.perf_counter() - t0


def row_of_cubes(n):
    """n unit cubes along the diagonal, each its own owner."""
    vertices, triangles, owners = [], [], []
    for j in range(n):
        v, t = cube(2.0 * j, 2.0 * j + 1)
        triangles.append(t + 8 * j)
        vertices.append(v)
        owners.append(component(j + 1, bounds_min=(2 * j,) * 3, bounds_max=(2 * j + 1,) * 3))
    return domain((np.vstack(vertices), np.vstack(triangles)), *owners, domain_key=2,
                  component_vertex_offsets=np.arange(n + 1, dtype=np.uint64) * 8,
                  component_triangle_offsets=np.arange(n + 1, dtype=np.uint64) * 12)


class Cpu:
    suffix = "embree"
    module = te
    device = None

    def image(self, scene, **options):
        return te.simulate_cpu(scene, **options)

    def scene(self):
        return te.EmbreeSceneManager()

    def domains(self, scene, batch):
        return te._build_turbid_domains_embree(scene, batch)


class Vulkan:
    suffix = "vulkan"
    module = tv

    def __init__(self):
        self.context = self.device = tv.VulkanContext()
        folder = os.path.dirname(tv.__file__)
        self.trace = os.path.join(folder, "trace_closest.spv")
        self.shader = os.path.join(folder, "turbid_sampling.spv")

    def scene(self):
        return tv.VulkanSceneManager(self.context, self.trace)

    def domains(self, scene, batch):
        return tv._build_turbid_domains_vulkan(self.context, scene, self.shader, batch, None)

    def image(self, scene, **options):
        return scene.simulate_backward(**options)


def measure(backend):
    m, s = backend.module, backend.suffix
    scene = backend.scene()
    handle = backend.domains(scene, [{"request": row_of_cubes(OWNERS),
                                      "config": config(budget=SAMPLES, quality="high", per_cell=32)}])[0]
    n = handle["sample_count"]
    state = getattr(m, f"_build_turbid_state_{s}")(scene, handle["domain_id"], random_state(n, 1))
    build = getattr(m, f"_build_turbid_field_{s}")
    budgets = iter(range(BUDGET, BUDGET + 100))
    cold = {"assembly": seconds(lambda: build(scene, state, dict(CHANNELS), next(budgets)))}
    rates = {"build": 1 / best_seconds(lambda: build(scene, state, dict(CHANNELS), next(budgets)))}
    token = build(scene, state, dict(CHANNELS), next(budgets))

    samples = getattr(m, f"_debug_turbid_domain_samples_{s}")(scene, handle["domain_id"])
    rng = np.random.default_rng(2)
    owners = rng.integers(0, OWNERS, max(ROWS))
    points = (2.0 * owners[:, None] + rng.uniform(0.01, 0.99, (len(owners), 3))).astype(np.float32)
    normals = samples["normal"][rng.integers(0, n, len(owners))].astype(np.float32)
    lookup = getattr(m, f"_lookup_turbid_field_{s}")
    cold["lookup"] = seconds(lambda: lookup(scene, token, points[:1], normals[:1], "source"))
    for rows in ROWS:
        rates[rows] = rows / best_seconds(lambda: lookup(scene, token, points[:rows], normals[:rows], "source"))
    return rates, cold


def measure_thermal(backend):
    """Thermal source builds and thermal images per second on a state of the energy balance process."""
    leaves = LeafCube(backend.module, owners=OWNERS, budget=SAMPLES, reflectance=0.0, requirements=False,
                      device=backend.device)
    radiation = leaves.radiation(rays=1)["state_token"]
    request = leaves.energy_balance_request(radiation)
    request.update(rays_per_sample=1, max_iterations=1)
    token = leaves.call("_execute_turbid_energy_balance", leaves.domain_id, request)["state_token"]
    leaves.scene.set_thermal_mode(True, [10000.0])
    build = getattr(backend.module, f"_build_turbid_thermal_source_{backend.suffix}")
    budgets = iter(range(BUDGET, BUDGET + 100))
    build(leaves.scene, token, [10000.0], [0.98], next(budgets))
    rates = {"thermal": 1 / best_seconds(lambda: build(leaves.scene, token, [10000.0], [0.98], next(budgets)))}
    camera = np.array([1, 0, 0, 0.5, 0, 1, 0, 0.5, 0, 0, 1, 10, 0, 0, 0, 1], np.float32)  # nadir over the cube
    leaves.scene.set_sensor(0, 64, 64, 0.8, 0.8, camera)
    set_field_program_requirements(leaves.scene, "thermal_surface", turbid=True)  # the image's program
    options = dict(spp=4, max_depth=3, outputs=("radiance",))
    backend.image(leaves.scene, **options)
    rates["image"] = 1 / best_seconds(lambda: backend.image(leaves.scene, **options))
    return rates


def main():
    cpu_backend, vulkan_backend = Cpu(), Vulkan()
    cpu, _ = measure(cpu_backend)
    vulkan, cold = measure(vulkan_backend)
    cpu.update(measure_thermal(cpu_backend))
    vulkan.update(measure_thermal(vulkan_backend))
    labels = [("build", f"field build, {OWNERS} owners x {SAMPLES} samples: builds/s")]
    labels += [(rows, f"lookups in calls of {rows} rows: rows/s") for rows in ROWS]
    labels += [("thermal", f"thermal source build, {OWNERS} owners x {SAMPLES} samples: builds/s"),
               ("image", "turbid thermal backward image, 64 x 64 pixels x 4 samples: images/s")]
    for key, label in labels:
        print(f"turbid fields {label}: cpu {cpu[key]:,.1f}, vulkan {vulkan[key]:,.1f}, "
              f"vulkan/cpu {vulkan[key] / cpu[key]:.3f}")
    print(f"turbid fields first calls on a cold shader cache (compile included): assembly "
          f"{cold['assembly'] * 1e3:.0f} ms, lookup {cold['lookup'] * 1e3:.0f} ms")


if __name__ == "__main__":
    main()
