"""What Mesa's shader cache on disk saves a new process on the Vulkan device (lavapipe by `make bench`), pass by
pass: the first call of each pass on a small scene (8 x 8 pixels, or a few thousand photons, of a crown of foliage
over a ground, of the bare ground, or of the ground textured) in a first process and then in a second one, both
with the tests' compile settings (GALLIVM_PERF=nopt LP_NATIVE_VECTOR_WIDTH=128) and one shader-cache folder per
pass, empty at the start. The first process compiles the pass's shaders (its pipeline creation, which Ctrl-C
cannot interrupt, is nearly all of the call); the second finds them in the folder. Names given as arguments time
only those passes."""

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

PASS = sys.argv[2]
TURBID = PASS.startswith("turbid")
s = tv.VulkanSceneManager(tv.VulkanContext(), os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv"))
s.set_num_bands(1)
s.upload_spectral_params(np.float32([0.3, 1000.0, 10.0]))
s.set_thermal_mode(False, [550.0])
up = np.float32([[0, 0, 1]] * 8)
ground = np.float32([[0, 0, 0], [2, 0, 0], [2, 2, 0], [0, 2, 0]])
soil = s.add_material(14, 0, [], 0, "surface.lambertian")
s.add_instance(s.add_mesh(ground, up[:4], [[0, 1, 2], [0, 2, 3]], soil), 0, 0, 0)
if TURBID:
    crown = np.float32([[2 * (k & 1), 2 * (k >> 1 & 1), 1 + k // 4] for k in range(8)])
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    boundary = s.add_material(14, 0, [], 0, "surface.lambertian")
    s.set_optical_turbid_media([1.0], [0], [1], [0.0], [-1, 0])
    s.add_instance(s.add_mesh(crown, up, [t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))], boundary),
                   0, 0, 0)
s.set_emitter(0, [0.0, 0.0, 1.0], 1)
s.set_sky(2)
s.set_sensor(0, 8, 8, 2.0, 2.0, np.float32([1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 10, 0, 0, 0, 1]))
if PASS == "textured image":
    board = np.float32([[0.1, 0.5], [0.5, 0.1]])
    texture = s.add_texture2d(2, 2, 1, board.ravel(), np.float32([]), mapping=1, filter=0, wrap=0,
                              outside_spectral_value=-1.0, world_to_texel=[1, 0, -0.5, 0, 1, -0.5])
    s.bind_material_texture(soil, 1, texture, 0, 0.0)
    set_field_program_requirements(s, profile="sampled", value_types=2, representations=1, mappings=2, filters=1,
                                   wraps=1, quantities=2)
else:
    set_field_program_requirements(s, turbid=TURBID)
s.build()
one = np.float32([1000.0]), np.float32([10.0])
CALLS = {
    "image": lambda: s.simulate_backward(spp=4, max_depth=4),
    "textured image": lambda: s.simulate_backward(spp=4, max_depth=4),
    "flux": lambda: s.simulate_flux(4, 4, 4096, 1),
    "LiDAR": lambda: s.simulate_lidar(np.float32([1, 1, 10]), np.float32([0, 0, -1]), np.zeros(1), 1),
    "microwave": lambda: s.run_microwave_wavefront(
        False, 1, 290.0, 0.0, 1, 0, 0, 2, np.float32([[1, 1, 10, 0]]), np.float32([[0, 0, -1, 0]]), np.int32([0, 0]),
        np.float32([250, 250, 0.1, 0.1] * 2), np.zeros(8, np.float32), np.zeros(4, np.float32),
        *[np.zeros(0, np.float32)] * 4, np.zeros(4, np.float32), np.zeros(0, np.uint32),
        *[np.zeros(0, np.float32)] * 3),
    "turbid image": lambda: s.simulate_backward(spp=4, max_depth=4),
    "turbid BRF": lambda: s.simulate_brf(np.float32([0, 0, 1]), 4096, 4),
    "turbid flux": lambda: s.simulate_flux(4, 4, 4096, 1),
    "turbid forward": lambda: s.simulate_forward_radiation(4, 4, np.float32([0, 1, 2]), 4096, 1),
    "turbid multiband energy balance": lambda: s.run_energy_balance_multiband_gpu(1, 4, *one, 0.0, 0.0, 1.0, True),
    "turbid leaf transport": lambda: s.run_turbid_leaf_rrt_gpu(
        np.float32([[1, 1, 1.5]]), np.float32([[0, 0, 1]]), np.int32([0]), np.int32([1]), np.int32([0, 1]),
        np.int32([0]), np.int32([1]), 1, 4, 4, *one, None, np.float32([[0.1]]), np.float32([[0.1]]),
        np.float32([[0.1]]), False, np.zeros(2, np.float32), np.zeros(2, np.float32)),
}
t0 = time.perf_counter()
CALLS[PASS]()
print(time.perf_counter() - t0)
"""

PASSES = ("image", "textured image", "flux", "LiDAR", "microwave", "turbid image", "turbid BRF", "turbid flux",
          "turbid forward", "turbid multiband energy balance", "turbid leaf transport")


def main():
    chosen = sys.argv[1:] or PASSES
    print("first call of a pass in a process, Mesa's shader cache folder empty at the start (first, then second "
          "process):")
    for name in chosen:
        with tempfile.TemporaryDirectory() as cache:
            env = dict(os.environ, MESA_SHADER_CACHE_DIR=cache, GALLIVM_PERF="nopt", LP_NATIVE_VECTOR_WIDTH="128")
            env.pop("MESA_SHADER_CACHE_DISABLE", None)
            times = [float(subprocess.run([sys.executable, "-c", CHILD, HERE, name], env=env, capture_output=True,
                                          text=True, check=True).stdout.strip().splitlines()[-1])
                     for _ in ("first", "second")]
            print(f"  {name:<34}{times[0]:8.1f} s{times[1]:8.1f} s", flush=True)


if __name__ == "__main__":
    main()
