"""Single builds and extensions of turbid domains: what each request changes, and what it keeps."""

import numpy as np
import pytest

from child_process import assert_child_ok
from turbid_domain_fixtures import config, scene_state
from turbid_meshes import component, cube, domain, half_box

STALE = "Stale TurbidDomain handle belongs to another scene/domain. No fallback was performed."
HANDLE_KEYS = ["domain_key", "domain_id", "domain_revision", "geometry_revision", "transport_revision",
               "property_revision", "illumination_revision", "microclimate_revision", "sampling_revision",
               "requested_sample_budget", "resident_sample_budget", "owner_count", "sample_count", "build_count",
               "extension_count", "resident_revision", "backend", "workflow", "executor", "native", "residency"]
REVISIONS = ["domain_revision", "geometry_revision", "transport_revision", "property_revision",
             "illumination_revision", "microclimate_revision"]


def request(mesh=None, **changes):
    """One cube owner under key 77, every revision 5."""
    r = domain(mesh or cube(), component(1, property_ids=[1, 2, 3, 4]), domain_key=77, sampling_revision=5,
               **{name: 5 for name in REVISIONS})
    r.update(changes)
    return r


def build(te, scene, description, sampling):
    return te._build_turbid_domain_embree(scene, description, sampling)


def samples(te, scene, domain_id):
    return te._debug_turbid_domain_samples_embree(scene, domain_id)


def test_domain_identifiers_are_process_wide_and_used_up_by_failed_builds():
    assert_child_ok("""
        import _trace_embree as te
        from turbid_meshes import cube, component, domain
        from turbid_domain_fixtures import config
        revisions = dict(domain_revision=2, geometry_revision=3, transport_revision=4, property_revision=5,
                         illumination_revision=6, microclimate_revision=7, sampling_revision=9)
        first = te._build_turbid_domain_embree(te.EmbreeSceneManager(), domain(cube(), component(1), **revisions),
                                               config(budget=16))
        assert first["domain_id"] == 1
        assert [first[k] for k in revisions] == [2, 3, 4, 5, 6, 7, 9]
        counts = ["requested_sample_budget", "resident_sample_budget", "owner_count", "sample_count",
                  "build_count", "extension_count", "resident_revision"]
        assert [first[k] for k in counts] == [16, 16, 1, 16, 1, 0, 1]
        assert te._build_turbid_domain_embree(te.EmbreeSceneManager(), domain(cube(), component(1)),
                                              config())["domain_id"] == 2
        misplaced = domain(cube(), component(1, bounds_max=(2, 2, 2)))
        try:
            te._build_turbid_domain_embree(te.EmbreeSceneManager(), misplaced, config())
            raise AssertionError("sampling should have failed")
        except ValueError as e:
            assert str(e) == "Turbid component bounds do not match closed triangle boundary"
        assert te._build_turbid_domain_embree(te.EmbreeSceneManager(), domain(cube(), component(1)),
                                              config())["domain_id"] == 4
        print("ok")
    """)


def test_handle_dict_and_revisions_query(te):
    scene = te.EmbreeSceneManager()
    handle = te._build_turbid_domain_embree(scene=scene, request=request(), config=config())
    assert list(handle) == HANDLE_KEYS
    assert (handle["backend"], handle["workflow"], handle["executor"], handle["native"], handle["residency"]) == (
        "embree", "_turbid_domain_lifecycle", "embree.cpp.turbid_domain", True, "embree.cpp.host")
    assert handle["domain_key"] == 77
    assert te._turbid_domain_revisions_embree(scene, handle["domain_id"]) == handle
    with pytest.raises(ValueError, match="^" + STALE.replace(".", r"\.") + "$"):
        te._turbid_domain_revisions_embree(te.EmbreeSceneManager(), handle["domain_id"])


def moved_vertex():
    v, t = cube()
    v[7] = (1, 1, 1.5)
    return v, t


# (request changes, config changes, handle changes, whether the samples are drawn again)
OUTCOMES = {
    "same request": ({}, {}, {}, False),
    "property ids": ({"components": [component(1, property_ids=[9, 8, 7, 6])]}, {}, {"resident_revision": 2}, False),
    "quality alone": ({}, {"quality": "standard"}, {}, False),
    "orientation bins": ({}, {"theta": 5}, {"sampling_revision": 6}, False),
    "lower revisions": ({name: 1 for name in REVISIONS}, {}, {}, False),
    "higher revisions": ({name: 9 for name in REVISIONS}, {},
                         {"transport_revision": 9, "property_revision": 9, "illumination_revision": 9,
                          "microclimate_revision": 9}, False),
    "lower budget": ({}, {"budget": 8}, {"requested_sample_budget": 8}, False),
    "new seed": ({"geometry_revision": 8, "transport_revision": 2}, {"seed": 4},
                 {"domain_revision": 6, "geometry_revision": 8, "transport_revision": 2, "sampling_revision": 6,
                  "build_count": 2, "resident_revision": 2}, True),
    "moved vertex": ({"vertices": moved_vertex()[0],
                      "components": [component(1, bounds_max=(1, 1, 1.5), property_ids=[1, 2, 3, 4])]}, {},
                     {"domain_revision": 6, "geometry_revision": 6, "sampling_revision": 6, "build_count": 2,
                      "resident_revision": 2}, True),
}


