"""What Mesa's shader cache on disk saves a new process on the Vulkan device (lavapipe by `make bench`): the first
turbid image of a small scene (8 x 8 pixels of a crown of foliage over a ground) in a first process and then in a
second one, both with the tests' compile settings (GALLIVM_PERF=nopt LP_NATIVE_VECTOR_WIDTH=128) and the same
shader-cache folder, empty at the start. The first process compiles the image pass's shaders; the second finds
them in the folder."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

CHILD = r"""
import os, sys, time
import numpy as np
sys.path.insert(0, os.path.join(sys.argv[1], "..", "host"))
import _trace_vulkan as tv
from host_compiler import set_field_program_requirements

s = tv.VulkanSceneManager(tv.VulkanContext(), os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv"))
s.set_num_bands(1)
s.upload_spectral_params(np.float32([0.3, 1000.0, 10.0]))
s.set_thermal_mode(False, [550.0])
up = np.float32([[0, 0, 1]] * 8)
ground = np.float32([[0, 0, 0], [2, 0, 0], [2, 2, 0], [0, 2, 0]])
s.add_instance(s.add_mesh(ground, up[:4], [[0, 1, 2], [0, 2, 3]], s.add_material(14, 0, [], 0, "surface.lambertian")),
               0, 0, 0)
crown = np.float32([[2 * (k & 1), 2 * (k >> 1 & 1), 1 + k // 4] for k in range(8)])
quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
boundary = s.add_material(14, 0, [], 0, "surface.lambertian")
s.set_optical_turbid_media([1.0], [0], [1], [0.0], [-1, 0])
s.add_instance(s.add_mesh(crown, up, [t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))], boundary), 0, 0, 0)
s.set_emitter(0, [0.0, 0.0, 1.0], 1)
s.set_sky(2)
s.set_sensor(0, 8, 8, 2.0, 2.0, np.float32([1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 10, 0, 0, 0, 1]))
set_field_program_requirements(s, turbid=True)
s.build()
t0 = time.perf_counter()
s.simulate_backward(spp=4, max_depth=4)
print(time.perf_counter() - t0)
"""


def main():
    with tempfile.TemporaryDirectory() as cache:
        env = dict(os.environ, MESA_SHADER_CACHE_DIR=cache, GALLIVM_PERF="nopt", LP_NATIVE_VECTOR_WIDTH="128")
        env.pop("MESA_SHADER_CACHE_DISABLE", None)
        print("first turbid image of a process, Mesa's shader cache folder empty at the start:")
        for process in ("first", "second"):
            out = subprocess.run([sys.executable, "-c", CHILD, HERE], env=env, capture_output=True, text=True,
                                 check=True)
            print(f"  {process} process{float(out.stdout.strip().splitlines()[-1]):8.1f} s")


if __name__ == "__main__":
    main()
