"""Turbid state aggregation and diagnostics from Python: per-owner moments against the formulas, raw per-sample
values, the refusals of the arguments in their order, the download counters, the residency report and the
weighted-reduction self-test."""

import numpy as np
import pytest

from turbid_state_requests import FIELDS, STALE_STATE, resident_domain, state_request

EMPTY_CATALOG_HASH = 0x5455524249445346
COUNTERS = ["allocation_count", "upload_count", "free_count", "generation_count", "commit_count",
            "aggregate_download_count", "sample_download_count", "device_reduction_count"]
N = 8  # samples of the resident fixture domain: two owners of four


@pytest.fixture
def stored(te):
    """A scene with one state: random p_sun and field values, some flags 0."""
    scene = te.EmbreeSceneManager()
    domain_id, samples = resident_domain(te, scene)
    rng = np.random.default_rng(7)
    request = state_request(N)
    request["p_sun"] = rng.uniform(0, 1, N).astype(np.float32)
    request["p_sun"][:2] = [0, 1]
    for name in ("sunlit", "shaded"):
        for key in FIELDS:
            request[name][key] = rng.normal(20, 5, N).astype(np.float32)
        request[name]["converged"] = rng.integers(0, 2, N).astype(np.uint8)
    token = te._build_turbid_state_embree(scene, domain_id, request)
    return scene, token, request, samples


def aggregate(te, scene, token, fields=("apar",), mode="components", requested=None):
    return te._aggregate_turbid_state_embree(scene, token, list(fields), mode, requested)


def reference_groups(request, samples, fields):
    """The moments of each owner's samples, from the formulas with NumPy."""
    offsets = samples["owner_offsets"]
    groups = []
    for j in range(len(offsets) - 1):
        k = slice(offsets[j], offsets[j + 1])
        a = samples["weight"][k].astype(np.float64)
        w, p = a / a.sum(), request["p_sun"][k].astype(np.float64)
        P = (w * p).sum()
        group = {"instance_id": int(samples["instance_id"][k][0]), "model_id": int(samples["model_id"][k][0]),
                 "leaf_area": a.sum(), "support": len(a),
                 "converged": int((request["sunlit"]["converged"][k] & request["shaded"]["converged"][k]).sum()),
                 "p_sun": P, "fields": {}}
        for key in fields:
            s = request["sunlit"][key][k].astype(np.float64)
            h = request["shaded"][key][k].astype(np.float64)
            mean = (w * (p * s + (1 - p) * h)).sum()
            second = (w * (p * s * s + (1 - p) * h * h)).sum()
            sunlit, shaded = (w * p * s).sum(), (w * (1 - p) * h).sum()
            group["fields"][key] = {"mean": mean, "sunlit_mean": sunlit / P if P > 0 else sunlit,
                                    "shaded_mean": shaded / (1 - P) if P < 1 else shaded,
                                    "second_moment": second, "variance": max(second - mean * mean, 0.0)}
        groups.append(group)
    return groups


def test_components_agree_with_the_formulas(te, stored):
    scene, token, request, samples = stored
    fields = ["temperature", "apar_total", "an"]
    result = aggregate(te, scene, token, fields)
    assert list(result) == ["state_token", "groups", "diagnostics", "backend", "workflow", "executor", "native"]
    assert result["state_token"] is token
    assert [result[k] for k in list(result)[2:]] == [
        "components", "embree", "turbid_state_aggregation", "embree.cpp.turbid_state_reduction", True]

    expected = reference_groups(request, samples, fields)
    assert [g["leaf_area"] for g in expected] == [1.0, 3.0]  # the owners' leaf-area densities
    assert len(result["groups"]) == len(expected)
    for got, want in zip(result["groups"], expected):
        assert list(got) == list(want) and list(got["fields"]) == fields
        for key in ("instance_id", "model_id", "support", "converged"):
            assert got[key] == want[key], key
        assert (got["leaf_area"], got["p_sun"]) == pytest.approx((want["leaf_area"], want["p_sun"]), rel=1e-12)
        for key in fields:
            assert list(got["fields"][key]) == list(want["fields"][key])
            assert got["fields"][key] == pytest.approx(want["fields"][key], rel=1e-12, abs=1e-12), key


