"""Ctrl-C stops every long OptiX simulation and process on the module's test twin (the device programs and kernels
run on the host): the call's launches come in batches of a bounded number of items, so a KeyboardInterrupt is
raised once the batch under way ends (the uninterrupted calls would take hours), or sooner where the batch's walks
along the tiles of a periodic scene end on the stop, and the scene, its turbid and
joint stores and the simulator then give what they gave before (the microwave streams, which continue from call to
call, continue from the last call that completed).

The signal comes from another process, as a terminal's Ctrl-C does. The end of the interpreter stops a long call on
another thread the same way."""

import pytest

from child_process import assert_ended_on_its_own, ended_beside, interrupted
from optix_environment import TEST_LIBRARY, needs_twin, run_twin
from twin_programs import SETUP

pytestmark = needs_twin

# name: (scene, long call, short call whose result must not change)
CALLS = {
    "simulate": ("plane", "sim.simulate(s, 2**31 - 1, 4)", "sim.simulate(s, 2, 4)['payload']"),
    # One sample per pixel, each walking along up to 2**31 - 1 tiles within one launch, which the walks end; the
    # camera's rays alone do not walk in the classification.
    "simulate along the tiles": ("level_tiles", "sim.simulate(s, 1, 1)",
                                 "sim.simulate_four_component(s, 4, 0)['labels']"),
    # The same through the turbid walk, in a scene with a crown off the rays; the leaf transport and the photons in
    # it, each call long in one walk: a ray of one leaf, and a few photons, each running along the tiles (their
    # walks end on the word, not the call between them).
    "simulate along the tiles of a turbid scene": ("level_tiles_crown", "sim.simulate(s, 1, 1)",
                                                   "sim.simulate_four_component(s, 4, 0)['labels']"),
    "run_turbid_leaf_rrt in the tiles of a turbid scene": (
        "level_tiles_crown", "sim.run_turbid_leaf_rrt(s, **level_tiles_leaves(1, aloft=True))",
        "sim.run_turbid_leaf_rrt(s, **level_tiles_leaves(4))['payload'][0]"),
    "simulate_forward in the tiles of a turbid scene": ("level_tiles_photons", "sim.simulate_forward(s, 2, 2, LAYERS, 64)",
                                                        "sim.simulate_four_component(s, 4, 0)['labels']"),
    "simulate_forward": ("plane", "sim.simulate_forward(s, 2, 2, LAYERS, 10**12)",
                         "sim.simulate_forward(s, 2, 2, LAYERS, 500)['grid']"),
    "simulate_forward BRF": ("plane", "sim.simulate_forward(s, 2, 2, LAYERS, 10**12, brf_directions=UP, num_brf_dirs=1)",
                             "sim.simulate_forward(s, 2, 2, LAYERS, 500, brf_directions=UP, num_brf_dirs=1)['brf']"),
    "simulate_flux": ("plane", "sim.simulate_flux(s, 4, 4, 10**12, 1)", "sim.simulate_flux(s, 4, 4, 500, 1)['upwelling']"),
    "simulate_four_component": ("plane", "sim.simulate_four_component(s, 2**31 - 1, 0)",
                                "sim.simulate_four_component(s, 4, 0)['fractions']"),
    "run_energy_balance": ("plane", "sim.run_energy_balance(s, 1, 2**31 - 1, 0, 0, 100, 0, 0, 1, True)",
                           "sim.run_energy_balance(s, 1, 32, 0, 0, 100, 0, 0, 1, True)[0]"),
    "run_energy_balance_multiband": ("plane", "sim.run_energy_balance_multiband(s, 1, n_samples=2**31 - 1)",
                                     "sim.run_energy_balance_multiband(s, 1, n_samples=8)['payload'][0]"),
    "run_turbid_leaf_rrt": ("leaf_cube", "sim.run_turbid_leaf_rrt(s, **leaf_args(w.cube, 2**31 - 1))",
                            "sim.run_turbid_leaf_rrt(s, **leaf_args(w.cube, 4))['payload'][0]"),
    "simulate_lidar": ("plane", "sim.simulate_lidar(s, *pulses(20000), beam_samples_per_dim=200)",
                       "sim.simulate_lidar(s, *pulses(2), beam_samples_per_dim=2)['waveform']"),
    "simulate_microwave": ("soils", "sim.simulate_microwave(s, spp=2**31 - 1, **SOILS)",
                           "sim.simulate_microwave(s, spp=3, **SOILS)['payload']"),
    "simulate_active_microwave": ("soils", "sim.simulate_active_microwave(s, spp=2**31 - 1, **SOILS)",
                                  "sim.simulate_active_microwave(s, spp=3, **SOILS)['payload']"),
    # Level microwave rays, each walking the 4096 tiles a microwave walk may cross: a launch batch of them took a
    # minute or more, its walks reading no stop word. The walks under way end on it, and the rest as they begin.
    "simulate_microwave along the tiles": ("level_tiles", "sim.simulate_microwave(s, spp=2**31 - 1, **TILE_SOIL)",
                                           "sim.simulate_microwave(s, spp=3, **TILE_SOIL)['payload']"),
    "simulate_active_microwave along the tiles": (
        "level_tiles", "sim.simulate_active_microwave(s, spp=2**31 - 1, **TILE_SOIL)",
        "sim.simulate_active_microwave(s, spp=3, **TILE_SOIL)['payload']"),
    "execute_energy_balance_process_optix": (
        "triangle", "to.execute_energy_balance_process_optix(sim, s, energy_balance_request(1, n_samples=2**31 - 1))",
        "s.get_primitive_temperatures()"),
    "execute_photosynthesis_process_dynamic_optix": (
        "triangle", "to.execute_photosynthesis_process_dynamic_optix(sim, s, dynamic_request(1, n_samples=2**31 - 1))",
        "s.get_primitive_temperatures()"),
    "_execute_turbid_radiation_field_optix": ("leaf_cube", "w.cube.radiation(rays=2**24)", "str(w.cube.residency())"),
    "_execute_turbid_energy_balance_optix": (
        "radiated_leaf_cube", "w.cube.call('_execute_turbid_energy_balance', w.cube.domain_id, "
                              "dict(w.cube.energy_balance_request(w.radiated), rays_per_sample=2**24))",
        "str(w.cube.residency())"),
    "_execute_joint_thermo_physiology_optix": ("joint_cube", "w.cube.run(dict(w.cube.request(), rays_per_element=2**24))",
                                               "str(w.cube.debug())"),
}

