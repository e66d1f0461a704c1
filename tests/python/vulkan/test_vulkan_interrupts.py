"""Ctrl-C stops a long Vulkan simulation between its device batches: the call raises KeyboardInterrupt
once the batch under way ends (a flux batch, which would take seconds, drops its photons yet to start;
the other calls cut their work into batches of a fraction of a second; the whole calls would take
hours), or sooner where the batch's walks along the tiles of a periodic scene end on the stop, and
the scene then gives what it gave before (sensor, temperatures and emissivities included). A call
that waits for its turn at the context while another thread's batch runs stops as well, and leaves
that batch running; a scene dropped meanwhile, or by a signal handler during a render, waits for no
batch. The end of the interpreter stops a long call on another thread as Ctrl-C does.

The signal comes from another process, as a terminal's Ctrl-C does."""

import pytest

from child_process import assert_ended_on_its_own, ended_beside, interrupted, run_child

# name: (scene, long call, short call whose result must not change, allowance in seconds for the batch
# under way when the signal arrives on a two-core machine)
CALLS = {
    "simulate_backward": ("sunlit_plane", "s.simulate_backward(spp=2**31 - 1, max_depth=2)",
                          "s.simulate_backward(spp=2, max_depth=2)['payload']", 0.5),
    # One sample per pixel, each walking along up to 2**31 - 1 tiles within one batch: the host raises the walks'
    # stop word while it waits for the batch, and they end at their next look; through the turbid walk too, in a
    # scene with a crown off the rays. (The camera's rays alone do not walk in the classification.)
    "simulate_backward along the tiles": ("level_tiles", "s.simulate_backward(spp=1, max_depth=2)",
                                          "s.simulate_four_component(4, 0)['labels']", 0.0),
    "simulate_backward along the tiles of a turbid scene": ("level_tiles_crown", "s.simulate_backward(spp=1, max_depth=2)",
                                                            "s.simulate_four_component(4, 0)['labels']", 0.0),
    # The leaf transport and the photons in that scene, each call long in one walk: a ray of one leaf, and a few
    # photons, each running along the tiles (their walks end on the word, not the call between them).
    "run_turbid_leaf_rrt_gpu in the tiles of a turbid scene": (
        "turbid_tiles", "s.run_turbid_leaf_rrt_gpu(**level_tiles_leaves(1, aloft=True))",
        "s.run_turbid_leaf_rrt_gpu(**level_tiles_leaves(2))['payload'][0]", 0.0),
    "simulate_flux in the tiles of a turbid scene": ("photon_tiles", "s.simulate_flux(4, 4, 64, 1)",
                                                     "s.simulate_four_component(4, 0)['labels']", 0.0),
    # Level microwave rays, each walking the 4096 tiles a microwave walk may cross, in batches of seconds: the
    # walks under way end on the word, and the rest end as they begin.
    "run_microwave_wavefront along the tiles": ("level_tiles", "s.run_microwave_wavefront(**level_rays(2**19))",
                                                "s.run_microwave_wavefront(**level_rays(4))", 0.0),
    # A one-tile image that waits for its turn at the context while another thread renders the 2**31 - 1 tiles
    # of another scene: the wait stops, and the other render goes on (only the main thread sees Ctrl-C).
    "simulate_backward beside a render along the tiles": (
        "one_tile", "beside_the_tiles(lambda: s.simulate_backward(spp=1, max_depth=2))",
        "str(s.repetitive_config()) + still_beside()", 0.0),
    # The same for calls that keep the interpreter lock and look for Ctrl-C nowhere else: a build, which then
    # leaves the scene unbuilt, waits for its turn; the drop of a scene of the context waits for no batch (the
    # context releases it once the batch has ended), so Ctrl-C reaches what the main thread does next. Both waited
    # for the other render's batch, which runs for hours.
    "build beside a render along the tiles": (
        "one_tile", "beside_the_tiles(s.build)", "str(s.repetitive_config()) + still_beside()", 1.0),
    "destruction of a scene beside a render along the tiles": (
        "one_tile", "beside_the_tiles(lambda: (spare.clear(), gc.collect(), time.sleep(60)))",
        "str(s.repetitive_config()) + still_beside()", 1.0),
    # A signal handler that Python runs while the render's batch looks for Ctrl-C, and so while the render holds
    # the context's queue: dropping another scene of the context there waited for that very render, and building
    # one would too; the drop goes through, the build is refused, and Ctrl-C then stops the render.
    "simulate_backward along the tiles, a signal handler dropping a scene": (
        "level_tiles_and_spare", "render_with_handler(s, lambda *_: spare.clear())", "str(s.repetitive_config())",
        0.0),
    "simulate_backward along the tiles, a signal handler building a scene": (
        "level_tiles_and_spare", "render_with_handler(s, build_spare)", "str(s.repetitive_config()) + refused()",
        0.0),
    "simulate_brf": ("sunlit_plane", "s.simulate_brf(np.array([0, 0, 1] * 64, np.float32), 10**12, max_depth=2)",
                     "s.simulate_brf(np.array([0, 0, 1], np.float32), 1000, max_depth=2)['brf']", 0.5),
    "simulate_flux": ("flux_ground", "s.simulate_flux(4, 4, 2**32 - 1, 1)", "s.simulate_flux(4, 4, 2000, 1)['upwelling']",
                      0.5),
    "simulate_four_component": ("bare_ground", "s.simulate_four_component(2**31 - 1, 0)",
                                "s.simulate_four_component(4, 0)['fractions']", 0.5),
    "run_energy_balance_gpu": ("triangle", "s.run_energy_balance_gpu(1, 2**31 - 1, 0, 0, 100, 0, 0, 1, True)",
                               "s.run_energy_balance_gpu(1, 32, 0, 0, 100, 0, 0, 1, True)[0]", 0.5),
    "execute_energy_balance_process_vulkan": (
        "triangle", "tv.execute_energy_balance_process_vulkan(s, energy_balance_request(1, n_samples=2**31 - 1))",
        "np.concatenate([s.get_primitive_temperatures(), s.get_primitive_emissivities()])", 0.5),
    "execute_photosynthesis_process_dynamic_vulkan": (
        "triangle", "tv.execute_photosynthesis_process_dynamic_vulkan(s, dynamic_request(1, n_samples=2**31 - 1))",
        "np.concatenate([s.get_primitive_temperatures(), s.get_primitive_emissivities()])", 0.5),
    "run_turbid_leaf_rrt_gpu": ("leaf_slab", "s.run_turbid_leaf_rrt_gpu(**leaf_args(2**24))",
                                "s.run_turbid_leaf_rrt_gpu(**leaf_args(2))['payload'][0]", 0.5),
    "_execute_turbid_radiation_field_vulkan": ("leaf_cube", "cube.radiation(rays=2**24)",
                                               "str(tv._debug_turbid_state_residency_vulkan(s))", 0.5),
    "_execute_turbid_energy_balance_vulkan": ("radiated_leaf_cube", "tv._execute_turbid_energy_balance_vulkan(s, "
                                              "cube.domain_id, dict(cube.energy_balance_request(radiated), "
                                              "rays_per_sample=2**24))",
                                              "str(tv._debug_turbid_state_residency_vulkan(s))", 0.5),
    "_execute_joint_thermo_physiology_vulkan": ("joint_cube", "cube.run(dict(cube.request(), rays_per_element=2**24))",
                                                "str(tv._debug_joint_thermo_physiology_vulkan(s))", 0.5),
    "simulate_lidar": ("lidar_plane", "s.simulate_lidar(*pulses(20000), beam_samples_per_dim=200)",
                       "s.simulate_lidar(*pulses(2), beam_samples_per_dim=1)['waveform']", 0.5),
}


