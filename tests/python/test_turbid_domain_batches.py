"""Batch builds: the complete domain set of a scene with its scene relations, supplied or synthesized, the
coverage that ties them together, and commits that fail at a named stage."""

import numpy as np
import pytest

from turbid_domain_fixtures import config, fnv1a, relations_for, scene_state
from turbid_meshes import component, cube, domain

ONCE = "Turbid scene relations must be supplied once per batch"
STAGES = ["packaging", "derived_prune_stage", "table_stage", "table_replace", "removal"]


def cube_domain(key, model, lo=0.0, **changes):
    """A unit cube owner at (lo, lo, lo) under an explicit key."""
    c = component(model, bounds_min=(lo,) * 3, bounds_max=(lo + 1,) * 3, property_ids=[model, 0, 0, 1])
    return domain(cube(lo, lo + 1), c, domain_key=key, **changes)


def item(description, sampling=None, **extra):
    return dict({"request": description, "config": sampling or config()}, **extra)


def batch(te, scene, *descriptions, relations=None):
    return te._build_turbid_domains_embree(scene, [item(d) for d in descriptions], relations)


def test_a_batch_declares_the_whole_domain_set(te):
    scene = te.EmbreeSceneManager()
    a, b = cube_domain(10, 1), cube_domain(20, 2, lo=2)
    first_a, first_b = batch(te, scene, a, b, relations=relations_for(a, b))
    assert batch(te, scene, b, relations=relations_for(b)) == [first_b]
    with pytest.raises(ValueError):
        te._turbid_domain_revisions_embree(scene, first_a["domain_id"])
    residency = te._debug_turbid_residency_embree(scene)
    assert [r["domain_id"] for r in residency["domains"]] == [first_b["domain_id"]]
    assert [o["domain_key"] for o in te._debug_turbid_scene_relations_embree(scene)["owners"]] == [20]

    assert te._build_turbid_domains_embree(scene, [], relations_for()) == []
    assert te._debug_turbid_residency_embree(scene)["domains"] == []
    assert te._debug_turbid_scene_relations_embree(scene)["owners"] == []
    fresh = te.EmbreeSceneManager()
    assert te._build_turbid_domains_embree(fresh, ()) == []
    assert te._debug_turbid_residency_embree(fresh)["counters"]["commit_count"] == 1


@pytest.mark.parametrize("argument, elements", [
    (True, [True, False]),
    (False, [True, True]),
], ids=["argument and element", "two elements"])
def test_relations_are_supplied_once_per_batch(te, argument, elements):
    scene = te.EmbreeSceneManager()
    a = cube_domain(10, 1)
    batch(te, scene, a)
    before = scene_state(te, scene, [])
    items = [item(a, **({"scene_relations": relations_for(a)} if given else {})) for given in elements]
    with pytest.raises(ValueError) as caught:
        te._build_turbid_domains_embree(scene, items, relations_for(a) if argument else None)
    assert str(caught.value) == ONCE
    assert scene_state(te, scene, []) == before


def test_a_domain_named_twice_is_listed_twice_and_committed_once(te):
    scene = te.EmbreeSceneManager()
    a = cube_domain(10, 1)
    relabelled = cube_domain(10, 1, components=[component(1, property_ids=[7, 7, 7, 7])])
    first, second = batch(te, scene, a, relabelled)
    assert first["domain_id"] == second["domain_id"]
    assert (first["resident_revision"], second["resident_revision"]) == (1, 2)
    residency = te._debug_turbid_residency_embree(scene)
    assert residency["domains"] == [{"domain_id": first["domain_id"], "resident_revision": 2,
                                     "buffer_generation_id": 1}]
    assert residency["counters"]["generation_count"] == 1 and residency["counters"]["commit_count"] == 1


def test_descriptions_that_derive_one_key_are_refused_before_any_work(te):
    scene = te.EmbreeSceneManager()
    used = batch(te, scene, cube_domain(10, 1))[0]["domain_id"]
    before = scene_state(te, scene, [used])
    first, second = domain(cube(), component(1)), domain(cube(), component(1, instance_id=2))
    with pytest.raises(ValueError) as caught:
        batch(te, scene, first, second)
    assert str(caught.value) == "Turbid batch descriptions derive the same domain key; pass explicit domain keys"
    assert scene_state(te, scene, [used]) == before
    assert te._build_turbid_domain_embree(te.EmbreeSceneManager(), first, config())["domain_id"] == used + 1


