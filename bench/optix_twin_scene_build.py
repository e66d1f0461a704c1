"""Build and refit times of the OptiX module's test twin (host logic on an emulated device, over the project's
OptiX test library) beside `_trace_embree`'s on one scene: 1,000 instances of a 10,000-triangle mesh with the
per-primitive tables on. Needs the twin and the test library built; run from the build's Python environment."""

import numpy as np

from bench_timing import best_seconds
from optix_twin_loader import import_twin



def grid_mesh(n):
    ys, xs = np.mgrid[0 : n + 1, 0 : n + 1]
    v = np.stack([xs.ravel(), ys.ravel(), 0.1 * np.sin(xs.ravel())], axis=1).astype(np.float32) / n
    q = (np.arange(n)[None, :] + (n + 1) * np.arange(n)[:, None]).ravel()
    t = np.concatenate([np.stack([q, q + 1, q + n + 2], 1), np.stack([q, q + n + 2, q + n + 1], 1)])
    return v, t.astype(np.int32)


def fill(scene):
    v, t = grid_mesh(71)  # 10,082 triangles
    m = scene.add_mesh(v, np.zeros((0, 3), np.float32), t)
    xforms = np.zeros((1000, 12), np.float32)
    xforms[:, [0, 5, 10]] = 1
    xforms[:, 3] = np.arange(1000) % 40
    xforms[:, 7] = np.arange(1000) // 40
    scene.add_instances_xform(m, xforms)


def main():
    to = import_twin()
    import _trace_embree as te

    cpu = te.EmbreeSceneManager()
    fill(cpu)
    context = to.OptiXContext()
    twin = to.SceneManager(context)
    twin.set_populate_primitive_soa(True)
    fill(twin)
    print(f"scene: {cpu.num_instances()} instances, {cpu.n_primitives()} primitives")
    for name in ("build", "refit_ias"):
        t_cpu = best_seconds(getattr(cpu, name))
        t_twin = best_seconds(getattr(twin, name))
        print(f"{name:10s} embree {t_cpu * 1e3:9.2f} ms   twin {t_twin * 1e3:9.2f} ms   twin/embree {t_twin / t_cpu:6.2f}")


if __name__ == "__main__":
    main()
