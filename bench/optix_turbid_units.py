"""The turbid units of the OptiX module's test twin (host logic and kernels on an emulated device) beside
`_trace_embree`'s, through the same unit functions:
- a batch of 10 sphere domains of 4096 samples each, sampling, relations and commit included (a new seed per call,
  so every call samples);
- a field of 16 owners x 16384 samples, assembled and committed (the channels alternate, so every call builds).
Times are the best of three calls after a warm-up, printed with the twin/embree ratio. Needs the twin and the
OptiX test library built."""

import itertools
import os
import sys

import numpy as np

from bench_timing import best_seconds
from optix_twin_loader import import_twin

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # host stand-in, requirements helper
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python", "optix"))

DOMAINS, DOMAIN_SAMPLES = 10, 4096
OWNERS, OWNER_SAMPLES = 16, 16384
CHANNELS = [{"source": "apar", "direct": "temperature", "diffuse": "an"},
            {"source": "temperature", "direct": "apar", "diffuse": "gs"}]


def main():
    to = import_twin()
    import _trace_embree as te

    from optix_turbid_twin import CpuShaped, sampling_kernel_file
    from turbid_domain_fixtures import config
    from turbid_field_models import BIG_BUDGET, random_state
    from turbid_meshes import component, cube, domain, icosphere

    def spheres(seed):
        items = []
        for k in range(DOMAINS):
            v, t = icosphere(2)
            centre = np.float32([4 * k, 0, 0])
            owner = component(k + 1, bounds_min=centre - 1, bounds_max=centre + 1)
            items.append({"request": domain((v + centre, t), owner, domain_key=k + 1),
                          "config": config(budget=DOMAIN_SAMPLES, seed=seed)})
        return items

    def row_of_cubes():
        vertices, triangles, owners = [], [], []
        for j in range(OWNERS):
            v, t = cube(2.0 * j, 2.0 * j + 1)
            vertices.append(v)
            triangles.append(t + 8 * j)
            owners.append(component(j + 1, bounds_min=(2 * j,) * 3, bounds_max=(2 * j + 1,) * 3))
        offsets = np.arange(OWNERS + 1, dtype=np.uint64)
        return domain((np.vstack(vertices), np.vstack(triangles)), *owners, domain_key=99,
                      component_vertex_offsets=offsets * 8, component_triangle_offsets=offsets * 12)

    modules = {"embree": te, "twin": CpuShaped(to, to.OptiXContext(), sampling_kernel_file())}
    times = {}
    for name, m in modules.items():
        scene = m.EmbreeSceneManager()
        seeds = itertools.count(1)
        batch = best_seconds(lambda: m._build_turbid_domains_embree(scene, spheres(next(seeds))))
        fields = m.EmbreeSceneManager()
        [handle] = m._build_turbid_domains_embree(fields, [{"request": row_of_cubes(),
                                                            "config": config(budget=OWNER_SAMPLES, per_cell=64)}])
        state = m._build_turbid_state_embree(fields, handle["domain_id"], random_state(handle["sample_count"], 1))
        channels = itertools.cycle(CHANNELS)
        field = best_seconds(lambda: m._build_turbid_field_embree(fields, state, dict(next(channels)), BIG_BUDGET))
        times[name] = (batch, field)
    for k, label in enumerate((f"batch of {DOMAINS} x {DOMAIN_SAMPLES}", f"field of {OWNERS} x {OWNER_SAMPLES}")):
        cpu, twin = times["embree"][k], times["twin"][k]
        print(f"{label:22s} embree {cpu * 1e3:9.2f} ms   twin {twin * 1e3:9.2f} ms   twin/embree {twin / cpu:6.2f}")


if __name__ == "__main__":
    main()