def test_synthesized_relations(te):
    # Key 10 is taken before key 20; the overlaps (101, 104), (101, 102) and (102, 101) reduce to two pairs.
    meshes = [cube(), cube(2, 3), cube(4, 5)]
    three = domain((np.vstack([m[0] for m in meshes]), np.vstack([m[1] + 8 * k for k, m in enumerate(meshes)])),
                   component(1, medium_id=101), component(2, (2, 2, 2), (3, 3, 3), medium_id=102, geometry_id=8),
                   component(4, (4, 4, 4), (5, 5, 5), medium_id=104, instance_id=5),
                   domain_key=10, geometry_revision=7,
                   component_vertex_offsets=np.array([0, 8, 16, 24], np.uint64),
                   component_triangle_offsets=np.array([0, 12, 24, 36], np.uint64),
                   overlap_offsets=[0, 2, 3, 3], overlap_medium_ids=[104, 102, 101])
    one = cube_domain(20, 3, lo=6, geometry_revision=3)
    batch(te, scene := te.EmbreeSceneManager(), one, three)
    r = te._debug_turbid_scene_relations_embree(scene)
    assert r["relation_revision"] == 7
    assert r["overlaps"] == [(101, 102), (101, 104)]
    expected = [(10, 1, 1, 101, 7, 0), (10, 1, 2, 102, 8, 2), (10, 5, 4, 104, 7, 4), (20, 1, 3, 103, 7, 6)]
    assert len(r["owners"]) == len(r["parts"]) == 4
    for n, ((key, instance, model, medium, geometry, lo), owner, part) in enumerate(
            zip(expected, r["owners"], r["parts"])):
        owner_id = fnv1a(0x7696F6C495FB38D6, key, instance, model, medium)
        assert owner == {"owner_id": owner_id, "instance_id": instance, "model_id": model, "medium_id": medium,
                         "domain_key": key}
        assert part == {"part_id": fnv1a(0x7426721307E64874, owner_id, geometry, 0, 0), "owner_id": owner_id,
                        "medium_id": medium, "alias_medium_id": None, "domain_key": key,
                        "backend_instance_id": n, "shift": (0.0, 0.0, 0.0), "bounds_min": (lo,) * 3,
                        "bounds_max": (lo + 1,) * 3, "volume": 1.0, "vertex_count": 8, "triangle_count": 12}


# Turned a quarter about z, then moved by (5, 0, 1): the unit cube lands on [4, 5] x [0, 1] x [1, 2].
PLACED = dict(object_to_world=[0, -1, 0, 5, 1, 0, 0, 0, 0, 0, 1, 1], bounds_min=(4, 0, 1), bounds_max=(5, 1, 2))


def test_relations_of_a_placed_domain_live_in_the_world(te):
    scene = te.EmbreeSceneManager()
    placed = domain(cube(), component(1, **PLACED), domain_key=10)
    handle = batch(te, scene, placed)[0]
    part = te._debug_turbid_scene_relations_embree(scene)["parts"][0]
    assert (part["bounds_min"], part["bounds_max"], part["volume"]) == ((4.0, 0.0, 1.0), (5.0, 1.0, 2.0), 1.0)
    position = te._debug_turbid_domain_samples_embree(scene, handle["domain_id"])["position"]
    assert np.all(position >= (4, 0, 1)) and np.all(position <= (5, 1, 2))

    # Relations in object space no longer pass for the placed boundary.
    with pytest.raises(ValueError) as caught:
        batch(te, te.EmbreeSceneManager(), placed, relations=relations_for(placed))
    assert str(caught.value) == "Turbid domain/relation vertex mismatch"


def nudged(description):
    """The description with one vertex one float step inside the cube."""
    v = np.array(description["vertices"])
    v[3, 0] = np.nextafter(v[3, 0], np.float32(0))
    return dict(description, vertices=v)


def unknown_owner(relations):
    relations["owners"][0]["instance_id"] = 99
    return relations


A, B = cube_domain(10, 1), cube_domain(20, 2, lo=2)
COVERAGE = {
    "vertex one ulp off": ([A], relations_for(nudged(A)), "Turbid domain/relation vertex mismatch"),
    "one owner fewer": ([A, B], relations_for(A), "Turbid domain/relation owner coverage mismatch"),
    "unknown owner": ([A], unknown_owner(relations_for(A)), "Missing Turbid domain/relation owner coverage"),
}


