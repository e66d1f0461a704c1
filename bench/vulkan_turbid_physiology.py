"""The turbid static physiology and energy balance on Vulkan (lavapipe by `make bench`) beside the processor in the
same run, through the two modules' unit functions on the same scene and domain: 16 owners x 16384 leaf-area
samples in a cube of turbid leaves, a radiation state of 32 bands. Printed as calls per second with the Vulkan/CPU
time ratio; the energy balance runs 3 coupling iterations and the final pass, each one longwave transport and one
element kernel, and its time per pass is split into the transport (the module's leaf transport alone on the same
samples, 1 ray) and the rest (the element kernel and the host's coupling control), by difference. Times are the
best of three calls after the first. The driver's shader cache is off, so the first Vulkan call of each process
compiles its shaders cold: its time less a later call's closes the report."""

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
from turbid_process_scenes import LeafCube  # noqa: E402

OWNERS, SAMPLES, BANDS = 16, 16384, 32
WAVELENGTHS = tuple(400.0 + 10.0 * b for b in range(BANDS))
ITERATIONS = 3
PASSES = ITERATIONS + 1  # the coupling iterations and the final pass


def first_and_best(prepare, call, repeats=3):
    """The first call's seconds and the best of `repeats` later ones, each after an untimed `prepare`, whose
    result it takes."""
    times = []
    for _ in range(repeats + 1):
        argument = prepare()
        t0 = time.perf_counter()
        call(argument)
        times.append(time.perf_counter() - t0)
    return times[0], min(times[1:])


def processes(leaves):
    """Seconds of each process alone; every call starts from a new radiation state (the commit replaces the
    radiation state it reads), made untimed before it."""
    def radiation():
        return leaves.radiation(wavelengths=WAVELENGTHS, sky=30.0, rays=1)["state_token"]

    def balance(token):
        request = leaves.energy_balance_request(token)
        request.update(rays_per_sample=1, max_depth=4, max_iterations=ITERATIONS, convergence_tolerance=1e-9)
        leaves.call("_execute_turbid_energy_balance", leaves.domain_id, request)

    radiation()
    static_first, static_best = first_and_best(radiation, leaves.static_physiology)
    balance_first, balance_best = first_and_best(radiation, balance)
    return {"static": static_best, "balance": balance_best, "static_cold": static_first - static_best,
            "balance_cold": balance_first - balance_best}


def vulkan_transport_seconds(leaves):
    """One thermal longwave transport over the domain's samples, 1 ray, on the Vulkan module."""
    samples = tv._debug_turbid_domain_samples_vulkan(leaves.scene, leaves.domain_id)
    n = len(samples["sample_id"])
    positions = samples["position"].astype(np.float32)
    normals = samples["normal"].astype(np.float32)
    zeros = np.zeros(n, np.int32)
    instances = np.full(n, leaves.instance, np.int32)

    def call():
        leaves.scene.run_turbid_leaf_rrt_gpu(
            positions, normals, zeros, instances, np.arange(n + 1, dtype=np.int32), zeros, instances, 1, 1, 4,
            np.zeros(1, np.float32), np.full(1, 100.0, np.float32), None, np.full(1, 0.05, np.float32),
            np.full(1, 0.05, np.float32), np.zeros(1, np.float32), True, np.full(1, 140.0, np.float32),
            np.full(1, 0.95, np.float32), 0.0, 0.0, 1.0)
    call()
    return best_seconds(call)


def main():
    cpu = LeafCube(te, bands=BANDS, owners=OWNERS, budget=SAMPLES)
    gpu = LeafCube(tv, bands=BANDS, owners=OWNERS, budget=SAMPLES, device=tv.VulkanContext())
    c, g = processes(cpu), processes(gpu)
    shape = f"{OWNERS} owners x {SAMPLES} samples, radiation of {BANDS} bands"
    print(f"turbid static physiology, {shape}: calls/s cpu {1 / c['static']:.3f}, vulkan {1 / g['static']:.3f}, "
          f"vulkan/cpu time {g['static'] / c['static']:.2f}")
    print(f"turbid energy balance, {shape}, {ITERATIONS} iterations, 1 ray: calls/s cpu {1 / c['balance']:.3f}, "
          f"vulkan {1 / g['balance']:.3f}, vulkan/cpu time {g['balance'] / c['balance']:.2f}")
    per_pass = g["balance"] / PASSES
    transport = vulkan_transport_seconds(gpu)
    print(f"turbid energy balance on Vulkan per pass: {per_pass * 1e3:.0f} ms, of which longwave transport "
          f"{transport * 1e3:.0f} ms and element kernel with coupling control {(per_pass - transport) * 1e3:.0f} ms")
    print(f"first Vulkan calls on a cold shader cache, less a later one (compile included): static physiology "
          f"{g['static_cold']:.1f} s, energy balance {g['balance_cold']:.1f} s")


if __name__ == "__main__":
    main()
