"""Simulations in several Python threads: each simulation releases the interpreter lock while its workers
run, so renders of independent scenes overlap. Prints the wall time of two concurrent runs over the sum of
the two single runs (1.0 means no overlap; four-component runs on two worker threads each, so two of them
fit side by side on a machine of four or more cores)."""

import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "host"))

import _trace_embree as te  # noqa: E402
from backward_scenes import plane_scene  # noqa: E402

CALLS = {
    "simulate_cpu (all threads)": lambda s: te.simulate_cpu(s, spp=64),
    "simulate_four_component_cpu (2 threads)": lambda s: te.simulate_four_component_cpu(s, 512, num_threads=2),
}


def wall(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def main():
    scenes = [plane_scene(te, size=128), plane_scene(te, size=128)]
    for name, call in CALLS.items():
        call(scenes[0])  # warm up
        single = sum(wall(lambda s=s: call(s)) for s in scenes)

        def both():
            threads = [threading.Thread(target=call, args=(s,)) for s in scenes]
            for t in threads:
                t.start()
            for t in threads:
                t.join()

        together = wall(both)
        print(f"{name:42s} two scenes in two threads: {together:6.3f} s, one after the other: {single:6.3f} s, "
              f"ratio {together / single:5.2f}")


if __name__ == "__main__":
    main()