@pytest.mark.parametrize("case", COVERAGE)
def test_coverage_refusals_leave_the_scene_unchanged(te, case):
    descriptions, relations, message = COVERAGE[case]
    scene = te.EmbreeSceneManager()
    before = scene_state(te, scene, [])
    with pytest.raises(ValueError) as caught:
        batch(te, scene, *descriptions, relations=relations)
    assert str(caught.value) == message
    assert scene_state(te, scene, []) == before


def test_synthesized_relations_hold_later_batches(te):
    scene = te.EmbreeSceneManager()
    batch(te, scene, A)
    moved = np.array(A["vertices"])
    moved[7] = (1, 1, 1.5)
    grown = dict(A, vertices=moved, components=[component(1, bounds_max=(1, 1, 1.5), property_ids=[1, 0, 0, 1])])
    with pytest.raises(ValueError) as caught:
        batch(te, scene, grown)
    assert str(caught.value) == "Turbid domain/relation vertex mismatch"


@pytest.mark.parametrize("stage", STAGES)
def test_an_injected_commit_failure_leaves_the_scene_unchanged(te, stage):
    scene = te.EmbreeSceneManager()
    first = batch(te, scene, A)[0]["domain_id"]
    relabelled = cube_domain(10, 1, components=[component(1, property_ids=[5, 5, 5, 5])])
    te._set_turbid_commit_failure_embree(scene, stage)
    before = scene_state(te, scene, [first, first + 1])
    with pytest.raises(RuntimeError) as caught:
        batch(te, scene, relabelled, B, relations=relations_for(relabelled, B))
    assert str(caught.value) == "Injected Embree Turbid commit failure: " + stage
    assert scene_state(te, scene, [first, first + 1]) == before
    handles = batch(te, scene, relabelled, B, relations=relations_for(relabelled, B))
    assert handles[0]["resident_revision"] == 2
    assert te._debug_turbid_residency_embree(scene)["counters"] == {
        "allocation_count": 0, "upload_count": 0, "free_count": 0, "generation_count": 3, "commit_count": 2}


@pytest.mark.parametrize("route, stage", [("single build", "packaging"), ("extension", "removal")])
def test_single_builds_and_extensions_commit_through_the_same_stages(te, route, stage):
    scene = te.EmbreeSceneManager()
    handle = te._build_turbid_domain_embree(scene, A, config())
    run = {"single build": lambda: te._build_turbid_domain_embree(scene, B, config()),
           "extension": lambda: te._extend_turbid_samples_embree(scene, handle["domain_id"], config(budget=32))}
    te._set_turbid_commit_failure_embree(scene, stage)
    before = scene_state(te, scene, [handle["domain_id"]])
    with pytest.raises(RuntimeError, match=stage):
        run[route]()
    assert scene_state(te, scene, [handle["domain_id"]]) == before
    run[route]()


def test_an_unused_stage_stays_armed_and_the_empty_name_disarms(te):
    scene = te.EmbreeSceneManager()
    te._set_turbid_commit_failure_embree(scene, "allocation:18446744073709551615")
    batch(te, scene, A)
    batch(te, scene, A)
    te._set_turbid_commit_failure_embree(scene, "packaging")
    te._set_turbid_commit_failure_embree(scene, "")
    batch(te, scene, A)
    assert te._debug_turbid_residency_embree(scene)["counters"]["commit_count"] == 3


# Names no checkpoint passes would arm nothing: refused, and the failure armed before stays armed.
@pytest.mark.parametrize("stage", ["no_such_stage", "Packaging", "packaging ", "allocation:", "allocation:0",
                                   "allocation:01", "allocation:-1", "allocation:18446744073709551616",
                                   "field_upload:1x", "buffer_allocation:1"])
def test_a_stage_no_checkpoint_passes_is_refused(te, stage):
    scene = te.EmbreeSceneManager()
    te._set_turbid_commit_failure_embree(scene, "packaging")
    with pytest.raises(ValueError) as refused:
        te._set_turbid_commit_failure_embree(scene, stage)
    assert str(refused.value) == (f"stage '{stage}' is no turbid commit checkpoint: name a stage such as "
                                  '"packaging" or "allocation:1", or pass "" to disarm')
    with pytest.raises(RuntimeError, match="^Injected Embree Turbid commit failure: packaging$"):
        batch(te, scene, A)
