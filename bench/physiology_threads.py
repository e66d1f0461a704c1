"""solve_physiology_cpu (10^6 leaf elements, 50 PAR bands, no energy balance) on 1 and on N threads beside a
NumPy form of the same leaf model (vectorised, one thread, the same value checks), as ratios.

The thread count is set the way the module takes it: OMP_NUM_THREADS in a child interpreter, whose CPUs are
also restricted to N with os.sched_setaffinity. Children of 1 and N threads run in turn, three rounds; each
child times the module and the NumPy form alternately (bench_timing's best of three) and the figures kept are
each one's best over the rounds. Usage: physiology_threads.py [N] (default: every CPU this process may use)."""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper

ELEMENTS = 1_000_000
BANDS = 50
ROUNDS = 3


def numpy_checks(request):
    import numpy as np
    apar = request["apar"]
    if not (np.all(apar >= 0) and np.all(apar <= np.finfo(np.float32).max)):
        raise ValueError("apar")
    keys = ["temperature", "co2", "relative_humidity", "vpd", "pressure", "wind", "vcmax25", "jmax25", "rd25",
            "ball_berry_slope", "ball_berry_intercept", "quantum_yield"]
    if not all(np.isfinite(request[k]).all() for k in keys):
        raise ValueError("non-finite")
    r = request
    physical = ((r["temperature"] > 0) & (r["co2"] > 0) & (r["pressure"] > 0) & (r["vpd"] >= 0) & (r["wind"] >= 0)
                & (r["vcmax25"] >= 0) & (r["jmax25"] >= 0) & (r["rd25"] >= 0) & (r["ball_berry_slope"] >= 0)
                & (r["ball_berry_intercept"] >= 0) & (r["relative_humidity"] >= 0) & (r["relative_humidity"] <= 1)
                & (r["quantum_yield"] >= 0) & (r["quantum_yield"] <= 1))
    if not physical.all():
        raise ValueError("domain")


def numpy_leaf_model(request):
    """The Jmax leaf model with its Ball-Berry fixed point, in float32, element-wise over arrays; each element
    stops at its own convergence as the module's loop does."""
    import numpy as np
    f = np.float32
    numpy_checks(request)
    apar = request["apar"].sum(axis=1, dtype=f)
    t = request["temperature"]

    def arrhenius(ea):
        return np.exp(f(ea) * (t - f(298.15)) / (f(2478.819) * t))

    deactivation = f(1) + np.exp((f(490) * t - f(150000)) / (f(8.314) * t))
    vcmax = request["vcmax25"] * arrhenius(65330) * f(1.2068106) / deactivation
    jmax = request["jmax25"] * arrhenius(43540) * f(1.2068106) / deactivation
    rd = request["rd25"] * arrhenius(46390)
    kc = f(404.9) * arrhenius(79430)
    ko = f(278.4) * arrhenius(36380)
    gamma_star = f(42.7) * arrhenius(37830)
    km = kc * (f(1) + f(209) / ko)
    ca, rh = request["co2"], request["relative_humidity"]
    m, b0 = request["ball_berry_slope"], request["ball_berry_intercept"]
    i2 = f(0.3) * apar
    s = i2 + jmax
    j4 = f(0.25) * (s - np.sqrt(np.maximum(s * s - f(2.8) * i2 * jmax, f(0)))) / f(1.4)
    ci = f(0.7) * ca
    an = np.empty_like(ci)
    gs = np.empty_like(ci)
    active = np.arange(ci.size)
    tolerance = f(request["tolerance"])
    for _ in range(request["max_iterations"]):
        c, g = ci[active], gamma_star[active]
        ac = vcmax[active] * (c - g) / (km[active] + c + f(1e-12))
        aj = j4[active] * (c - g) / (f(2) * g + c + f(1e-12))
        a = np.minimum(ac, aj) - rd[active]
        a_plus = np.maximum(a, f(0))
        cak, b = ca[active], b0[active]
        g_s = np.maximum(m[active] * a_plus * rh[active] / (cak + f(1e-12)) + b, b)
        c_next = np.minimum(cak, np.maximum(cak - f(1.6) * a_plus / (g_s + f(1e-12)), f(10)))
        an[active], gs[active] = a, g_s
        done = tolerance > np.abs(c_next - c)
        ci[active] = c_next
        active = active[~done]
        if active.size == 0:
            break
    return an, gs, ci


def measure():
    import numpy as np
    import _trace_embree as te
    from bench_timing import best_seconds
    from physiology_requests import physiology_request

    scene = te.EmbreeSceneManager()
    request = physiology_request(n=ELEMENTS, bands=BANDS, seed=5)
    module = best_seconds(lambda: te.solve_physiology_cpu(scene, request))
    numpy_form = best_seconds(lambda: numpy_leaf_model(dict(request)))
    module = min(module, best_seconds(lambda: te.solve_physiology_cpu(scene, request)))
    an = te.solve_physiology_cpu(scene, request)["payload"]["an"]
    difference = float(np.max(np.abs(an - numpy_leaf_model(dict(request))[0])))
    print(json.dumps({"module": module, "numpy": numpy_form, "an_difference": difference}))


def child(threads):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), OPENBLAS_NUM_THREADS="1")
    cpus = sorted(os.sched_getaffinity(0))[:threads]
    out = subprocess.run([sys.executable, __file__, "--measure"], env=env, check=True, capture_output=True, text=True,
                         preexec_fn=lambda: os.sched_setaffinity(0, cpus)).stdout
    return json.loads(out.splitlines()[-1])


def main():
    if "--measure" in sys.argv:
        measure()
        return
    many = int(sys.argv[1]) if len(sys.argv) > 1 else len(os.sched_getaffinity(0))
    best = {}
    for _ in range(ROUNDS):
        for threads in (1, many):
            r = child(threads)
            b = best.setdefault(threads, r)
            for key in ("module", "numpy"):
                b[key] = min(b[key], r[key])
    one, all_ = best[1], best[many]
    print(f"solve_physiology_cpu, {ELEMENTS} elements x {BANDS} bands (elements per second, best of {ROUNDS} rounds)")
    print(f"  {'threads':>8s} {'module':>12s} {'NumPy form':>12s} {'module/NumPy':>13s}")
    for threads, b in ((1, one), (many, all_)):
        print(f"  {threads:8d} {ELEMENTS / b['module']:12.4g} {ELEMENTS / b['numpy']:12.4g} "
              f"{b['numpy'] / b['module']:13.2f}")
    print(f"  module {many} threads / 1 thread: {one['module'] / all_['module']:.2f}")
    print(f"  largest |an| difference module - NumPy form: {max(one['an_difference'], all_['an_difference']):.3g}")


if __name__ == "__main__":
    main()
