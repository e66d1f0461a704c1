"""Ctrl-C stops a long simulation: SIGINT sent during the call raises KeyboardInterrupt within a second,
and the scene then renders exactly as a fresh one does (a process that had changed it has put it back). The end of
the interpreter stops a long simulation on another thread the same way, and the process exits as its main thread
said."""

import pytest

from child_process import assert_child_ok, assert_ended_on_its_own, ended_beside, run_child

CALLS = {
    "simulate_cpu": ("te.simulate_cpu(s, spp=1_000_000)", "te.simulate_cpu(s, spp=2)['payload']"),
    # One sample per pixel, each walking along up to 2**31 - 1 tiles: the walks stop within one, through the
    # turbid media of a scene with a crown too.
    "simulate_cpu along the tiles": ("te.simulate_cpu(level_tiles_scene(te), spp=1)",
                                     "te.simulate_cpu(s, spp=2)['payload']"),
    "simulate_cpu along the tiles of a turbid scene": ("te.simulate_cpu(level_tiles_scene(te, crown=True), spp=1)",
                                                       "te.simulate_cpu(s, spp=2)['payload']"),
    # The leaf transport and the photons in that scene, each call long in one walk: one ray whose path toward a level
    # sun runs along the tiles, and a few photons that do (their walks end on the stop, not the call between them).
    "run_turbid_leaf_rrt_cpu in the tiles of a turbid scene": (
        "te.run_turbid_leaf_rrt_cpu(level_tiles_scene(te, crown=True), **level_tiles_leaves(1, aloft=True))",
        "te.simulate_cpu(s, spp=2)['payload']"),
    "simulate_forward_cpu in the tiles of a turbid scene": (
        "te.simulate_forward_cpu(level_tiles_scene(te, crown=True, photons_along=True), layer_heights=[-1.0, 1.0], "
        "num_photons=64)",
        "te.simulate_cpu(s, spp=2)['payload']"),
    "simulate_forward_cpu": ("te.simulate_forward_cpu(s, layer_heights=[-1.0, 1.0], num_photons=10**12)",
                             "te.simulate_forward_cpu(s, layer_heights=[-1.0, 1.0], num_photons=1000)['grid']"),
    "run_energy_balance_cpu": ("te.run_energy_balance_cpu(s, n_samples=2**31 - 1, band_type=1, sky_lw_radiance=1.0)",
                               "te.run_energy_balance_cpu(s, n_samples=8, band_type=1, sky_lw_radiance=1.0)[0]"),
    # A pulse of 4096^2 beam samples takes seconds: the workers stop within one.
    "simulate_lidar_cpu": ("te.simulate_lidar_cpu(s, *pulses(1000), beam_samples_per_dim=4096)",
                           "te.simulate_lidar_cpu(s, *pulses(2), beam_samples_per_dim=1)['waveform']"),
    "execute_energy_balance_process_cpu": (
        "te.execute_energy_balance_process_cpu(s, energy_balance_request(2, n_samples=2**31 - 1))",
        "np.concatenate([s.get_primitive_temperatures(), s.get_primitive_emissivities()])"),
}


@pytest.mark.parametrize("name", sorted(CALLS))
def test_sigint_stops_a_long_simulation(name):
    long_call, short_call = CALLS[name]
    assert_child_ok(f"""
import os, signal, threading, time
import numpy as np
import _trace_embree as te
from backward_scenes import level_tiles_leaves, level_tiles_scene, plane_scene
from coupled_process_requests import energy_balance_request

s = plane_scene(te, size=64)
pulses = lambda n: (np.tile(np.float32([0, 0, 10]), n), np.tile(np.float32([0, 0, -1]), n), np.zeros(n), n)
sent = []
def interrupt():
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
threading.Timer(1.0, interrupt).start()
try:
    {long_call}
    raise SystemExit("the call returned")
except KeyboardInterrupt:
    waited = time.monotonic() - sent[0]
assert waited < 1.0, waited
assert np.array_equal({short_call}, (lambda s: {short_call})(plane_scene(te, size=64)))
print("ok")
""", timeout=60)


# A call on a daemon thread when the main thread ends the interpreter: the call stops (its thread would otherwise be
# ended inside it, taking the interpreter lock to look for Ctrl-C, which aborted the process: "FATAL: exception not
# rethrown"), and the process exits with the status the main thread gave. Each call would run for hours: a worker
# team's walks along the tiles, an OpenMP element loop, and Python code of a progress callable inside the call.
EXIT_CALLS = [
    ("simulate_cpu along the tiles", "te.simulate_cpu(level_tiles_scene(te), spp=1)", "exit"),
    ("simulate_cpu along the tiles", "te.simulate_cpu(level_tiles_scene(te), spp=1)", "Ctrl-C"),
    ("execute_energy_balance_process_cpu",
     "te.execute_energy_balance_process_cpu(s, energy_balance_request(2, n_samples=2**31 - 1))", "exit"),
    ("simulate_cpu with a progress callable", "te.simulate_cpu(s, spp=10**9, progress=lambda *a: time.sleep(0.01))",
     "exit"),
]


@pytest.mark.parametrize("name, call, ending", EXIT_CALLS, ids=[f"{n}, {e}" for n, _, e in EXIT_CALLS])
def test_a_call_on_another_thread_stops_when_the_interpreter_ends(name, call, ending):
    done = run_child(f"""
import _trace_embree as te
from backward_scenes import level_tiles_scene, plane_scene
from coupled_process_requests import energy_balance_request
s = plane_scene(te, size=64)
{ended_beside(call, ending)}""", timeout=60)
    assert_ended_on_its_own(done, ending)
