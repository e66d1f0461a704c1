"""Build and refit times of a large instanced scene (1,000 instances of a 10,000-triangle mesh)."""

import time

import numpy as np

import _trace_embree as te


def grid_mesh(n):
    ys, xs = np.mgrid[0 : n + 1, 0 : n + 1]
    v = np.stack([xs.ravel(), ys.ravel(), 0.1 * np.sin(xs.ravel())], axis=1).astype(np.float32) / n
    q = (np.arange(n)[None, :] + (n + 1) * np.arange(n)[:, None]).ravel()
    t = np.concatenate([np.stack([q, q + 1, q + n + 2], 1), np.stack([q, q + n + 2, q + n + 1], 1)])
    return v, t.astype(np.int32)


def best_of(fn, repeats=5):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times), float(np.median(times))


def main():
    v, t = grid_mesh(71)  # 10,082 triangles
    scene = te.EmbreeSceneManager()
    m = scene.add_mesh(v, np.zeros((0, 3), np.float32), t)
    xforms = np.zeros((1000, 12), np.float32)
    xforms[:, [0, 5, 10]] = 1
    xforms[:, 3] = np.arange(1000) % 40
    xforms[:, 7] = np.arange(1000) // 40
    scene.add_instances_xform(m, xforms)
    print(f"scene: {scene.num_instances()} instances, {scene.n_primitives()} primitives")
    for name, fn in (("build", scene.build), ("refit_ias", scene.refit_ias)):
        lo, med = best_of(fn)
        print(f"{name:10s} min {lo * 1e3:8.2f} ms   median {med * 1e3:8.2f} ms")


if __name__ == "__main__":
    main()