def test_equal_values_have_no_variance(te):
    scene = te.EmbreeSceneManager()
    domain_id, _ = resident_domain(te, scene, densities=(0.3,))
    request = state_request(4)
    request["p_sun"] = np.array([0.1, 0.7, 0.35, 0.9], np.float32)
    for name in ("sunlit", "shaded"):
        request[name]["gs"] = np.full(4, 0.7, np.float32)
    token = te._build_turbid_state_embree(scene, domain_id, request)
    moments = aggregate(te, scene, token, ["gs"])["groups"][0]["fields"]["gs"]
    assert moments["variance"] == 0.0
    assert moments["mean"] == pytest.approx(np.float32(0.7), rel=1e-15)


def test_samples_return_the_raw_values_of_the_requested_samples(te, stored):
    scene, token, request, samples = stored
    ids = samples["sample_id"]
    requested = [int(ids[5]), int(ids[0]), int(ids[5])]
    result = aggregate(te, scene, token, ["gs", "apar"], "samples", requested)
    assert list(result)[-1] == "samples" and result["diagnostics"] == "samples"
    assert result["groups"] == aggregate(te, scene, token, ["gs", "apar"])["groups"]
    s = result["samples"]
    assert list(s) == ["sample_id", "p_sun", "gs", "apar"]
    assert s["sample_id"].dtype == np.uint64 and s["sample_id"].tolist() == requested
    assert s["p_sun"].dtype == np.float32 and np.array_equal(s["p_sun"], request["p_sun"][[5, 0, 5]])
    for key in ("gs", "apar"):
        assert list(s[key]) == ["sunlit", "shaded"]
        for name in s[key]:
            assert s[key][name].dtype == np.float32
            assert np.array_equal(s[key][name], request[name][key][[5, 0, 5]])

    empty = aggregate(te, scene, token, ["gs"], "samples", [])["samples"]
    assert [len(v) for v in (empty["sample_id"], empty["p_sun"], empty["gs"]["sunlit"], empty["gs"]["shaded"])] == [
        0, 0, 0, 0]


REFUSED = [
    # (fields, mode, requested, token change, error, message), in the order in which the checks run
    (["nope"], "Components", None, {"stage": "dynamic"}, ValueError,
     "Turbid diagnostics must be 'components' or 'samples'"),
    (["apar"], "components", [], {}, ValueError, "requested sample IDs require diagnostics='samples'"),
    (["apar"], "samples", None, {}, ValueError, "sample diagnostics require explicit requested sample IDs"),
    (["nope"], "components", None, {"state_revision": 0}, ValueError, "state revision must be non-zero"),
    (["apar", 3], "components", None, {}, RuntimeError,
     "Unable to cast Python instance of type <class 'int'> to a str (field)"),
    (["apar", "APAR"], "components", None, {}, ValueError, "unknown Turbid state field: APAR"),
    ("apar", "components", None, {}, ValueError, "unknown Turbid state field: a"),
    (["apar", "gs", "apar"], "components", None, {}, ValueError, "duplicate Turbid aggregation field"),
    ([], "components", None, {"state_revision": 9}, ValueError, "Turbid aggregation fields cannot be empty"),
    (["apar"], "components", None, {"state_revision": 9}, ValueError, STALE_STATE),
    (["apar"], "samples", 5, {}, TypeError, "Object of type 'int' is not an instance of 'sequence'"),
    (["apar"], "samples", [7.0], {}, RuntimeError,
     "Unable to cast Python instance of type <class 'float'> to an integer (requested sample ID)"),
    (["apar"], "samples", [-1], {}, OverflowError, "requested sample ID must be an integer in [0, 18446744073709551615]"),
    (["apar"], "samples", [7], {}, ValueError, "requested Turbid diagnostic sample ID is not resident"),
]


@pytest.mark.parametrize("fields, mode, requested, changes, error, message", REFUSED)
def test_refused_aggregations_fail_in_check_order_and_count_nothing(te, stored, fields, mode, requested, changes,
                                                                     error, message):
    scene, token, _, _ = stored
    before = te._debug_turbid_state_residency_embree(scene)
    with pytest.raises(error) as raised:
        te._aggregate_turbid_state_embree(scene, dict(token, **changes), fields, mode, requested)
    assert not message or str(raised.value) == message
    assert te._debug_turbid_state_residency_embree(scene) == before


