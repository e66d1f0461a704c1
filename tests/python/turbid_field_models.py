"""Turbid field scenes and a brute-force model of a field, written from the rules of quantisation, Morton
prefixes, orientation bins and leaf caps: the tests compare the module's fields and lookups with it."""

import math

import numpy as np

from turbid_domain_fixtures import config
from turbid_meshes import component, cube, domain
from turbid_state_requests import FIELDS

ROOT_PARENT = 2**32 - 1
CHANNELS = {"source": "apar", "direct": "temperature", "diffuse": "an"}
BIG_BUDGET = 1 << 30


def boxes_domain(*corners, key=5):
    """A domain of one unit-cube owner per corner, each with its own boundary."""
    vertices, triangles, components = [], [], []
    for j, lo in enumerate(corners):
        v, t = cube(0.0, 1.0)
        v = v + np.asarray(lo, np.float32)
        triangles.append(t + 8 * j)
        vertices.append(v)
        components.append(component(j + 1, bounds_min=tuple(lo), bounds_max=tuple(np.add(lo, 1.0)),
                                    leaf_area_density=1.0 + j))
    return domain((np.vstack(vertices), np.vstack(triangles).astype(np.uint32)), *components, domain_key=key,
                  component_vertex_offsets=np.arange(0, 8 * len(corners) + 1, 8, dtype=np.uint64),
                  component_triangle_offsets=np.arange(0, 12 * len(corners) + 1, 12, dtype=np.uint64))


def random_state(n, seed):
    """p_sun in [0, 1] and both branches of every field drawn at random."""
    rng = np.random.default_rng(seed)

    def side():
        values = {key: rng.uniform(-5, 5, n).astype(np.float32) for key in FIELDS}
        values["converged"] = np.ones(n, np.uint8)
        return values
    return {"p_sun": rng.uniform(0, 1, n).astype(np.float32), "sunlit": side(), "shaded": side()}


class FieldScene:
    """A scene with one batch-built domain (scene relations synthesized from it) and a random state."""

    def __init__(self, te, description, budget=64, per_cell=4, seed=3):
        self.te = te
        self.scene = te.EmbreeSceneManager()
        handle = te._build_turbid_domains_embree(
            self.scene, [{"request": description, "config": config(budget=budget, per_cell=per_cell, seed=seed)}])[0]
        self.domain_id = handle["domain_id"]
        self.samples = te._debug_turbid_domain_samples_embree(self.scene, self.domain_id)
        self.relations = te._debug_turbid_scene_relations_embree(self.scene)
        self.cap = per_cell
        self.state_values = random_state(len(self.samples["sample_id"]), seed)
        self.state = te._build_turbid_state_embree(self.scene, self.domain_id, self.state_values)

    def build(self, budget=BIG_BUDGET, channels=CHANNELS, state=None):
        return self.te._build_turbid_field_embree(self.scene, state or self.state, dict(channels), budget)

    def owner_bounds(self):
        """Per owner, the union of its parts' bounds."""
        bounds = []
        for o in range(len(self.samples["owner_offsets"]) - 1):
            first = self.samples["owner_offsets"][o]
            key = tuple(int(self.samples[k][first]) for k in ("instance_id", "model_id", "medium_id"))
            owner = next(r for r in self.relations["owners"]
                         if (r["instance_id"], r["model_id"], r["medium_id"]) == key)
            parts = [p for p in self.relations["parts"] if p["owner_id"] == owner["owner_id"]]
            bounds.append((np.min([p["bounds_min"] for p in parts], axis=0).astype(np.float32),
                           np.max([p["bounds_max"] for p in parts], axis=0).astype(np.float32)))
        return bounds

    def mixture(self, channel):
        """p s + (1 - p) h of a state field per sample, in float64 from float32 values."""
        s = self.state_values
        p = s["p_sun"].astype(np.float64)
        return p * s["sunlit"][channel].astype(np.float64) + (1 - p) * s["shaded"][channel].astype(np.float64)

    def model(self):
        return FieldModel(self.samples, self.owner_bounds(), self.cap)


def quantise(p, lo, hi):
    extent = np.float32(hi) - np.float32(lo)
    if not extent > 0:
        return 0
    t = float(np.float32(p) - np.float32(lo)) / float(extent)
    if t >= 0.9999999999999999:
        return 1023
    return int(t * 1024) if t > 0 else 0


def morton_prefix(q, depth):
    code = 0
    for level in range(1, depth + 1):
        bit = 10 - level
        code = code * 8 + ((q[0] >> bit) & 1) + 2 * ((q[1] >> bit) & 1) + 4 * ((q[2] >> bit) & 1)
    return code


def orientation_bin(n):
    x, y, z = (float(v) for v in n)
    if z < 0:
        x, y, z = -x, -y, -z
    x, y, z = x + 0.0, y + 0.0, z + 0.0  # one orientation, one bin: no -0 after the flip
    c = min(max(z / math.sqrt(x * x + y * y + z * z), 0.0), 1.0)
    phi = math.atan2(y, x)
    if phi < 0:
        phi += 2 * math.pi
    return min(int(math.acos(c) / (math.pi / 2) * 4), 3) * 8 + min(int(phi / (2 * math.pi) * 8), 7)


class FieldModel:
    """The cells of every owner's tree as sets of samples: a cell of depth d exists when it is a root or
    its parent holds more samples than the leaf cap and it holds one."""

    def __init__(self, samples, bounds, cap):
        self.samples, self.bounds, self.cap = samples, bounds, cap
        self.offsets = [int(v) for v in samples["owner_offsets"]]
        self.bins = [orientation_bin(n) for n in samples["normal"]]

    def coordinates(self, owner, point):
        lo, hi = self.bounds[owner]
        return [quantise(point[a], lo[a], hi[a]) for a in range(3)]

    def members(self, owner, depth, code):
        """The owner's samples in the cell (depth, code)."""
        return [i for i in range(self.offsets[owner], self.offsets[owner + 1])
                if morton_prefix(self.coordinates(owner, self.samples["position"][i]), depth) == code]

    def exists(self, owner, depth, code):
        if depth == 0:
            return True
        return (len(self.members(owner, depth - 1, code >> 3)) > self.cap and
                len(self.members(owner, depth, code)) > 0)

    def cells(self, owner):
        """(depth, code, sample count) of every cell, in pre-order with octants ascending."""
        out = []

        def visit(depth, code):
            members = self.members(owner, depth, code)
            out.append((depth, code, len(members)))
            if len(members) > self.cap:
                for k in range(8):
                    if self.exists(owner, depth + 1, code * 8 + k):
                        visit(depth + 1, code * 8 + k)
        visit(0, 0)
        return out

    def lookup(self, owner, point, normal, values):
        """(value, matched depth, fallback depth) of a query; values are the channel mixture per sample.
        None for the value when no ancestor holds leaf area in the query's bin."""
        q = self.coordinates(owner, point)
        matched = 0
        while matched < 10 and self.exists(owner, matched + 1, morton_prefix(q, matched + 1)):
            matched += 1
        b = orientation_bin(normal)
        for depth in range(matched, -1, -1):
            members = [i for i in self.members(owner, depth, morton_prefix(q, depth)) if self.bins[i] == b]
            weight = sum(float(self.samples["weight"][i]) for i in members)
            if weight > 0:
                total = sum(float(self.samples["weight"][i]) * values[i] for i in members)
                return total / weight, matched, depth
        return None, matched, None