CHILD = SETUP + """
from coupled_process_requests import dynamic_request, energy_balance_request
from twin_call_scenes import *

def fresh():
    sim = to.Simulator(context, folder)
    world = {build}(twin(sim))
    return sim, world, world.scene

def short():
    return {short_call}

# The microwave streams continue from call to call: after the stopped call, the next one continues from the
# last call that completed, as a fresh simulator's second call does.
if {continuing}:
    sim, w, s = fresh()
    short()
    expected = short()
sim, w, s = fresh()
before = short()
{interrupted}
assert 0 < waited < {allowance}, waited
after = short()
assert np.array_equal(after, expected if {continuing} else before), (before, after)
print("ok")
"""

# Seconds a batch under way may take on a two-core machine, with the look for the signal.
ALLOWANCE = 1.0


@pytest.mark.parametrize("name", sorted(CALLS))
def test_sigint_stops_a_long_call_and_leaves_what_a_completed_call_leaves(name):
    build, long_call, short_call = CALLS[name]
    code = (CHILD.replace("{interrupted}", interrupted(long_call)).replace("{build}", build)
            .replace("{short_call}", short_call).replace("{allowance}", repr(ALLOWANCE))
            .replace("{continuing}", repr("microwave" in name)))
    done = run_twin(code, TEST_LIBRARY)
    assert done.returncode == 0 and done.stdout.split()[-1:] == ["ok"], done.stderr[-3000:]


# A call on a daemon thread when the main thread ends the interpreter: it stops (its thread was ended inside it,
# taking the interpreter lock to look for Ctrl-C from the launch's traces, which aborted the process), and the
# process exits with the status the main thread gave. The call would run for hours, its launch's walks along the
# tiles.
@pytest.mark.parametrize("ending", ["exit", "Ctrl-C"])
def test_a_call_on_another_thread_stops_when_the_interpreter_ends(ending):
    code = SETUP + f"""
from backward_scenes import primed_level_tiles_scene
sim = to.Simulator(context, folder)
s = primed_level_tiles_scene(twin(sim), lambda s: sim.simulate(s, 1, 1))
{ended_beside("sim.simulate(s, 1, 1)", ending)}"""
    assert_ended_on_its_own(run_twin(code, TEST_LIBRARY, timeout=60), ending)
