"""Turbid field lookups from Python: values and depths against a brute-force model of the field, owner
selectors, and the refusals in the order the lookup checks them."""

import math

import numpy as np
import pytest

from turbid_field_models import CHANNELS, FieldScene, boxes_domain
from turbid_meshes import component, cube, domain

STALE_FIELD = "Stale TurbidField token belongs to another scene/domain/state. No fallback was performed."
AMBIGUOUS = "Turbid field lookup is ambiguous without a stable owner/medium selector"


@pytest.fixture(scope="module")
def boxes(te):
    """Two unit boxes, 24 samples each: deep enough trees, and bins that no sample fills."""
    fs = FieldScene(te, boxes_domain((0, 0, 0), (2, 0, 0)), budget=24, per_cell=2, seed=4)
    fs.token = fs.build()
    return fs


def bin_centre(b):
    theta, phi = ((b >> 3) + 0.5) * (math.pi / 2) / 4, ((b & 7) + 0.5) * 2 * math.pi / 8
    return [math.sin(theta) * math.cos(phi), math.sin(theta) * math.sin(phi), math.cos(theta)]


def lookup(fs, positions, normals, kind="source", token=None, **selectors):
    return fs.te._lookup_turbid_field_embree(fs.scene, token or fs.token, np.asarray(positions, np.float32),
                                            np.asarray(normals, np.float32), kind, **selectors)


def selectors_for(fs, owners):
    """Selector arrays naming each query's owner by its relation owner, without alias."""
    keyed = {(r["instance_id"], r["model_id"], r["medium_id"]): r for r in fs.relations["owners"]}
    ids, media = [], []
    for o in owners:
        first = int(fs.samples["owner_offsets"][o])
        r = keyed[tuple(int(fs.samples[k][first]) for k in ("instance_id", "model_id", "medium_id"))]
        ids.append(r["owner_id"])
        media.append(r["medium_id"])
    return {"owner_ids": np.array(ids, np.uint64), "medium_ids": np.array(media, np.uint64),
            "resolved_alias_medium_ids": np.full(len(owners), -1, np.int64)}


def answered_queries(fs, model, count, seed):
    """Random queries in the owners whose bins some ancestor fills, with the model's answers per kind."""
    rng = np.random.default_rng(seed)
    bounds = fs.owner_bounds()
    mixtures = {kind: fs.mixture(channel) for kind, channel in CHANNELS.items()}
    queries = []
    while len(queries) < count:
        o = int(rng.integers(len(bounds)))
        lo, hi = bounds[o]
        point = (lo + (hi - lo) * rng.uniform(0, 1, 3) ** 2).astype(np.float32)
        normal = rng.normal(size=3).astype(np.float32)
        answers = {kind: model.lookup(o, point, normal, values) for kind, values in mixtures.items()}
        if answers["source"][0] is not None:
            queries.append((o, point, normal, answers))
    return queries


def test_values_and_depths_follow_the_model(boxes):
    model = boxes.model()
    queries = answered_queries(boxes, model, 40, seed=1)
    positions, normals = [q[1] for q in queries], [q[2] for q in queries]
    for kind in CHANNELS:
        expected = [q[3][kind] for q in queries]
        for selectors in ({}, selectors_for(boxes, [q[0] for q in queries])):
            r = lookup(boxes, positions, normals, kind, **selectors)
            np.testing.assert_allclose(r["values"], [e[0] for e in expected], rtol=1e-6, atol=1e-6)
            assert r["matched_depth"].tolist() == [e[1] for e in expected]
            assert r["fallback_depth"].tolist() == [e[2] for e in expected]
    assert any(e[2] < e[1] for e in (q[3]["source"] for q in queries))  # some answers come from ancestors
    assert max(q[3]["source"][1] for q in queries) >= 2


def test_an_empty_leaf_bin_is_answered_by_its_parent(boxes):
    model = boxes.model()
    bounds = boxes.owner_bounds()
    for depth, code, count in model.cells(0):
        if depth == 0 or count > model.cap:
            continue
        for b in range(32):
            leaf = [i for i in model.members(0, depth, code) if model.bins[i] == b]
            parent = [i for i in model.members(0, depth - 1, code >> 3) if model.bins[i] == b]
            if leaf or not parent:
                continue
            index = [0, 0, 0]
            for level in range(depth):
                octant = (code >> (3 * (depth - 1 - level))) & 7
                index = [2 * index[a] + ((octant >> a) & 1) for a in range(3)]
            lo, hi = bounds[0]
            centre = lo + (hi - lo) * (np.array(index) + 0.5) / 2**depth
            r = lookup(boxes, [centre], [bin_centre(b)], "diffuse")
            assert r["matched_depth"].tolist() == [depth]
            assert r["fallback_depth"].tolist() == [depth - 1]
            members = [i for i in parent]
            w = boxes.samples["weight"][members].astype(np.float64)
            assert r["values"][0] == pytest.approx(np.sum(w * boxes.mixture("an")[members]) / np.sum(w), rel=1e-6)
            return
    pytest.fail("the fixture has no leaf bin that only its parent fills")


def test_a_result_names_its_token_and_executor(boxes):
    queries = answered_queries(boxes, boxes.model(), 1, seed=2)
    r = lookup(boxes, [queries[0][1]], [queries[0][2]])
    assert list(r) == ["field_token", "values", "matched_depth", "fallback_depth", "backend", "workflow",
                       "executor", "native"]
    assert r["field_token"] is boxes.token
    assert [r[k] for k in list(r)[4:]] == ["embree", "turbid_field_lookup", "embree.cpp.turbid_field_lookup", True]
    assert (r["values"].dtype, r["matched_depth"].dtype, r["fallback_depth"].dtype) == (np.float32, np.uint32,
                                                                                        np.uint32)