def test_each_successful_call_counts_one_download_of_its_kind(te, stored):
    scene, token, _, samples = stored

    def counts():
        report = te._debug_turbid_state_residency_embree(scene)
        return report["aggregate_download_count"], report["sample_download_count"]

    assert counts() == (0, 0)
    aggregate(te, scene, token)
    aggregate(te, scene, token)
    assert counts() == (2, 0)
    aggregate(te, scene, token, mode="samples", requested=[int(samples["sample_id"][0])])
    assert counts() == (2, 1)


def test_the_residency_report_lists_the_states_with_the_counters_and_catalog(te):
    scene = te.EmbreeSceneManager()
    empty = te._debug_turbid_state_residency_embree(scene)
    assert empty == {"states": [], **{k: 0 for k in COUNTERS}, "state_field_catalog_snapshot_hash": EMPTY_CATALOG_HASH,
                     "state_field_catalog_resource_count": 0}
    assert list(empty) == ["states"] + COUNTERS + ["state_field_catalog_snapshot_hash",
                                                   "state_field_catalog_resource_count"]

    domains = [resident_domain(te, scene, key=key, densities=(1.0,))[0] for key in (30, 10, 20)]
    tokens = [te._build_turbid_state_embree(scene, d, state_request(4)) for d in domains]
    tokens[0] = te._build_turbid_state_embree(scene, domains[0], state_request(4, p_sun=0.0))
    report = te._debug_turbid_state_residency_embree(scene)
    assert report["states"] == sorted(
        [{"state_id": t["state_id"], "domain_id": t["domain_id"], "state_revision": t["state_revision"],
          "buffer_generation_id": t["state_revision"]} for t in tokens], key=lambda s: s["state_id"])
    assert [s["state_revision"] for s in report["states"]] == [2, 1, 1]
    assert [report[k] for k in COUNTERS] == [0, 0, 0, 4, 4, 0, 0, 0]
    # Every generic state publishes its fifteen fields, sunlit and shaded.
    assert report["state_field_catalog_resource_count"] == 3 * 15 * 2
    assert report["state_field_catalog_snapshot_hash"] not in (0, EMPTY_CATALOG_HASH)


@pytest.mark.parametrize("values, weights, expected", [
    ([1, 3], [1, 1], (2.0, 5.0, 1.0)),
    ([1, 3], [3, 1], (1.5, 3.0, 0.75)),
    ((0.7 for _ in range(3)), {1.0: 0, 2.0: 0, 4.0: 0}.keys(), (np.float32(0.7), np.float32(0.7) ** 2, 0.0)),
])
def test_weighted_reduction(te, values, weights, expected):
    result = te._test_turbid_weighted_reduction_embree(te.EmbreeSceneManager(), values, weights)
    assert list(result) == ["mean", "sunlit_mean", "shaded_mean", "second_moment", "variance", "backend", "workflow",
                            "executor", "native"]
    mean, second, variance = expected
    assert [result[k] for k in ("mean", "sunlit_mean", "shaded_mean")] == pytest.approx([mean] * 3, rel=1e-15)
    assert result["second_moment"] == pytest.approx(second, rel=1e-15)
    assert result["variance"] == pytest.approx(variance, rel=1e-15, abs=0)
    assert [result[k] for k in list(result)[5:]] == [
        "embree", "turbid_state_weighted_reduction_test", "embree.cpp.turbid_state_weighted_test", True]


@pytest.mark.parametrize("values, weights, message", [
    ([1, 3], [1, 0], "weighted Turbid reduction input must be finite and positive"),
    ([1, 3], [1, -1], "weighted Turbid reduction input must be finite and positive"),
    ([1, float("nan")], [1, 1], "weighted Turbid reduction input must be finite and positive"),
    ([1, 3], [1, float("inf")], "weighted Turbid reduction input must be finite and positive"),
    ([1e39, 3], [1, 1], "weighted Turbid reduction input must be finite and positive"),  # infinite as float32
    ([], [], "weighted Turbid reduction requires equally-sized values/weights"),
    ([1, 3], [1], "weighted Turbid reduction requires equally-sized values/weights"),
])
def test_weighted_reduction_refusals(te, values, weights, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        te._test_turbid_weighted_reduction_embree(te.EmbreeSceneManager(), values, weights)
    with pytest.raises(TypeError):
        te._test_turbid_weighted_reduction_embree(te.EmbreeSceneManager(), "13", [1, 1])
