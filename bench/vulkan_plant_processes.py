"""The plant unit on the Vulkan device (lavapipe by `make bench`) beside the CPU module on one thread and on all
cores, as ratios of elements per second: solve_physiology without and with the leaf energy balance,
extract_absorbed_par and execute_photosynthesis_process_static (SCOPE-type and Jmax leaves in turn) for 10^5
elements of 20 bands; and the dynamic photosynthesis process on a canopy of 8 layers of 12 x 12 leaf triangles, its
time per coupling iteration beside the one longwave trace and the one physiology dispatch of its elements that an
iteration makes; closing note, the cold compile time of both shaders (a fresh pipeline cache, the driver's shader
cache off). Each CPU thread count runs in its own interpreter (the OpenMP team size is read at start-up);
figures are the best of three calls after a warm-up (bench_timing.best_seconds)."""

import os
import subprocess
import sys

from bench_timing import best_seconds
from layered_canopy import canopy_mesh

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper

ELEMENTS = 100_000
BANDS = 20
PROCESSES = ["solve_physiology", "solve_physiology with energy balance", "extract_absorbed_par",
             "execute_photosynthesis_process_static"]
LAYERS, SIDE, SAMPLES = 8, 12, 16


def requests():
    from absorbed_spectra_requests import PAR_KEYS, PARTITION_KEYS, static_request
    from physiology_requests import physiology_request

    static = static_request(n=ELEMENTS, seed=5)
    rng = np.random.default_rng(5)
    top = rng.uniform(5.0, 60.0, (ELEMENTS, BANDS)).astype(np.float32)
    static.update({
        "absorbed_top": top, "absorbed_bottom": rng.uniform(0.0, 10.0, (ELEMENTS, BANDS)).astype(np.float32),
        "absorbed_direct": (top * np.float32(0.5)).astype(np.float32),
        "wavelengths": np.linspace(400.0, 780.0, BANDS).astype(np.float32),
        "absorption_driver_fraction": np.full((2, BANDS), 0.9, np.float32),
    })
    par = {k: v for k, v in static.items() if k in PAR_KEYS + PARTITION_KEYS}
    return [
        ("solve_physiology", physiology_request(n=ELEMENTS, bands=BANDS, seed=5)),
        ("solve_physiology", physiology_request(n=ELEMENTS, bands=BANDS, energy=True, seed=5)),
        ("extract_absorbed_par", par),
        ("execute_photosynthesis_process_static", static),
    ]


def measure_cpu():
    import _trace_embree as te

    scene = te.EmbreeSceneManager()
    for index, (function, request) in enumerate(requests()):
        call = getattr(te, f"{function}_cpu")
        print(f"{index} {ELEMENTS / best_seconds(lambda: call(scene, request)):.6g}")


def cpu_rates(threads):
    env = dict(os.environ)
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    else:
        env.pop("OMP_NUM_THREADS", None)
    out = subprocess.run([sys.executable, __file__, "--measure-cpu"], env=env, check=True, capture_output=True,
                         text=True).stdout
    rates = dict(line.split() for line in out.splitlines())
    return [float(rates[str(i)]) for i in range(len(PROCESSES))]


def canopy(tv, context):
    from host_compiler import set_field_program_requirements

    scene = tv.VulkanSceneManager(context, os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv"))
    scene.upload_spectral_params([0.5])
    material = scene.add_material(0, 0)
    vertices, triangles = canopy_mesh(LAYERS, SIDE)
    mesh = scene.add_mesh(vertices, np.zeros((0, 3), np.float32), triangles, material)
    scene.add_instance(mesh, 0, 0, 0)
    scene.build()
    set_field_program_requirements(scene, "thermal_surface")
    return scene


def measure_cold_compiles():
    import tempfile
    import time

    import _trace_vulkan as tv
    from absorbed_spectra_requests import static_request
    from physiology_requests import physiology_request

    context = tv.VulkanContext(0, tempfile.mkdtemp())
    scene = tv.VulkanSceneManager(context, os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv"))
    for name, call, request in (("physiology", tv.solve_physiology_vulkan, physiology_request(n=4)),
                                ("photosynthesis_process", tv.execute_photosynthesis_process_static_vulkan,
                                 static_request(n=4))):
        t0 = time.perf_counter()
        call(scene, request)
        cold = time.perf_counter() - t0
        t0 = time.perf_counter()
        call(scene, request)
        print(f"  {name}.spv: {cold - (time.perf_counter() - t0):.2f} s")


def main():
    if "--measure-cpu" in sys.argv:
        measure_cpu()
        return
    if "--cold" in sys.argv:
        measure_cold_compiles()
        return
    import _trace_vulkan as tv
    from coupled_process_requests import dynamic_request
    from physiology_requests import physiology_request

    context = tv.VulkanContext()
    scene = tv.VulkanSceneManager(context, os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv"))
    device = []
    for function, request in requests():
        call = getattr(tv, f"{function}_vulkan")
        device.append(ELEMENTS / best_seconds(lambda: call(scene, request)))
    one, all_cores = cpu_rates(1), cpu_rates(None)
    print(f"plant unit processes, {ELEMENTS} elements of {BANDS} bands (elements per second)")
    print(f"  {'':38s} {'vulkan':>10s} {'cpu 1 thread':>13s} {f'cpu {os.cpu_count()} cores':>12s} "
          f"{'vk/1 thread':>12s} {'vk/all':>7s}")
    for name, d, a, b in zip(PROCESSES, device, one, all_cores):
        print(f"  {name:38s} {d:10.4g} {a:13.4g} {b:12.4g} {d / a:12.2f} {d / b:7.2f}")

    leaves = canopy(tv, context)
    n = leaves.n_primitives()
    request = dynamic_request(n, n_samples=SAMPLES, max_iterations=4, convergence_tolerance=1e-9)
    t_process = best_seconds(lambda: tv.execute_photosynthesis_process_dynamic_vulkan(leaves, request))
    iterations = tv.execute_photosynthesis_process_dynamic_vulkan(leaves, request)["payload"]["iterations"]
    t_trace = best_seconds(lambda: leaves.run_energy_balance_gpu(1, SAMPLES, 0.0, 0.0, 100.0, 0.0, 0.0, 1.0, True))
    step = physiology_request(n=n, bands=1, energy=True, seed=5)
    t_step = best_seconds(lambda: tv.solve_physiology_vulkan(leaves, step))
    print(f"dynamic photosynthesis, {n} leaves x {SAMPLES} samples, {iterations} iterations: "
          f"{t_process / iterations * 1e3:.2f} ms per iteration; one longwave trace {t_trace * 1e3:.2f} ms, "
          f"one physiology dispatch {t_step * 1e3:.2f} ms (with its Buffers made)")
    print("cold compile (first call less the next):")
    env = dict(os.environ, MESA_SHADER_CACHE_DISABLE="true")
    print(subprocess.run([sys.executable, __file__, "--cold"], env=env, check=True, capture_output=True,
                         text=True).stdout, end="")


if __name__ == "__main__":
    main()
