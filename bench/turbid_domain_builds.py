"""Turbid domain builds copy the scene's whole domain store and commit the copy. Printed: the time of a tiny
in-place update (no sampling) in a scene of its own and beside a large resident domain, with their ratio (the
cost of the copy), and the time of extending the large domain to twice its budget beside a fresh build at that
budget. Best of five calls after a warm-up."""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper

import _trace_embree as te  # noqa: E402
from turbid_domain_fixtures import config  # noqa: E402
from turbid_meshes import component, cube, domain, icosphere  # noqa: E402

LARGE_BUDGET = 100_000
TINY = domain(cube(), component(1), domain_key=1)
LARGE = domain(icosphere(2), component(2, (-1, -1, -1), (1, 1, 1)), domain_key=2)


def best(call, repeats=5):
    call()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        call()
        times.append(time.perf_counter() - t0)
    return min(times)


def tiny_update(scene):
    return best(lambda: te._build_turbid_domain_embree(scene, TINY, config(budget=16)))


def main():
    alone = tiny_update(te.EmbreeSceneManager())
    crowded = te.EmbreeSceneManager()
    te._build_turbid_domain_embree(crowded, LARGE, config(budget=LARGE_BUDGET))
    beside = tiny_update(crowded)
    print(f"tiny update alone            {alone * 1e3:9.3f} ms")
    print(f"tiny update beside {LARGE_BUDGET} samples {beside * 1e3:9.3f} ms  ({beside / alone:.1f} x)")

    def extend():
        scene = te.EmbreeSceneManager()
        handle = te._build_turbid_domain_embree(scene, LARGE, config(budget=LARGE_BUDGET))
        t0 = time.perf_counter()
        te._extend_turbid_samples_embree(scene, handle["domain_id"], config(budget=2 * LARGE_BUDGET))
        return time.perf_counter() - t0

    extension = min(extend() for _ in range(3))
    fresh = best(lambda: te._build_turbid_domain_embree(te.EmbreeSceneManager(), LARGE,
                                                       config(budget=2 * LARGE_BUDGET)), repeats=3)
    print(f"extension to {2 * LARGE_BUDGET} samples    {extension * 1e3:9.3f} ms")
    print(f"fresh build of {2 * LARGE_BUDGET} samples  {fresh * 1e3:9.3f} ms  (extension {extension / fresh:.2f} x)")


if __name__ == "__main__":
    main()
