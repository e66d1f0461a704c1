"""The joint thermo-physiology process on Vulkan (lavapipe by `make bench`) beside the processor in the same run,
through the two modules' unit functions on the same scene: 10^4 mesh elements (half Farquhar leaves, half solved
surfaces) on 10^4 leaf triangles in a 10 m x 10 m x 2 m layer, 4 rays per element. Printed as seconds with the
Vulkan/CPU time ratio: one radiation stage with one solving sweep and the evaluating pass that ends every run
(max_iterations 1), and a run to convergence, which adds the pre-commit validation and the commit. Times are the
best of three calls after the first."""

import os
import sys

from bench_timing import best_seconds

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper

import _trace_embree as te  # noqa: E402
import _trace_vulkan as tv  # noqa: E402
from joint_layer import request, scene  # noqa: E402


def main():
    device = tv.VulkanContext()
    scenes = {"cpu": (te, scene(te)), "vulkan": (tv, scene(tv, device))}
    one_sweep, converging = request(1), request(20)
    rows = []
    for label, req in (("one radiation stage + solving sweep (max_iterations 1)", one_sweep),
                       ("converged run with validation and commit", converging)):
        seconds = {}
        for name, (module, s) in scenes.items():
            suffix = "embree" if module is te else "vulkan"
            run = getattr(module, f"_execute_joint_thermo_physiology_{suffix}")
            result = run(s, req)
            seconds[name] = best_seconds(lambda: run(s, req))
            seconds[name + "_iterations"] = result["iterations"]
        rows.append((label, seconds))
    for label, s in rows:
        print(f"{label}: CPU {s['cpu']:.3f} s ({s['cpu_iterations']} iterations), Vulkan {s['vulkan']:.3f} s "
              f"({s['vulkan_iterations']} iterations), Vulkan/CPU time {s['vulkan'] / s['cpu']:.2f}")


if __name__ == "__main__":
    main()
