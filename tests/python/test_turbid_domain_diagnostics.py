"""What the turbid domain unit reports: residency, accepted samples, identifier exhaustion and preflight."""

import numpy as np
import pytest

from turbid_domain_fixtures import config
from turbid_meshes import component, cube, domain

ZERO_COUNTERS = {"allocation_count": 0, "upload_count": 0, "free_count": 0, "generation_count": 0,
                 "commit_count": 0}


def cube_domain(key, model, property_ids=(0, 0, 0, 0)):
    return domain(cube(), component(model, property_ids=list(property_ids)), domain_key=key)


def batch(te, scene, *descriptions):
    return te._build_turbid_domains_embree(scene, [{"request": d, "config": config()} for d in descriptions])


def test_residency_records_follow_the_resident_revisions(te):
    scene = te.EmbreeSceneManager()
    assert te._debug_turbid_residency_embree(scene) == {"domains": [], "counters": ZERO_COUNTERS}
    a, b = batch(te, scene, cube_domain(20, 1), cube_domain(10, 2))
    records = [{"domain_id": a["domain_id"], "resident_revision": 1, "buffer_generation_id": 1},
               {"domain_id": b["domain_id"], "resident_revision": 1, "buffer_generation_id": 2}]
    assert te._debug_turbid_residency_embree(scene) == {
        "domains": records, "counters": dict(ZERO_COUNTERS, generation_count=2, commit_count=1)}

    batch(te, scene, cube_domain(20, 1), cube_domain(10, 2))
    assert te._debug_turbid_residency_embree(scene) == {
        "domains": records, "counters": dict(ZERO_COUNTERS, generation_count=2, commit_count=2)}

    batch(te, scene, cube_domain(20, 1), cube_domain(10, 2, property_ids=(1, 1, 1, 1)))
    records[1] = {"domain_id": b["domain_id"], "resident_revision": 2, "buffer_generation_id": 3}
    assert te._debug_turbid_residency_embree(scene) == {
        "domains": records, "counters": dict(ZERO_COUNTERS, generation_count=3, commit_count=3)}


def test_domain_samples_are_the_samples_the_sampler_draws(te):
    scene = te.EmbreeSceneManager()
    description = cube_domain(10, 1, property_ids=(1, 2, 3, 4))
    handle = te._build_turbid_domain_embree(scene, description, config(budget=64, seed=9))
    stored = te._debug_turbid_domain_samples_embree(scene, handle["domain_id"])
    drawn = te._debug_turbid_samples_embree(scene, description, "preview", 9, 64)["payload"]
    assert list(stored) == list(drawn)
    for key, value in stored.items():
        assert np.array_equal(value, drawn[key]) and np.asarray(value).dtype == np.asarray(drawn[key]).dtype, key


def test_identifier_exhaustion_runs_on_a_counter_of_its_own(te):
    expected = {"last_id": 2**64 - 2, "first_exhausted": True, "second_exhausted": True, "reused": False}
    before = te._build_turbid_domain_embree(te.EmbreeSceneManager(), cube_domain(1, 1), config())["domain_id"]
    assert te._test_turbid_domain_id_exhaustion() == expected
    assert te._test_turbid_domain_id_exhaustion() == expected
    after = te._build_turbid_domain_embree(te.EmbreeSceneManager(), cube_domain(1, 1), config())["domain_id"]
    assert after == before + 1


def test_preflight_returns_the_budget_limit_or_the_configuration_error(te):
    scene = te.EmbreeSceneManager()
    assert te._preflight_turbid_sampling_embree(scene, config(budget=1)) == 4194303
    assert te._preflight_turbid_sampling_embree(scene=scene, config=config(budget=0)) == te.TURBID_MAX_SAMPLE_BUDGET
    with pytest.raises(ValueError, match="^unknown Turbid sampling quality: ultra$"):
        te._preflight_turbid_sampling_embree(scene, config(quality="ultra"))
    with pytest.raises(OverflowError):
        te._preflight_turbid_sampling_embree(scene, config(budget=4194304))


def test_reports_take_positional_arguments_only(te):
    scene = te.EmbreeSceneManager()
    with pytest.raises(TypeError):
        te._debug_turbid_residency_embree(scene=scene)
    with pytest.raises(TypeError):
        te._turbid_domain_revisions_embree(scene, -1)