def test_no_query_reads_nothing(boxes):
    stale = dict(boxes.token, field_id=0)
    r = lookup(boxes, np.zeros((0, 3)), np.zeros((0, 3)), "direct", token=stale)
    assert r["values"].size == r["matched_depth"].size == r["fallback_depth"].size == 0


def test_overlapping_owners_need_a_selector(te):
    fs = FieldScene(te, domain(cube(), component(1), component(2, medium_id=202), domain_key=8), budget=400,
                    per_cell=400)
    fs.token = fs.build()
    model = fs.model()
    normal = bin_centre(next(b for b in range(32) if b in model.bins[:400] and b in model.bins[400:]))
    with pytest.raises(ValueError, match=f"^{AMBIGUOUS}$"):
        lookup(fs, [[0.5, 0.5, 0.5]], [normal])
    for owner in (0, 1):
        r = lookup(fs, [[0.5, 0.5, 0.5]], [normal], **selectors_for(fs, [owner]))
        assert r["values"][0] == pytest.approx(model.lookup(owner, [0.5, 0.5, 0.5], normal, fs.mixture("apar"))[0],
                                               rel=1e-6)
    # Both vertical normals are one leaf orientation.
    assert 0 in model.bins[:400]
    up, down = (lookup(fs, [[0.5, 0.5, 0.5]], [n], **selectors_for(fs, [0])) for n in ([0, 0, 1], [0, 0, -1]))
    assert up["values"].tolist() == down["values"].tolist()


def empty_root_bin(fs):
    model = fs.model()
    return next(b for b in range(32) if b not in model.bins[:24])


INSIDE = [[0.5, 0.5, 0.5]]
UP = [[0.0, 0.0, 1.0]]


def refusal_cases():
    def sel(**changes):
        def call(fs):
            s = selectors_for(fs, [0])
            s.update(changes)
            return lookup(fs, INSIDE, UP, **s)
        return call

    return [
        ("normals [N, 2]", lambda fs: lookup(fs, INSIDE, [[0.0, 1.0]]),
         "Turbid field lookup positions/normals must be matching [N,3] arrays"),
        ("one normal for two points", lambda fs: lookup(fs, INSIDE * 2, UP),
         "Turbid field lookup positions/normals must be matching [N,3] arrays"),
        ("NaN position", lambda fs: lookup(fs, [[0.5, np.nan, 0.5]], UP),
         "Turbid field lookup position/normal must be finite"),
        ("infinite normal", lambda fs: lookup(fs, INSIDE, [[0.0, np.inf, 1.0]]),
         "Turbid field lookup position/normal must be finite"),
        ("zero normal", lambda fs: lookup(fs, INSIDE, [[0.0, -0.0, 0.0]]), "Turbid field lookup normal must be non-zero"),
        ("kind Direct", lambda fs: lookup(fs, INSIDE, UP, "Direct"), "unknown Turbid field source kind: Direct"),
        ("owner ids only", lambda fs: lookup(fs, INSIDE, UP, owner_ids=[1]),
         "Turbid field lookup selector requires owner, medium, and resolved alias arrays"),
        ("selectors of N + 1", sel(owner_ids=np.array([1, 2], np.uint64)),
         "Turbid field lookup selector arrays must match query count"),
        ("selectors of two dimensions", sel(medium_ids=np.ones((1, 1), np.uint64)),
         "Turbid field lookup selector arrays must match query count"),
        ("stale token", lambda fs: lookup(fs, INSIDE, UP, token=dict(fs.token, field_revision=9)), STALE_FIELD),
        ("alias equal to the medium", lambda fs: sel(resolved_alias_medium_ids=selectors_for(fs, [0])["medium_ids"])(fs),
         "Turbid field owner selection requires stable owner and medium IDs"),
        ("owner id 0", sel(owner_ids=np.zeros(1, np.uint64)),
         "Turbid field owner selection requires stable owner and medium IDs"),
        ("owner of another medium", sel(medium_ids=np.array([7], np.uint64)),
         "Turbid field owner selector does not belong to this domain"),
        ("an alias the owner lacks", sel(resolved_alias_medium_ids=np.array([77], np.uint64)),
         "Turbid field resolved alias does not belong to its owner"),
        ("a point outside the selected owner", lambda fs: lookup(fs, [[2.5, 0.5, 0.5]], UP, **selectors_for(fs, [0])),
         "Turbid field lookup lies outside the selected authoritative part union"),
        ("a point outside every owner", lambda fs: lookup(fs, [[1.5, 0.5, 0.5]], UP),
         "Turbid field lookup is outside every field owner"),
        ("no populated ancestor", lambda fs: lookup(fs, INSIDE, [bin_centre(empty_root_bin(fs))]),
         "Turbid field orientation has no populated ancestor"),
    ]


@pytest.mark.parametrize("call, message", [c[1:] for c in refusal_cases()], ids=[c[0] for c in refusal_cases()])
def test_lookups_refuse_in_order(boxes, call, message):
    with pytest.raises(ValueError) as caught:
        call(boxes)
    assert caught.value.args[0] == message


def test_a_query_on_a_boundary_vertex_is_inside(boxes):
    model = boxes.model()
    corner, normal = np.array([1.0, 1.0, 1.0], np.float32), boxes.samples["normal"][0]
    r = lookup(boxes, [corner], [normal])
    assert r["values"][0] == pytest.approx(model.lookup(0, corner, normal, boxes.mixture("apar"))[0], rel=1e-6)
