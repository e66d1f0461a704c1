"""Elements per second of the plant unit's processes on one thread and on all cores: solve_physiology_cpu for 10^6
leaf elements of 50 PAR bands without and with the leaf energy balance, and extract_absorbed_par_cpu and
execute_photosynthesis_process_static_cpu for 10^6 elements of four bands (SCOPE-type and Jmax leaves in turn).
Each thread count runs in its own interpreter (the OpenMP team size is read at start-up); the figures are the
best of three calls after a warm-up, and the ratios compare runs of the same request."""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper

ELEMENTS = 1_000_000
BANDS = 50
PROCESSES = ["solve_physiology_cpu", "solve_physiology_cpu with energy balance", "extract_absorbed_par_cpu",
             "execute_photosynthesis_process_static_cpu"]


def measure():
    import _trace_embree as te
    from absorbed_spectra_requests import par_request, static_request
    from physiology_requests import physiology_request

    scene = te.EmbreeSceneManager()
    runs = [
        (te.solve_physiology_cpu, physiology_request(n=ELEMENTS, bands=BANDS, seed=5)),
        (te.solve_physiology_cpu, physiology_request(n=ELEMENTS, bands=BANDS, energy=True, seed=5)),
        (te.extract_absorbed_par_cpu, par_request(n=ELEMENTS, seed=5)),
        (te.execute_photosynthesis_process_static_cpu, static_request(n=ELEMENTS, seed=5)),
    ]
    for index, (function, request) in enumerate(runs):
        function(scene, request)
        best = float("inf")
        for _ in range(3):
            t0 = time.perf_counter()
            function(scene, request)
            best = min(best, time.perf_counter() - t0)
        print(f"{index} {ELEMENTS / best:.6g}")


def run(threads):
    env = dict(os.environ)
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    else:
        env.pop("OMP_NUM_THREADS", None)
    out = subprocess.run([sys.executable, __file__, "--measure"], env=env, check=True, capture_output=True,
                         text=True).stdout
    rates = dict(line.split() for line in out.splitlines())
    return [float(rates[str(i)]) for i in range(len(PROCESSES))]


def main():
    if "--measure" in sys.argv:
        measure()
        return
    one = run(1)
    all_cores = run(None)
    print(f"plant unit processes, {ELEMENTS} elements (elements per second)")
    print(f"  {'':42s} {'1 thread':>11s} {f'all cores ({os.cpu_count()})':>15s} {'ratio':>7s}")
    for name, a, b in zip(PROCESSES, one, all_cores):
        print(f"  {name:42s} {a:11.4g} {b:15.4g} {b / a:7.2f}")
    print(f"  the energy balance costs x{one[0] / one[1]:5.2f} on one thread")


if __name__ == "__main__":
    main()
