"""The OptiX module's plant and coupled processes on its test twin (host logic and kernels on an emulated device,
the device programs registered over the CPU ray queries) beside `_trace_embree`'s on the same request:
- `solve_physiology_optix`: elements per second for 10^5 leaf elements of 50 PAR bands;
- `execute_energy_balance_process_optix`: time per coupling iteration on a small canopy (4 layers of 8 x 8 leaf
  triangles, 16 samples, 4 iterations);
- one staged turbid energy-balance iteration (max_iterations 1) on the smallest turbid leaf cube of the tests
  (2 owners of 16 samples), its radiation and static physiology made before each timed call;
- one joint thermo-physiology pass (max_iterations 1) over 10^4 mesh elements on 10^4 leaf triangles.
Each figure is the best of three calls after a warm-up, printed with the twin/embree time ratio. The emulation
runs the device's work on the host, so the ratios measure the device path's host cost, not a GPU's speed. Needs
the twin and the OptiX test library built."""

import ctypes
import os
import sys
import tempfile
import time

import numpy as np

from bench_timing import best_seconds
from optix_twin_loader import import_twin

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python", "optix"))

PHYSIOLOGY_ELEMENTS, PHYSIOLOGY_BANDS = 100_000, 50
CANOPY_LAYERS, CANOPY_SIDE, CANOPY_SAMPLES, CANOPY_ITERATIONS = 4, 8, 16, 4
# The device programs' module files: the twin's stand-in loader only reads their names.
PROGRAMS = ("optical_hit", "optical_miss", "energy_balance_radiation", "energy_balance_radiation_mesh_constant",
            "energy_balance_radiation_mesh", "backward_optical", "backward_optical_diffuse", "backward_optical_turbid",
            "backward_optical_turbid_diffuse")


def best_prepared_seconds(prepare, call, repeats=3):
    """best_seconds for a call whose input `prepare` makes afresh each time, untimed."""
    call(prepare())
    best = float("inf")
    for _ in range(repeats):
        argument = prepare()
        t0 = time.perf_counter()
        call(argument)
        best = min(best, time.perf_counter() - t0)
    return best


def row(label, embree, twin, unit="s", scale=1.0):
    print(f"{label:58s} embree {embree * scale:12.4g} {unit:4s} twin {twin * scale:12.4g} {unit:4s} "
          f"twin/embree time {twin / embree:7.2f}")


def main():
    to = import_twin()
    import _trace_embree as te

    from coupled_process_requests import energy_balance_request
    from host_compiler import set_field_program_requirements
    from joint_layer import ELEMENTS, request, scene
    from layered_canopy import canopy_mesh
    from optix_turbid_twin import CpuShaped, sampling_kernel_file
    from physiology_requests import physiology_request
    from turbid_process_scenes import LeafCube

    # The registration looks the test library up among the loaded ones: the context loads it.
    context = to.OptiXContext()
    assert ctypes.CDLL(to.__file__).tarn_optix_twin_register_programs() == 0
    folder = tempfile.mkdtemp()
    for name in PROGRAMS:
        with open(os.path.join(folder, name + ".ptx"), "w") as f:
            f.write(name)
    sim = to.Simulator(context, folder)
    twin = CpuShaped(to, context, sampling_kernel_file(), sim)
    print("GPU rows (the same requests on a device) need a CUDA device and driver and are not run here.")

    physiology = physiology_request(n=PHYSIOLOGY_ELEMENTS, bands=PHYSIOLOGY_BANDS, seed=5)
    cpu_scene = te.EmbreeSceneManager()
    embree = best_seconds(lambda: te.solve_physiology_cpu(cpu_scene, physiology))
    device = best_seconds(lambda: to.solve_physiology_optix(sim, physiology))
    print(f"solve_physiology, {PHYSIOLOGY_ELEMENTS} elements x {PHYSIOLOGY_BANDS} bands: embree "
          f"{PHYSIOLOGY_ELEMENTS / embree:.4g} elements/s, twin {PHYSIOLOGY_ELEMENTS / device:.4g} elements/s, "
          f"twin/embree time {device / embree:.2f}")

    def canopy(m):
        s = m.EmbreeSceneManager()
        s.upload_spectral_params([0.5])
        v, t = canopy_mesh(CANOPY_LAYERS, CANOPY_SIDE)
        s.add_instance(s.add_mesh(v, np.zeros((0, 3), np.float32), t, s.add_material(0, 0)), 0, 0, 0)
        set_field_program_requirements(s, "thermal_surface")
        s.build()
        return s

    n = CANOPY_LAYERS * CANOPY_SIDE * CANOPY_SIDE
    balance = energy_balance_request(n, n_samples=CANOPY_SAMPLES, max_iterations=CANOPY_ITERATIONS,
                                     convergence_tolerance=1e-9, sidedness=2.0)
    cpu_canopy, twin_canopy = canopy(te), canopy(twin)
    iterations = {"embree": te.execute_energy_balance_process_cpu(cpu_canopy, balance)["payload"]["iterations"],
                  "twin": to.execute_energy_balance_process_optix(sim, twin_canopy, balance)["payload"]["iterations"]}
    embree = best_seconds(lambda: te.execute_energy_balance_process_cpu(cpu_canopy, balance)) / iterations["embree"]
    device = best_seconds(lambda: to.execute_energy_balance_process_optix(sim, twin_canopy, balance)) / iterations["twin"]
    row(f"energy-balance process, {n} primitives, per iteration (ms)", embree, device, "ms", 1e3)

    def turbid_iteration(m):
        leaves = LeafCube(m, owners=2, budget=16)

        def prepare():
            radiation = leaves.radiation(sky=40.0, rays=4)
            source = leaves.static_physiology(radiation["state_token"])["state_token"]
            r = leaves.energy_balance_request(source)
            r["max_iterations"] = 1
            return r

        return best_prepared_seconds(prepare, lambda r: leaves.call("_execute_turbid_energy_balance",
                                                                    leaves.domain_id, r))

    row("turbid energy balance, 2 owners x 16 samples, 1 iteration (ms)", turbid_iteration(te),
        turbid_iteration(twin), "ms", 1e3)

    one_pass = request(1)
    times = {}
    for name, m in (("embree", te), ("twin", twin)):
        layer = scene(m)
        times[name] = best_seconds(lambda: m._execute_joint_thermo_physiology_embree(layer, one_pass))
    row(f"joint thermo-physiology, {ELEMENTS} mesh elements, 1 pass (s)", times["embree"], times["twin"])


if __name__ == "__main__":
    main()
