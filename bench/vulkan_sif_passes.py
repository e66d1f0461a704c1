"""Elements per second of the three SIF passes on the Vulkan device (lavapipe by `make bench`) beside the
processor's functions on the same requests, in the same run: 10^5 elements and 20 bands each (finalisation of
every band with a partition; instance assembly of 10^5 samples in 4 instances, a 2^3 grid and 2 x 4
orientation bins; mesh sources of 20 excitation and 20 emission bands). Then the fixed cost of one pass call
whose pipeline exists: a one-element mesh request. Times are the best of three calls after a warm-up; the
ratio is the Vulkan time over the processor's."""

import os
import sys

from bench_timing import best_seconds

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper

from host_compiler import set_field_program_requirements  # noqa: E402
from sif_requests import finalization_request, mesh_request, random_assembly_request  # noqa: E402

ELEMENTS = 100_000
BANDS = 20


def main():
    import _trace_embree as te
    import _trace_vulkan as tv

    context = tv.VulkanContext()
    vulkan = tv.VulkanSceneManager(context, os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv"))
    cpu = te.EmbreeSceneManager()
    for scene in (vulkan, cpu):
        set_field_program_requirements(scene, "sif", materials=False)

    passes = [
        ("finalize_sif_process", finalization_request(n=ELEMENTS, bands=BANDS, selected=range(BANDS),
                                                      partition=True)),
        ("assemble_sif_source", random_assembly_request(samples=ELEMENTS, instances=4, bands=BANDS, grid=(2, 2, 2),
                                                        cell_stride=8, theta_bins=2, phi_bins=4)),
        ("assemble_mesh_sif_source", mesh_request(n=ELEMENTS, excitation=BANDS, emission=BANDS, materials=4)),
    ]
    print(f"SIF passes, {ELEMENTS} elements, {BANDS} bands: device {context.device_name()}")
    print(f"{'pass':<26}{'Vulkan elements/s':>20}{'CPU elements/s':>18}{'Vulkan/CPU time':>18}")
    for name, request in passes:
        gpu = best_seconds(lambda: getattr(tv, name + "_vulkan")(vulkan, request))
        host = best_seconds(lambda: getattr(te, name + "_cpu")(cpu, request))
        print(f"{name:<26}{ELEMENTS / gpu:>20.3e}{ELEMENTS / host:>18.3e}{gpu / host:>18.2f}")

    tiny = mesh_request(n=1, excitation=1, emission=1, materials=1)
    calls = 50
    gpu = best_seconds(lambda: [tv.assemble_mesh_sif_source_vulkan(vulkan, tiny) for _ in range(calls)]) / calls
    host = best_seconds(lambda: [te.assemble_mesh_sif_source_cpu(cpu, tiny) for _ in range(calls)]) / calls
    print(f"fixed cost of one call (pipeline present, one element): Vulkan {gpu * 1e3:.3f} ms, "
          f"CPU {host * 1e3:.3f} ms, ratio {gpu / host:.1f}")


if __name__ == "__main__":
    main()