@pytest.mark.parametrize("name", sorted(CALLS))
def test_sigint_stops_a_long_simulation(run_python, name):
    build, long_call, short_call, allowance = CALLS[name]
    done = run_python(f"""
import gc, os, signal, subprocess, sys, threading, time
import numpy as np
import _trace_vulkan as tv
import lidar_scenes
from backward_scenes import level_tiles_leaves, level_tiles_scene, primed_level_tiles_scene
from coupled_process_requests import dynamic_request, energy_balance_request
from joint_run_scenes import JointCube
from test_vulkan_backward import sunlit_plane
from test_vulkan_energy_balance import vk_triangle
from test_vulkan_four_component import bare_ground
from test_vulkan_microwave import arguments as microwave_arguments
from test_vulkan_photon_passes import ground
from test_vulkan_turbid_leaf_rrt import leaf_request, small_slab
from turbid_process_scenes import LeafCube

signal.signal(signal.SIGINT, signal.default_int_handler)
context = tv.VulkanContext()
shader = os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")
make = lambda: tv.VulkanSceneManager(context, shader)
flux_ground = lambda make: ground(make, 0.3)
bare_ground = lambda make, bare_ground=bare_ground: bare_ground(make())
triangle = lambda make: vk_triangle(tv, make)
lidar_plane = lambda make: lidar_scenes.plane(make())
def level_tiles(make, crown=False, photons_along=False, first=lambda s: s.simulate_backward(spp=1, max_depth=2)):
    return primed_level_tiles_scene(tv, first, crown=crown, make=make, photons_along=photons_along)
level_tiles_crown = lambda make: level_tiles(make, crown=True)
turbid_tiles = lambda make: level_tiles_scene(tv, crown=True, make=make)
photon_tiles = lambda make: level_tiles(make, crown=True, photons_along=True, first=lambda s: s.simulate_flux(4, 4, 64, 1))
def level_rays(n):
    o, d = np.tile(np.float32([0, 0, 1, 0]), (n, 1)), np.tile(np.float32([1, 0, 0, 0]), (n, 1))
    return microwave_arguments(tv, active=False, origins=o, directions=d)[0]
beside, spare, armed, handled = None, [], [], []
def one_tile(make):
    global tiles
    tiles = level_tiles(make)
    spare.append(level_tiles_scene(tv, make=make))
    s = level_tiles_scene(tv, make=make)
    s.set_repetitive(1, 100.0, 100.0)
    s.build()
    return s
def beside_the_tiles(call):
    global beside
    beside = threading.Thread(target=lambda: tiles.simulate_backward(spp=1, max_depth=2), daemon=True)
    beside.start()
    time.sleep(0.2)  # its batch under way
    call()
def still_beside():
    if beside is not None:
        time.sleep(0.2)
        assert beside.is_alive(), "the other render stopped too"
    return ""
def level_tiles_and_spare(make):
    spare.append(level_tiles_scene(tv, make=make))
    return level_tiles(make)
def render_with_handler(s, handler):
    armed.append(handler)
    signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.3)
    s.simulate_backward(spp=1, max_depth=2)
def build_spare(*_):
    try:
        spare[0].build()
    except RuntimeError as e:
        handled.append(str(e))
def refused():
    message = ("Vulkan: a batch of this thread's call is under way on the context (this is a call from a signal "
               "handler inside it); call again once that call returns")
    assert handled == [message] * len(armed), handled
    return ""
leaf_slab = lambda make: small_slab(make)[0]
def leaf_cube(make):
    global cube
    cube = LeafCube(tv, budget=64, device=context)
    return cube.scene
def joint_cube(make):
    global cube
    cube = JointCube(tv, device=context)
    # A first short run compiles the joint pipelines (seconds on lavapipe, outside any batch); the radiation
    # it consumed is made resident again for the long run.
    cube.run(dict(cube.request(), rays_per_element=1))
    cube.radiation()
    return cube.scene
def radiated_leaf_cube(make):
    global radiated
    scene = leaf_cube(make)
    radiated = cube.radiation()["state_token"]
    return scene
leaf_args = lambda rays: leaf_request(3, [(1.0, 1.0, 1.0), (2.0, 2.0, 2.0)], 0, 0, rays_per_sample=rays)
pulses = lambda n: (np.tile(np.float32([0, 0, 10]), n), np.tile(np.float32([0, 0, -1]), n), np.zeros(n), n)
s = {build}(make)
before = {short_call}
sensor = s.sensor_config()
{interrupted(long_call)}assert 0 < waited < 1.0 + {allowance}, waited
after = s.sensor_config()
assert all(np.array_equal(after[k], sensor[k]) for k in sensor)
assert np.array_equal({short_call}, before)
print("ok")
if beside is not None:  # the other render runs on: end without waiting for it
    sys.stdout.flush()
    os._exit(0)
""")
    assert done.returncode == 0 and done.stdout.split()[-1:] == ["ok"], done.stderr[-3000:]


