"""Worker counts follow the CPUs the process may use: a process confined to fewer CPUs (taskset, cpusets) starts
that many render workers and OpenMP threads, not one per CPU of the machine."""

import os

import pytest

from child_process import assert_child_ok


@pytest.mark.parametrize("cpus", [1, 2])
def test_default_worker_count_follows_the_affinity_mask(cpus):
    if len(os.sched_getaffinity(0)) < cpus:
        pytest.skip(f"fewer than {cpus} CPUs to run on")
    # Threads are counted from /proc while the work runs: the render's progress callback runs on the calling
    # thread while its workers work (a worker leaves once no pass is left to take: the most seen counts), and
    # OpenMP keeps its team's threads after a region.
    assert_child_ok(f"""
        import os
        os.environ.pop("OMP_NUM_THREADS", None)  # the default count is the one under test
        os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:{cpus}])
        import numpy as np
        import _trace_embree as te
        from backward_scenes import plane_scene

        def threads():
            return len(os.listdir("/proc/self/task"))

        scene = plane_scene(te, size=64)
        before = threads()
        seen = []
        te.simulate_cpu(scene, spp=64, progress=lambda *a: seen.append(threads() - before))
        assert max(seen) == {cpus}, seen
        before = threads()
        scene.trace_closest(np.zeros((20000, 3)) + [0, 0, 5], np.zeros((20000, 3)) + [0, 0, -1])
        assert threads() - before <= {cpus} - 1, threads() - before
        print("ok")
    """)


def test_calls_from_other_threads_follow_the_affinity_mask_of_the_moment():
    # OpenMP keeps its team size per thread, and the threading library Embree builds with fixes its own when the
    # process first uses it: a call from a thread the module never saw, after the process was confined, must still
    # start no more threads than the CPUs it may use now. That holds for traced rays (whose first call makes the
    # build's watertight copy), a rebuild and a refit.
    if len(os.sched_getaffinity(0)) < 2:
        pytest.skip("fewer than 2 CPUs to run on")
    assert_child_ok("""
        import os, threading
        os.environ.pop("OMP_NUM_THREADS", None)
        import numpy as np
        import _trace_embree as te
        from backward_scenes import plane_scene

        import time
        scene = plane_scene(te, size=64)
        time.sleep(0.5)  # threads the scene build started are all there before counting
        os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:1])
        counts = []

        def trace():
            scene.trace_closest(np.zeros((20000, 3)) + [0, 0, 5], np.zeros((20000, 3)) + [0, 0, -1])

        def rebuild():
            scene.add_instance(0, 0, 0, 0)
            scene.build()

        def work():
            for step in (trace, rebuild, trace, scene.refit_ias):
                before = len(os.listdir("/proc/self/task"))
                step()
                counts.append(len(os.listdir("/proc/self/task")) - before)

        t = threading.Thread(target=work)
        t.start()
        t.join()
        assert counts == [0, 0, 0, 0], counts
        print("ok")
    """)