@pytest.mark.parametrize("case", OUTCOMES)
def test_a_second_request_under_the_same_key(te, case):
    request_changes, config_changes, handle_changes, resampled = OUTCOMES[case]
    scene = te.EmbreeSceneManager()
    first = build(te, scene, request(), config())
    before = samples(te, scene, first["domain_id"])
    second = build(te, scene, request(**request_changes), config(**config_changes))
    assert second == dict(first, **handle_changes)
    after = samples(te, scene, first["domain_id"])
    assert (not np.array_equal(before["position"], after["position"])) == resampled
    if not resampled:
        for key in ("sample_id", "position", "normal", "weight", "instance_id", "model_id", "medium_id"):
            assert after[key].tobytes() == before[key].tobytes(), key
        expected_ids = request_changes.get("components", [{"property_ids": [1, 2, 3, 4]}])[0]["property_ids"]
        assert after["property_ids"].tolist() == [expected_ids] * 16


def test_extension_appends_to_every_owner_and_keeps_earlier_samples(te):
    scene = te.EmbreeSceneManager()
    mesh = (np.vstack([cube()[0], cube(2, 3)[0]]), np.vstack([cube()[1], cube()[1] + 8]))
    two = domain(mesh, component(1), component(2, bounds_min=(2, 2, 2), bounds_max=(3, 3, 3)), domain_key=5,
                 component_vertex_offsets=np.array([0, 8, 16], np.uint64),
                 component_triangle_offsets=np.array([0, 12, 24], np.uint64))
    first = build(te, scene, two, config(budget=16))
    before = samples(te, scene, first["domain_id"])
    extended = te._extend_turbid_samples_embree(scene, first["domain_id"], config(budget=40))
    assert extended == dict(first, extension_count=1, resident_revision=2, sampling_revision=2,
                            requested_sample_budget=40, resident_sample_budget=40, sample_count=80)
    after = samples(te, scene, first["domain_id"])
    assert after["owner_offsets"].tolist() == [0, 40, 80]
    kept = np.r_[0:16, 40:56]
    for key in ("sample_id", "position", "normal", "instance_id", "model_id", "medium_id", "property_ids"):
        assert after[key][kept].tobytes() == before[key].tobytes(), key
    np.testing.assert_allclose(after["weight"][kept], before["weight"] * 16 / 40, rtol=1e-6)


def test_an_extension_that_asks_for_no_more_only_records_the_budget(te):
    scene = te.EmbreeSceneManager()
    first = build(te, scene, request(), config())
    before = scene_state(te, scene, [first["domain_id"]])
    smaller = te._extend_turbid_samples_embree(scene, first["domain_id"], config(budget=8))
    assert smaller == dict(first, requested_sample_budget=8)
    assert scene_state(te, scene, [first["domain_id"]])["samples"] == before["samples"]


@pytest.mark.parametrize("domain_id, sampling, message", [
    (None, config(budget=32, seed=4), "Changing the Turbid seed requires a domain rebuild"),
    (2**64 - 1, config(budget=32), STALE),
])
def test_refused_extensions_leave_the_scene_unchanged(te, domain_id, sampling, message):
    scene = te.EmbreeSceneManager()
    first = build(te, scene, request(), config())
    before = scene_state(te, scene, [first["domain_id"]])
    with pytest.raises(ValueError) as caught:
        te._extend_turbid_samples_embree(scene, first["domain_id"] if domain_id is None else domain_id, sampling)
    assert str(caught.value) == message
    assert scene_state(te, scene, [first["domain_id"]]) == before


@pytest.mark.parametrize("route", ["build", "extend"])
def test_an_extension_draws_under_its_own_candidate_limit(te, route):
    # Half of the box is inside: 4096 samples need about 8192 candidates, twice what the first budget of 4
    # allowed.
    scene = te.EmbreeSceneManager()
    thin = domain(half_box(), component(1), domain_key=3)
    first = build(te, scene, thin, config(budget=4))
    if route == "build":
        extended = build(te, scene, thin, config(budget=4096))
    else:
        extended = te._extend_turbid_samples_embree(scene, first["domain_id"], config(budget=4096))
    assert (extended["extension_count"], extended["sample_count"]) == (1, 4096)
