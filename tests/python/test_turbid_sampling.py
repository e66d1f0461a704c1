"""Leaf-area samples of turbid owners drawn on the processor by _debug_turbid_samples_embree."""

import math

import numpy as np
import pytest

from child_process import results_with_thread_counts
from turbid_meshes import component, cube, domain, enclosed_volume, icosphere


def sample(te, request, quality="preview", seed=0, sample_budget=0, max_candidates=0):
    return te._debug_turbid_samples_embree(te.EmbreeSceneManager(), request, quality, seed, sample_budget,
                                           max_candidates)


def two_owners():
    """A unit cube stretched by diag(2, 3, 4) and a unit cube moved to x = 5, each its own owner."""
    first, second = cube(), cube()
    mesh = (np.vstack([first[0], second[0]]), np.vstack([first[1], second[1] + 8]))
    stretched = component(1, bounds_max=(2, 3, 4), object_to_world=[2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0],
                          leaf_area_density=0.5, property_ids=[1, 2, 3, 4])
    moved = component(2, bounds_min=(5, 0, 0), bounds_max=(6, 1, 1), object_to_world=[1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0],
                      leaf_angle_distribution="erectophile")
    return domain(mesh, stretched, moved, component_vertex_offsets=np.array([0, 8, 16], np.uint64),
                  component_triangle_offsets=np.array([0, 12, 24], np.uint64))


def test_each_owner_gets_its_budget_weighing_its_leaf_area(te):
    result = sample(te, two_owners(), sample_budget=300)
    assert list(result) == ["payload", "_execution"]
    assert result["_execution"] == {"backend": "embree", "workflow": "_turbid_sampling_debug",
                                    "executor": "embree.cpp.turbid_sampling", "native": True}
    p = result["payload"]
    assert p["owner_offsets"].tolist() == [0, 300, 600]
    leaf_area = [0.5 * 24, 1.0 * 1]
    for k, (lo, hi) in enumerate([((0, 0, 0), (2, 3, 4)), ((5, 0, 0), (6, 1, 1))]):
        own = slice(300 * k, 300 * (k + 1))
        assert p["weight"][own].astype(np.float64).sum() == pytest.approx(leaf_area[k], rel=1e-6)
        assert np.all(p["position"][own] >= lo) and np.all(p["position"][own] <= hi)
        assert np.all(p["model_id"][own] == k + 1) and np.all(p["medium_id"][own] == 101 + k)
    np.testing.assert_allclose(np.linalg.norm(p["normal"], axis=1), 1, atol=1e-6)
    assert p["property_ids"][0].tolist() == [1, 2, 3, 4] and p["property_ids"][300].tolist() == [0, 0, 0, 0]
    assert len(set(p["sample_id"].tolist())) == 600


def test_samples_do_not_depend_on_the_thread_count():
    code = """
        import hashlib, numpy as np, _trace_embree as te
        from test_turbid_sampling import domain, icosphere, component, sample
        request = domain(icosphere(2), component(1, (-1, -1, -1), (1, 1, 1), leaf_angle_distribution="plagiophile"))
        p = sample(te, request, sample_budget=3000)["payload"]
        print(hashlib.sha256(b"".join(p[k].tobytes() for k in ("sample_id", "position", "normal",
                                                                 "candidates_tested"))).hexdigest())
        print("ok")
    """
    one, sixteen = results_with_thread_counts(code, ("1", "16"))
    assert one == sixteen


def test_another_seed_moves_the_samples_but_keeps_their_owner_tags(te):
    first = sample(te, two_owners(), seed=1, sample_budget=50)["payload"]
    second = sample(te, two_owners(), seed=2, sample_budget=50)["payload"]
    assert np.all(first["sample_id"] >> 32 == second["sample_id"] >> 32)
    assert not np.array_equal(first["position"], second["position"])
    assert len(set((first["sample_id"] >> 32).tolist())) == 2


def test_a_budget_of_one_examines_one_batch_of_four(te):
    p = sample(te, domain(icosphere(1), component(1, (-1, -1, -1), (1, 1, 1))), sample_budget=1)["payload"]
    assert p["candidates_tested"].tolist() == [4]
    assert int(p["sample_id"][0]) & 0xFFFFFFFF < 4


@pytest.mark.parametrize("distribution, mean_inclination", [
    ("spherical", 1.0), ("uniform", math.pi / 4),
    ("planophile", math.radians(26.76)), ("erectophile", math.radians(63.24)),
])
def test_mean_leaf_inclination(te, distribution, mean_inclination):
    request = domain(cube(), component(1, leaf_angle_distribution=distribution))
    normal = sample(te, request, sample_budget=20000)["payload"]["normal"].astype(np.float64)
    theta = np.arccos(np.clip(normal[:, 2], -1, 1))
    assert abs(theta.mean() - mean_inclination) < 3 * theta.std() / math.sqrt(len(theta))


def test_a_sphere_accepts_its_share_of_the_box(te):
    mesh = icosphere(3)
    p = sample(te, domain(mesh, component(1, (-1, -1, -1), (1, 1, 1))), sample_budget=4000)["payload"]
    examined = int(p["sample_id"].max() & 0xFFFFFFFF) + 1  # the candidate that completed the budget
    share = enclosed_volume(*mesh) / 8
    assert share == pytest.approx(math.pi / 6, rel=0.02)
    assert 4000 / examined == pytest.approx(share, rel=0.015)


def test_high_quality_samples_its_default_budget(te):
    p = sample(te, domain(cube(), component(1)), quality="high")["payload"]
    assert p["owner_offsets"].tolist() == [0, 16384]


@pytest.mark.parametrize("request_, arguments, error, message", [
    (domain(cube(), component(1, leaf_area_density=0.0)), {}, ValueError,
     "Turbid leaf density and dimensions must be positive"),
    (domain((np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], np.float32),
             np.array([[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]], np.uint32)), component(1)),
     {"sample_budget": 512, "max_candidates": 1000}, RuntimeError,
     "Turbid boundary acceptance was too low for the checked candidate limit. No fallback was performed."),
    (domain(cube(), component(1)), {"max_candidates": 2**32}, OverflowError,
     "Turbid candidate limit exceeds uint32 candidate indexing"),
    (domain(cube(), *[component(m) for m in range(1, 514)]), {"sample_budget": 4194303}, ValueError,
     "Turbid accepted samples exceeds native device indexing"),
    (domain(cube(), component(1)), {"quality": "best"}, ValueError, "unknown Turbid sampling quality: best"),
], ids=["no leaf area", "thin owner", "candidate limit past 32 bits", "sample set past native indexing",
        "unknown quality"])
def test_refusals(te, request_, arguments, error, message):
    with pytest.raises(error) as caught:
        sample(te, request_, **arguments)
    assert str(caught.value) == message


def test_arguments(te):
    scene = te.EmbreeSceneManager()
    request = domain(cube(), component(1))
    defaults = te._debug_turbid_samples_embree(scene, request, "preview", 3)
    by_keyword = te._debug_turbid_samples_embree(scene=scene, request=request, quality="preview", seed=3,
                                                 sample_budget=0, max_candidates=0)
    np.testing.assert_array_equal(defaults["payload"]["position"], by_keyword["payload"]["position"])
    assert defaults["payload"]["owner_offsets"].tolist() == [0, 512]
    with pytest.raises(TypeError):
        te._debug_turbid_samples_embree(object(), request, "preview", 0)
    with pytest.raises(OverflowError, match=r"^seed must be an integer in \[0, 18446744073709551615\]$"):
        te._debug_turbid_samples_embree(scene, request, "preview", -1)
