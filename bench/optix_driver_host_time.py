"""Host time of the OptiX drivers per call on the module's test twin (launches recorded by the project's OptiX test
library, which runs its empty program), each over the time to copy its results once into new arrays, which is what
packing a result costs at least: backward 1024 x 1024 pixels in 8 bands, forward 10^7 photons, LiDAR 10^4 pulses.
A ratio near 1 means the driver adds little beyond handing its results over. Needs the twin and the test library
built; run from the build's Python environment."""

import ctypes
import os
import sys
import tempfile

import numpy as np

from bench_timing import best_seconds
from optix_twin_loader import import_twin

HERE = os.path.dirname(os.path.abspath(__file__))
MODULES = ["optical_hit", "optical_miss", "backward_optical", "backward_optical_diffuse", "forward_optical_constant",
           "time_resolved_active_constant"]


def plane(to, context, size, bands):
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
    sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper
    from host_compiler import set_field_program_requirements

    s = to.SceneManager(context)
    s.set_num_bands(bands)
    s.upload_spectral_params(np.full(3 * bands, 0.5, np.float32))
    s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_instance(s.add_mesh(np.float32([[-5, -5, 0], [5, -5, 0], [5, 5, 0], [-5, 5, 0]]), np.zeros((0, 3)),
                              [[0, 1, 2], [0, 2, 3]], 0))
    s.set_emitter(0, [0, 0, 1], 1)
    s.set_sensor(0, size, size, 10.0, 10.0, np.float32([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1]))
    set_field_program_requirements(s)
    s.build()
    return s


def copy_seconds(result):
    arrays = [v for v in result.values() if isinstance(v, np.ndarray)]
    return best_seconds(lambda: [np.array(a, copy=True) for a in arrays])


def main():
    to = import_twin()

    folder = tempfile.mkdtemp()
    for name in MODULES:
        with open(os.path.join(folder, name + ".ptx"), "w") as f:
            f.write(name)
    context = to.OptiXContext()
    # Every launch runs the test library's empty program: the drivers' host time alone.
    optix = ctypes.CDLL("libnvoptix.so.1")
    optix.tarn_test_optix_register_program.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p]
    for entry in ("__raygen__backward", "__raygen__forward", "__raygen__lidar"):
        optix.tarn_test_optix_register_program(entry.encode(), ctypes.cast(optix.tarn_test_optix_empty_program,
                                                                           ctypes.c_void_p), None)
    sim = to.Simulator(context, folder)
    devnull = os.open(os.devnull, os.O_WRONLY)
    stdout = os.dup(1)
    os.dup2(devnull, 1)  # the photon drivers print a line per call
    try:
        image_scene = plane(to, context, 1024, 8)
        backward = lambda: sim.simulate(image_scene, 16, 8)
        small = plane(to, context, 4, 1)
        layers = np.float32([0, 1, 2])
        forward = lambda: sim.simulate_forward(small, 4, 4, layers, 10_000_000)
        n = 10_000
        origins = np.tile(np.float32([0, 0, 20]), n)
        directions = np.tile(np.float32([0, 0, -1]), n)
        times = np.arange(n, dtype=np.float64) * 1e-4
        lidar = lambda: sim.simulate_lidar(small, origins, directions, times, n)
        rows = []
        for name, call in (("backward 1024^2 x 8", backward), ("forward 1e7 photons", forward),
                           ("lidar 1e4 pulses", lidar)):
            seconds = best_seconds(call)
            rows.append((name, seconds, copy_seconds(call())))
    finally:
        os.dup2(stdout, 1)
    for name, seconds, copy in rows:
        print(f"{name:22s} call {seconds * 1e3:9.2f} ms   result copy {copy * 1e3:8.3f} ms   "
              f"call/copy {seconds / copy:8.1f}")


if __name__ == "__main__":
    main()
