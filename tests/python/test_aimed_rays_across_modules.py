"""Rays the caller aims (trace_closest) at the corners and edges that a ground's triangles share meet the ground, at
every size and height: no ray slips between two triangles. On every module that traces given rays."""

import math

import pytest
from module_tables import SIMULATION_PRELUDES, table_rows

# A ground of n x n cells, each cut along the same diagonal (six triangles share an inner corner), scaled by s and
# lifted by `lift`; rays from 10 s away aimed at every inner corner and the middle of every inner edge, from above and below, at
# zenith angles up to 80 degrees and along the diagonal too. Prints, per scale and lift, the rays that missed and the
# largest error of the distance.
TABLE = """
import json, math
import numpy as np

n = 4
def ground(s, lift):
    i, j = np.meshgrid(np.arange(n + 1), np.arange(n + 1), indexing="ij")
    vertices = np.column_stack([i.ravel() * s, j.ravel() * s, np.full(i.size, lift)]).astype(np.float32)
    at = lambda a, b: a * (n + 1) + b
    triangles = [t for a in range(n) for b in range(n)
                 for t in ([at(a, b), at(a + 1, b), at(a + 1, b + 1)], [at(a, b), at(a + 1, b + 1), at(a, b + 1)])]
    return vertices, np.int32(triangles)

def targets(vertices, triangles, s):
    # The inner ones only: a ray at the ground's rim may pass it.
    edges = {tuple(sorted((int(t[k]), int(t[(k + 1) % 3])))) for t in triangles for k in range(3)}
    points = np.concatenate([vertices.astype(np.float64),
                             np.array([(vertices[a].astype(np.float64) + vertices[b]) / 2 for a, b in edges])])
    inner = np.all((points[:, :2] > 0.25 * s) & (points[:, :2] < (n - 0.25) * s), axis=1)
    return points[inner]

def directions():
    out = []
    for zenith in (0, 30, 60):
        for azimuth in (0, 45, 90, 200):
            z, a = math.radians(zenith), math.radians(azimuth)
            u = [math.sin(z) * math.cos(a), math.sin(z) * math.sin(a), math.cos(z)]
            out += [[-u[0], -u[1], -u[2]], [-u[0], -u[1], u[2]]]  # down onto the ground, and up from below it
    return np.array(out)

rows = {}
for s in (1e-3, 1.0, 2e4):
    for lift in (0.0, 100.0, 1e4):
        scene = new_scene()
        vertices, triangles = ground(s, lift)
        scene.add_instance(scene.add_mesh(vertices, np.zeros((0, 3), np.float32), triangles, 0), 0, 0, 0)
        scene.build()
        aims, d = targets(vertices, triangles, s), directions()
        at = np.repeat(aims, len(d), axis=0)
        d = np.tile(d, (len(aims), 1))
        # From starts that floats hold, so that each ray passes its aim: a start 10 mm above 10 km is a float
        # half a millimetre off.
        starts = (at - 10 * s * d).astype(np.float32).astype(np.float64)
        reach = np.linalg.norm(at - starts, axis=1)
        got = scene.trace_closest(starts, (at - starts) / reach[:, None], 0.0, 1e30)
        missed = int(np.count_nonzero(~np.asarray(got["hit"])))
        off = np.abs(np.asarray(got["t"], np.float64) - reach)[np.asarray(got["hit"])]
        rows[f"{s:g} m, lift {lift:g} m"] = [missed, len(d), float(off.max()) / max(s, lift)]
print(json.dumps({"device": context.device_name() if "context" in globals() else "", "rows": rows}))
print("ok")
"""

MODULES = ("embree", "vulkan")

# Rows that still fail, by module and device, and why: a row that passes there fails the test until it leaves this
# list.
LAVAPIPE = ("the CPU Vulkan device's ray-triangle test is not watertight at any size or height: starts moved by a "
            "millionth of s make 1 to 2 % of these rays miss in every row; rounded to the floats 100 m up, the starts "
            "of the lifted millimetre rows are so moved")
KNOWN_FAULTS = {("vulkan", "llvmpipe"): {"0.001 m, lift 100 m": LAVAPIPE, "0.001 m, lift 10000 m": LAVAPIPE}}


@pytest.mark.parametrize("module", MODULES)
def test_aimed_rays_meet_shared_corners_and_edges_at_every_scale(module):
    table = table_rows(module, SIMULATION_PRELUDES[module] + TABLE)
    rows = table["rows"]
    assert len(rows) == 9
    known = next((faults for (name, device), faults in KNOWN_FAULTS.items()
                  if name == module and device in table["device"].lower()), {})
    wrong = {}
    for name, (missed, count, error) in rows.items():
        # The ray's start and the corner are floats of magnitude max(s, lift): their distance within a few units in
        # their last place.
        if (missed == 0 and error <= 1e-5) == (name in known):
            wrong[name] = (missed, count, error, known.get(name, "expected to pass"))
    assert not wrong, (module, wrong)
