"""The Vulkan energy balance (lavapipe by `make bench`) beside the processor on the same canopy in the same
run: primitive-samples per second of the single-band longwave pass (`run_energy_balance_gpu` against
`run_energy_balance_cpu`) and of the 8-band shortwave pass (`run_energy_balance_multiband_gpu` against
`run_energy_balance_multiband_cpu`), and the energy-balance process's time per coupling iteration beside the time of
the one longwave trace each iteration makes (the rest is closure steps and transfers; the final evaluation
adds one more trace to the call). The canopy: 8 layers of
12 x 12 leaf triangles, 0.3 apart. Times are the best of three calls after a warm-up."""

import os
import sys

from bench_timing import best_seconds

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper

import _trace_embree as te  # noqa: E402
import _trace_vulkan as tv  # noqa: E402
from coupled_process_requests import energy_balance_request  # noqa: E402
from host_compiler import set_field_program_requirements  # noqa: E402
from layered_canopy import canopy_mesh  # noqa: E402

SAMPLES = 64
BANDS, MULTIBAND_SAMPLES = 8, 16


def build(scene, vulkan, workflow="thermal_surface", bands=1):
    scene.set_num_bands(bands)
    scene.upload_spectral_params([0.5] * bands)
    material = scene.add_material(0, 0)
    v, t = canopy_mesh()
    mesh = scene.add_mesh(v, np.zeros((0, 3), np.float32), t, material)
    scene.add_instance(mesh, 0, 0, 0) if vulkan else scene.add_instance(mesh)
    scene.build()
    if vulkan or workflow != "thermal_surface":
        set_field_program_requirements(scene, workflow)
    return scene


def main():
    context = tv.VulkanContext()
    gpu = build(tv.VulkanSceneManager(context, os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")), True)
    cpu = build(te.EmbreeSceneManager(), False)
    n = gpu.n_primitives()
    work = n * SAMPLES * 2
    t_gpu = best_seconds(lambda: gpu.run_energy_balance_gpu(1, SAMPLES, 0.0, 0.0, 100.0, 0.0, 0.0, 1.0, True))
    t_cpu = best_seconds(lambda: te.run_energy_balance_cpu(cpu, n_samples=SAMPLES, band_type=1, sky_lw_radiance=100.0))
    print(f"single-band longwave, {n} primitives x {SAMPLES} samples x 2 faces:")
    print(f"  vulkan {work / t_gpu:12.0f} primitive-samples/s")
    print(f"  cpu    {work / t_cpu:12.0f} primitive-samples/s   ratio vulkan/cpu time {t_gpu / t_cpu:.2f}")

    # The multiband pass: leaves of the caller's optics under sun and sky, paths of up to 4 surface events.
    bands = dict(sun_irradiance=np.linspace(900.0, 400.0, BANDS).astype(np.float32),
                 sky_diffuse_radiance=np.full(BANDS, 50.0, np.float32), sun_dir_x=0.3, sun_dir_y=0.0, sun_dir_z=0.95,
                 two_sided=True, sw_albedos=np.full(BANDS * n, 0.3, np.float32), max_depth=4)
    gpu_sw = build(tv.VulkanSceneManager(context, os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")),
                   True, "optical_surface", BANDS)
    gpu_sw.set_thermal_mode(False, [500.0 + 25.0 * b for b in range(BANDS)])
    cpu_sw = build(te.EmbreeSceneManager(), False, "optical_surface", BANDS)
    multiband_work = n * MULTIBAND_SAMPLES * 2
    t_gpu_mb = best_seconds(lambda: gpu_sw.run_energy_balance_multiband_gpu(BANDS, MULTIBAND_SAMPLES, **bands))
    t_cpu_mb = best_seconds(lambda: te.run_energy_balance_multiband_cpu(cpu_sw, BANDS, n_samples=MULTIBAND_SAMPLES,
                                                                        **bands))
    print(f"multiband shortwave, {BANDS} bands, {n} primitives x {MULTIBAND_SAMPLES} samples x 2 faces:")
    print(f"  vulkan {multiband_work / t_gpu_mb:12.0f} primitive-samples/s")
    print(f"  cpu    {multiband_work / t_cpu_mb:12.0f} primitive-samples/s   "
          f"ratio vulkan/cpu time {t_gpu_mb / t_cpu_mb:.2f}")

    request = energy_balance_request(n, n_samples=SAMPLES, max_iterations=4, convergence_tolerance=1e-9,
                                     sidedness=2.0)
    t_process = best_seconds(lambda: tv.execute_energy_balance_process_vulkan(gpu, request))
    iterations = tv.execute_energy_balance_process_vulkan(gpu, request)["payload"]["iterations"]
    print(f"energy-balance process, {iterations} iterations: {t_process / iterations * 1e3:.2f} ms per iteration; "
          f"one longwave trace {t_gpu * 1e3:.2f} ms")
    t_cpu_process = best_seconds(lambda: te.execute_energy_balance_process_cpu(cpu, request))
    print(f"  cpu process: {t_cpu_process / iterations * 1e3:.2f} ms per iteration")


if __name__ == "__main__":
    main()
