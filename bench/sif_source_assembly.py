"""Time and peak memory of assemble_sif_source_cpu for 10^6 samples of 20 bands gathered in 1 and in 64
instances (cell stride 4096, a 16^3 grid, 4 x 8 orientation bins; a quarter of the samples lie outside the
boxes), on one thread and on all cores. Each run is its own interpreter (the OpenMP team size is read at
start-up); times are the best of three calls after a warm-up. Peak memory is the rise of the resident set
during one call (the kernel's high-water mark reset before it), beside the size of the seven returned
arrays, which the call holds twice at its end (native result and NumPy copy). The ratios compare runs of the
same request."""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper

SAMPLES = 1_000_000
BANDS = 20
CELL_STRIDE = 4096
THETA_BINS, PHI_BINS = 4, 8
GRID = (16, 16, 16)


def request(instances):
    from sif_requests import random_assembly_request

    r = random_assembly_request(samples=SAMPLES, instances=instances, bands=BANDS, grid=GRID,
                                cell_stride=CELL_STRIDE, theta_bins=THETA_BINS, phi_bins=PHI_BINS, seed=1)
    # Grouped by instance, as a sampler that visits one owner after another emits them.
    r["instance_ids"].sort()
    return r


def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(field + " not in /proc/self/status")


def measure(instances):
    import gc

    import _trace_embree as te

    scene = te.EmbreeSceneManager()
    r = request(instances)
    te.assemble_sif_source_cpu(scene, r)
    gc.collect()
    before = status_kib("VmRSS")
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")  # resets the high-water mark
    answer = te.assemble_sif_source_cpu(scene, r)
    peak = status_kib("VmHWM") - before
    returned = sum(a.nbytes for a in answer["payload"].values())
    del answer
    best = float("inf")
    for _ in range(3):
        t0 = time.perf_counter()
        te.assemble_sif_source_cpu(scene, r)
        best = min(best, time.perf_counter() - t0)
    print(best, peak / 1024.0, returned / 2.0**20)


def run(instances, threads):
    env = dict(os.environ)
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    else:
        env.pop("OMP_NUM_THREADS", None)
    out = subprocess.run([sys.executable, __file__, "--measure", str(instances)], env=env, check=True,
                         capture_output=True, text=True).stdout
    return [float(x) for x in out.split()]


def main():
    if "--measure" in sys.argv:
        measure(int(sys.argv[-1]))
        return
    print(f"assemble_sif_source_cpu, {SAMPLES} samples x {BANDS} bands, cell stride {CELL_STRIDE}, "
          f"{THETA_BINS} x {PHI_BINS} bins")
    for instances in (1, 64):
        one = run(instances, 1)
        all_cores = run(instances, None)
        print(f"  {instances:2d} instance(s), returned arrays {one[2]:8.1f} MiB")
        for label, (seconds, peak, _) in (("1 thread", one), (f"all cores ({os.cpu_count()})", all_cores)):
            print(f"    {label:16s} {seconds:8.3f} s   peak memory of the call {peak:8.1f} MiB")
        print(f"    all cores over 1 thread: x{one[0] / all_cores[0]:5.2f}")


if __name__ == "__main__":
    main()
