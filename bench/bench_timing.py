"""The timing rule the benchmark scripts share: one untimed call to warm caches and compile pipelines, then
the best of a few timed calls, so a figure is the call's own cost and not the machine's noise."""

import time


def best_seconds(call, repeats=3):
    call()
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - t0)
    return best
