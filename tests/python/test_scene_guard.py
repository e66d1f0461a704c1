"""A scene cannot change under a running simulation or query: the change is refused at once with a
RuntimeError, the simulation finishes on the scene it started with, and simulations release the
interpreter lock while they run. The races run in child processes: a fault kills the child, not the runner."""

import threading

import numpy as np

from backward_scenes import plane_scene
from child_process import assert_child_ok

IN_USE = "scene is in use by a running simulation; change it after the simulation returns"

PRELUDE = f"""
import threading
import numpy as np
import _trace_embree as te
from backward_scenes import plane_scene
IN_USE = {IN_USE!r}

def try_changes(s, errors):
    for change in (lambda: s.add_instance(0), s.build, s.clear_for_reuse, lambda: s.set_num_bands(2),
                   lambda: s.set_emitter(0, [0.0, 0.0, 1.0], 1)):
        try:
            change()
            errors.append("changed")
        except RuntimeError as e:
            errors.append(str(e))
"""


def test_a_thread_cannot_change_the_scene_under_a_render():
    assert_child_ok(PRELUDE + """
s = plane_scene(te, size=48)
reference = te.simulate_cpu(s, spp=4)["payload"]
start, done, errors = threading.Event(), threading.Event(), []

def mutate():
    start.wait()
    try_changes(s, errors)
    done.set()

def progress(d, t, e):
    if d == 1:  # the render is running: let the other thread try, and wait for it
        start.set()
        done.wait()

thread = threading.Thread(target=mutate)
thread.start()
out = te.simulate_cpu(s, spp=4, progress=progress)["payload"]
thread.join()
assert errors == [IN_USE] * 5, errors
assert np.array_equal(out, reference)
s.set_num_bands(1)  # after the render a change succeeds
print("ok")
""")


def test_a_progress_callback_cannot_change_the_scene():
    assert_child_ok(PRELUDE + """
s = plane_scene(te, size=48)
reference = te.simulate_cpu(s, spp=3)["payload"]
errors = []
out = te.simulate_cpu(s, spp=3, progress=lambda d, t, e: try_changes(s, errors))["payload"]
assert errors == [IN_USE] * 15, errors
assert np.array_equal(out, reference)
flux = te.simulate_forward_cpu(s, layer_heights=[-1.0, 1.0], num_photons=1_500_000,
                               progress=lambda d, t, e: try_changes(s, errors))
assert errors[15:] == [IN_USE] * 10 and flux["grid"].sum() > 0
print("ok")
""")


def test_queries_and_rebuilds_from_many_threads():
    # Three threads trace while a fourth rebuilds the same scene: each rebuild either waits for no query
    # (refused while one runs) or replaces the scene by an identical one; every query sees a whole scene.
    assert_child_ok(PRELUDE + """
s = plane_scene(te)
rng = np.random.default_rng(1)
origins = np.column_stack([rng.uniform(-40, 40, (20000, 2)), np.full(20000, 5.0)]).astype(np.float32)
directions = np.tile(np.array([0, 0, -1], np.float32), (20000, 1))
reference = s.trace_closest(origins, directions)["t"]
stop, failures, outcomes = threading.Event(), [], []

def query():
    while not stop.is_set():
        t = s.trace_closest(origins, directions)["t"]
        if not np.array_equal(t, reference):
            failures.append("different hits")

def rebuild():
    for _ in range(200):
        try:
            s.build()
            outcomes.append("built")
        except RuntimeError as e:
            outcomes.append(str(e))
    stop.set()

threads = [threading.Thread(target=query) for _ in range(3)] + [threading.Thread(target=rebuild)]
for t in threads:
    t.start()
for t in threads:
    t.join()
assert not failures, failures[:3]
assert set(outcomes) <= {"built", IN_USE} and IN_USE in outcomes, set(outcomes)
print("ok")
""")


def test_simulations_on_one_scene_from_several_threads_match_sequential_runs(te):
    s = plane_scene(te, size=24)
    sequential = [te.simulate_cpu(s, spp=2 + k)["payload"] for k in range(5)]
    results, errors = {}, []

    def run(worker):
        try:
            for k in range(5):
                results[worker, k] = te.simulate_cpu(s, spp=2 + k)["payload"]
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=run, args=(w,)) for w in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    for (worker, k), image in results.items():
        np.testing.assert_array_equal(image, sequential[k])


def test_other_python_threads_run_during_a_render(te):
    s = plane_scene(te, size=64)
    stop, counts = threading.Event(), [0]

    def count():
        while not stop.is_set():
            counts[0] += 1

    counter = threading.Thread(target=count)
    counter.start()
    before = counts[0]
    te.simulate_cpu(s, spp=40)
    during = counts[0] - before
    stop.set()
    counter.join()
    # A render that held the interpreter lock would let the counter run a few steps at most.
    assert during > 1000, during
