"""Cold first-call cost of the flux shader family on the Vulkan device (lavapipe by `make bench`): for the
general shader ("forward_flux.spv", the tests' textured canopy, then specialised to the turbid photon on their
turbid slab) and the constant one ("forward_flux_constant.spv",
a Lambertian canopy), the first simulate_flux call of a fresh process with the driver's shader cache off minus
the best later call: the pipeline compile. Each variant runs in its own process so neither finds the other's
compiled code."""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

CHILD = r"""
import os, sys, time
sys.path.insert(0, os.path.join(sys.argv[1], "..", "tests", "python"))
sys.path.insert(0, os.path.join(sys.argv[1], "..", "host"))
sys.path.insert(0, os.path.join(sys.argv[1], "..", "tests", "python", "vulkan"))
import _trace_vulkan as tv
from photon_scenes import textured_canopy, turbid_canopy
from vulkan_photon_passes import canopy
context = tv.VulkanContext()
trace = os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")
make = lambda: tv.VulkanSceneManager(context, trace)
if sys.argv[2] == "general":
    s, bands = textured_canopy(make), 1
elif sys.argv[2] == "turbid":
    s, bands = turbid_canopy(make), 1
else:
    s, bands = canopy(make()), 2
times = []
for _ in range(4):
    t0 = time.perf_counter()
    s.simulate_flux(4, 4, 1000, bands)
    times.append(time.perf_counter() - t0)
print(times[0] - min(times[1:]))
"""


def main():
    env = dict(os.environ, MESA_SHADER_CACHE_DISABLE="true")
    env["PYTHONPATH"] = os.pathsep.join([HERE, env.get("PYTHONPATH", "")])
    print("flux shaders, cold pipeline compile (first call minus the best later one):")
    for variant, shader in (("general", "forward_flux.spv"), ("turbid", "forward_flux.spv, turbid"),
                            ("constant", "forward_flux_constant.spv")):
        out = subprocess.run([sys.executable, "-c", CHILD, HERE, variant], env=env, capture_output=True, text=True,
                             check=True)
        print(f"  {shader:<28}{float(out.stdout.strip().splitlines()[-1]):8.1f} s")


if __name__ == "__main__":
    main()