# A call on a daemon thread when the main thread ends the interpreter: it stops (its thread was ended inside it,
# taking the interpreter lock to look for Ctrl-C while its batch ran, which aborted the process or hung it), and
# the process exits with the status the main thread gave. The calls would run for hours: a render whose batch walks
# along the tiles, and a build waiting for its turn at the context behind another such render.
EXIT_CALLS = [
    ("simulate_backward along the tiles", "tiles.simulate_backward(spp=1, max_depth=2)", "exit"),
    ("simulate_backward along the tiles", "tiles.simulate_backward(spp=1, max_depth=2)", "Ctrl-C"),
    ("build beside a render along the tiles", "beside_the_tiles(spare.build)", "exit"),
]


@pytest.mark.parametrize("name, call, ending", EXIT_CALLS, ids=[f"{n}, {e}" for n, _, e in EXIT_CALLS])
def test_a_call_on_another_thread_stops_when_the_interpreter_ends(name, call, ending):
    done = run_child(f"""
import os, threading, time
import _trace_vulkan as tv
from backward_scenes import level_tiles_scene, primed_level_tiles_scene

context = tv.VulkanContext()
make = lambda: tv.VulkanSceneManager(context, os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv"))
tiles = primed_level_tiles_scene(tv, lambda s: s.simulate_backward(spp=1, max_depth=2), make=make)
spare = level_tiles_scene(tv, make=make)
def beside_the_tiles(call):
    threading.Thread(target=lambda: tiles.simulate_backward(spp=1, max_depth=2), daemon=True).start()
    time.sleep(0.2)  # its batch under way
    call()
{ended_beside(call, ending)}""", timeout=60)
    assert_ended_on_its_own(done, ending)
