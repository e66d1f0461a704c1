"""Ctrl-C stops a long Vulkan simulation between its device batches: the call raises KeyboardInterrupt
once the batch under way ends (a flux batch takes about a second on two lavapipe cores; the whole
calls would take hours), and the scene then gives what it gave before (sensor included).

The module keeps the interpreter lock during a call, so the signal comes from another process, as a
terminal's Ctrl-C does."""

import pytest

CALLS = {
    "simulate_backward": ("sunlit_plane", "s.simulate_backward(spp=2**31 - 1, max_depth=2)",
                          "s.simulate_backward(spp=2, max_depth=2)['payload']"),
    "simulate_brf": ("sunlit_plane", "s.simulate_brf(np.array([0, 0, 1] * 64, np.float32), 10**12, max_depth=2)",
                     "s.simulate_brf(np.array([0, 0, 1], np.float32), 1000, max_depth=2)['brf']"),
    "simulate_flux": ("flux_ground", "s.simulate_flux(4, 4, 2**32 - 1, 1)", "s.simulate_flux(4, 4, 2000, 1)['upwelling']"),
}


@pytest.mark.parametrize("name", sorted(CALLS))
def test_sigint_stops_a_long_simulation(run_python, name):
    build, long_call, short_call = CALLS[name]
    done = run_python(f"""
import os, signal, subprocess, time
import numpy as np
import _trace_vulkan as tv
from test_vulkan_backward import sunlit_plane
from test_vulkan_photon_passes import ground

signal.signal(signal.SIGINT, signal.default_int_handler)
context = tv.VulkanContext()
shader = os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")
make = lambda: tv.VulkanSceneManager(context, shader)
flux_ground = lambda make: ground(make, 0.3)
s = {build}(make)
before = {short_call}
sensor = s.sensor_config()
subprocess.Popen(["sh", "-c", f"sleep 1; kill -INT {{os.getpid()}}"])
started = time.monotonic()
try:
    {long_call}
    raise SystemExit("the call returned")
except KeyboardInterrupt:
    waited = time.monotonic() - started - 1.0
assert 0 < waited < 10.0, waited
after = s.sensor_config()
assert all(np.array_equal(after[k], sensor[k]) for k in sensor)
assert np.array_equal({short_call}, before)
print("ok")
""")
    assert done.returncode == 0 and done.stdout.split()[-1:] == ["ok"], done.stderr[-3000:]
