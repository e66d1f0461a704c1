"""Elements per second of solve_physiology_cpu for 10^6 leaf elements of 50 PAR bands, without and with the
leaf energy balance, on one thread and on all cores. Each thread count runs in its own interpreter (the
OpenMP team size is read at start-up); the figures are the best of three calls after a warm-up, and the ratios
compare runs of the same request."""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))

ELEMENTS = 1_000_000
BANDS = 50


def measure():
    import _trace_embree as te
    from physiology_requests import physiology_request

    scene = te.EmbreeSceneManager()
    for energy in (False, True):
        request = physiology_request(n=ELEMENTS, bands=BANDS, energy=energy, seed=5)
        te.solve_physiology_cpu(scene, request)
        best = float("inf")
        for _ in range(3):
            t0 = time.perf_counter()
            te.solve_physiology_cpu(scene, request)
            best = min(best, time.perf_counter() - t0)
        print(f"{int(energy)} {ELEMENTS / best:.6g}")


def run(threads):
    env = dict(os.environ)
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    else:
        env.pop("OMP_NUM_THREADS", None)
    out = subprocess.run([sys.executable, __file__, "--measure"], env=env, check=True, capture_output=True,
                         text=True).stdout
    rates = dict(line.split() for line in out.splitlines())
    return float(rates["0"]), float(rates["1"])


def main():
    if "--measure" in sys.argv:
        measure()
        return
    one = run(1)
    all_cores = run(None)
    print(f"solve_physiology_cpu, {ELEMENTS} elements x {BANDS} bands (elements per second)")
    for label, (plain, energy) in (("1 thread", one), (f"all cores ({os.cpu_count()})", all_cores)):
        print(f"  {label:18s} leaf model only: {plain:11.4g}   with energy balance: {energy:11.4g}   "
              f"energy balance costs x{plain / energy:5.2f}")
    print(f"  all cores over 1 thread: leaf model only x{all_cores[0] / one[0]:5.2f}, "
          f"with energy balance x{all_cores[1] / one[1]:5.2f}")


if __name__ == "__main__":
    main()
