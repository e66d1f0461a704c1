"""Turbid state builds from Python: tokens, the checks of a build request in their order, validation of tokens,
and builds as transactions."""

import numpy as np
import pytest

from request_edits import edited, set_at
from turbid_state_requests import (FIELDS, STALE_DOMAIN, STALE_STATE, TOKEN_KEYS, resident_domain, side,
                                   state_request)

REQUIRES = "Turbid state requires p_sun, sunlit, and shaded SoA values"
RANGE = "p_sun must be within [0, 1]"


@pytest.fixture
def resident(te):
    scene = te.EmbreeSceneManager()
    domain_id, samples = resident_domain(te, scene)
    return scene, domain_id, samples


def stored_values(te, scene, token, sample_ids):
    """p_sun and both branches of every field of the stored state, through the samples diagnostics."""
    s = te._aggregate_turbid_state_embree(scene, token, FIELDS, "samples", list(sample_ids))["samples"]
    return s["p_sun"], {k: (s[k]["sunlit"], s[k]["shaded"]) for k in FIELDS}


def test_a_build_returns_the_token_of_a_generic_state(te, resident):
    scene, domain_id, samples = resident
    token = te._build_turbid_state_embree(scene, domain_id, state_request(len(samples["sample_id"])))
    assert list(token) == TOKEN_KEYS
    assert token["domain_id"] == domain_id and token["state_id"] > 0
    assert [token[k] for k in ["stage", "workflow_revision", "state_revision", "scientific_fingerprint"]] == [
        "generic", 1, 1, 0]
    assert [token[k] for k in TOKEN_KEYS[13:]] == ["embree", "turbid_state_residency", "embree.cpp.turbid_state",
                                                   True]
    domain = te._turbid_domain_revisions_embree(scene, domain_id)
    for key in TOKEN_KEYS[4:11]:
        assert token[key] == domain[key], key


def test_identical_arrays_keep_the_token_and_a_changed_value_revises_it(te, resident):
    scene, domain_id, samples = resident
    n = len(samples["sample_id"])
    first = te._build_turbid_state_embree(scene, domain_id, state_request(n))
    assert te._build_turbid_state_embree(scene, domain_id, state_request(n)) == first

    changed = state_request(n)
    changed["shaded"]["ci"][3] += 1
    third = te._build_turbid_state_embree(scene, domain_id, changed)
    assert third == dict(first, state_revision=2)
    with pytest.raises(ValueError, match=f"^{STALE_STATE}$"):
        te._validate_turbid_state_token_embree(scene, first)
    assert stored_values(te, scene, third, samples["sample_id"])[1]["ci"][1][3] == changed["shaded"]["ci"][3]


def without(key):
    return lambda s: {k: v for k, v in s.items() if k != key}


def sunlit(**changes):
    return lambda s: edited(dict(s), **changes)


def flags(value):
    return set_at(0, value)


N = 8  # samples of the resident fixture domain
# Each case edits the request of state_request(N); the table runs in the order in which the checks run, and a
# case that breaks two rules expects the first.
REFUSED = [
    ("stale domain before the request is read", None, ValueError, STALE_DOMAIN),
    ("no p_sun", {"p_sun": None}, ValueError, REQUIRES),
    ("no sunlit", {"sunlit": None}, ValueError, REQUIRES),
    ("no shaded, whatever p_sun holds", {"shaded": None, "p_sun": np.zeros((2, 2))}, ValueError, REQUIRES),
    ("p_sun of shape (n, 1)", {"p_sun": lambda p: p.reshape(N, 1)}, ValueError,
     "p_sun must be a one-dimensional sample array"),
    ("p_sun of n + 1", {"p_sun": np.full(N + 1, 0.5)}, ValueError, "p_sun must be a one-dimensional sample array"),
    ("p_sun None", {"p_sun": lambda p: None}, ValueError, "p_sun must be a one-dimensional sample array"),
    ("p_sun ragged", {"p_sun": [[0.5], [0.5, 0.5]]}, ValueError, "p_sun must be a one-dimensional sample array"),
    ("sunlit without only apar_total", {"sunlit": without("apar_total")}, ValueError,
     "sunlit Turbid state is missing apar_total"),
    ("sunlit read whole before shaded is converted", {"sunlit": without("apar"), "shaded": 5}, ValueError,
     "sunlit Turbid state is missing apar"),
    ("a short field", {"sunlit": sunlit(gs=lambda a: a[1:])}, ValueError,
     "sunlit.gs must be a one-dimensional sample array"),
    ("no flags", {"sunlit": without("converged")}, ValueError, "sunlit Turbid state is missing converged"),
    ("flags of n + 1", {"sunlit": sunlit(converged=np.ones(N + 1, np.uint8))}, ValueError,
     "sunlit.converged must be a sample array"),
    ("shaded side an int", {"shaded": 5}, TypeError, ""),
    ("shaded without apar_total", {"shaded": without("apar_total")}, ValueError,
     "shaded Turbid state is missing apar_total"),
    ("a NaN field before p_sun", {"sunlit": sunlit(gs=set_at(2, np.nan)), "p_sun": set_at(0, 1.5)}, ValueError,
     "non-finite Turbid state field: gs"),
    ("shaded infinity", {"shaded": sunlit(an=set_at(0, np.inf))}, ValueError, "non-finite Turbid state field: an"),
    ("p_sun 1.5", {"p_sun": set_at(0, 1.5)}, ValueError, RANGE),
    ("p_sun NaN", {"p_sun": set_at(N - 1, np.nan)}, ValueError, RANGE),
    ("p_sun below 0", {"p_sun": set_at(0, -1e-7)}, ValueError, RANGE),
    ("flag 2 passes the read", {"shaded": sunlit(converged=flags(2))}, ValueError,
     "Turbid convergence flag must be zero or one"),
    # A forced cast would have made these 0, 1, 1 and 1.
    ("flag 256", {"sunlit": sunlit(converged=np.full(N, 256))}, ValueError, "sunlit.converged must be a sample array"),
    ("flag -255", {"sunlit": sunlit(converged=[-255] + [1] * (N - 1))}, ValueError,
     "sunlit.converged must be a sample array"),
    ("flag 1.7", {"shaded": sunlit(converged=np.full(N, 1.7))}, ValueError, "shaded.converged must be a sample array"),
    ("flag NaN", {"shaded": sunlit(converged=np.full(N, np.nan))}, ValueError,
     "shaded.converged must be a sample array"),
    ("complex flags", {"sunlit": sunlit(converged=np.ones(N, complex))}, ValueError,
     "sunlit.converged must be a sample array"),
    ("flags as text", {"sunlit": sunlit(converged=["1"] * N)}, ValueError, "sunlit.converged must be a sample array"),
    ("complex p_sun", {"p_sun": np.full(N, 0.5 + 0.5j)}, ValueError, "p_sun must be a one-dimensional sample array"),
    ("complex field", {"sunlit": sunlit(apar=lambda a: a.astype(np.complex64))}, ValueError,
     "sunlit.apar must be a one-dimensional sample array"),
    ("complex field as a list", {"shaded": sunlit(temperature=[1j] * N)}, ValueError,
     "shaded.temperature must be a one-dimensional sample array"),
]


@pytest.mark.parametrize("changes, error, message", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_refused_builds_fail_in_check_order_and_change_nothing(te, resident, changes, error, message):
    scene, domain_id, _ = resident
    te._build_turbid_state_embree(scene, domain_id, state_request(N, p_sun=0.25))
    before = te._debug_turbid_state_residency_embree(scene)
    request = state_request(N)
    if changes is None:
        domain_id, request = domain_id + 1000, {}
    else:
        edited(request, **changes)
    with pytest.raises(error) as raised:
        te._build_turbid_state_embree(scene, domain_id, request)
    if message:
        assert str(raised.value) == message
    assert te._debug_turbid_state_residency_embree(scene) == before


def pairs(s):
    return list(s.items())


ACCEPTED = [
    ("p_sun a list of floats", {"p_sun": lambda p: [float(x) for x in p]}),
    ("p_sun float64", {"p_sun": lambda p: p.astype(np.float64)}),
    ("p_sun ints", {"p_sun": np.zeros(N, np.int64)}),
    ("a strided field", {"sunlit": sunlit(gs=lambda a: np.repeat(a, 2)[::2])}),
    ("sides as lists of pairs", {"sunlit": pairs, "shaded": pairs}),
    ("flags as bools", {"sunlit": sunlit(converged=np.array([True, False] * (N // 2)))}),
    ("flags as whole floats", {"shaded": sunlit(converged=np.array([0.0, 1.0] * (N // 2)))}),
    ("flags as a list of ints", {"shaded": sunlit(converged=[1, 0] * (N // 2))}),
]


@pytest.mark.parametrize("changes", [c[1] for c in ACCEPTED], ids=[c[0] for c in ACCEPTED])
def test_array_likes_are_read_as_their_values(te, resident, changes):
    scene, domain_id, samples = resident
    request = edited(state_request(N), **changes)
    token = te._build_turbid_state_embree(scene, domain_id, request)

    p_sun, values = stored_values(te, scene, token, samples["sample_id"])
    assert np.array_equal(p_sun, np.asarray(request["p_sun"], np.float32))
    sides = [dict(request[name]) for name in ("sunlit", "shaded")]
    for key in FIELDS:
        for stored, given in zip(values[key], sides):
            assert np.array_equal(stored, np.asarray(given[key], np.float32)), key
    groups = te._aggregate_turbid_state_embree(scene, token, ["apar"], "components", None)["groups"]
    both = np.asarray(sides[0]["converged"], bool) & np.asarray(sides[1]["converged"], bool)
    assert [g["converged"] for g in groups] == [both[:4].sum(), both[4:].sum()]


def test_an_armed_packaging_failure_leaves_the_store_as_it_was(te, resident):
    scene, domain_id, samples = resident
    first = te._build_turbid_state_embree(scene, domain_id, state_request(N))
    before = te._debug_turbid_state_residency_embree(scene)
    te._set_turbid_commit_failure_embree(scene, "state_packaging")
    with pytest.raises(RuntimeError, match="^Injected Embree Turbid commit failure: state_packaging$"):
        te._build_turbid_state_embree(scene, domain_id, state_request(N, p_sun=0.75))
    assert te._debug_turbid_state_residency_embree(scene) == before
    assert te._validate_turbid_state_token_embree(scene, first)["state_revision"] == 1

    second = te._build_turbid_state_embree(scene, domain_id, state_request(N, p_sun=0.75))
    assert second == dict(first, state_revision=2)
    after = te._debug_turbid_state_residency_embree(scene)
    assert (after["commit_count"], after["generation_count"]) == (before["commit_count"] + 1,
                                                                  before["generation_count"] + 1)


def test_validation_returns_the_stored_token_as_a_validation_record(te, resident):
    scene, domain_id, _ = resident
    token = te._build_turbid_state_embree(scene, domain_id, state_request(N))
    before = te._debug_turbid_state_residency_embree(scene)
    validated = te._validate_turbid_state_token_embree(scene, token)
    assert list(validated.items()) == list(dict(token, workflow="turbid_state_validation",
                                                executor="embree.cpp.turbid_state_validation").items())
    without_fingerprint = {k: v for k, v in token.items() if k != "scientific_fingerprint"}
    assert te._validate_turbid_state_token_embree(scene, without_fingerprint) == validated
    assert te._debug_turbid_state_residency_embree(scene) == before


@pytest.mark.parametrize("changes, error, message", [
    ({"stage": "dynamic"}, ValueError, "reserved Turbid workflow stage"),
    ({"state_revision": 0}, ValueError, "state revision must be non-zero"),
    ({"state_revision": 2}, ValueError, STALE_STATE),
    ({"stage": "radiation"}, ValueError, STALE_STATE),
    ({"scientific_fingerprint": 5}, ValueError, STALE_STATE),
    ({"sampling_revision": None}, KeyError, "request key 'sampling_revision' is missing"),
    ({"state_id": 1.0}, RuntimeError, ""),
])
def test_validation_refuses_tokens_that_do_not_name_the_stored_state(te, resident, changes, error, message):
    scene, domain_id, _ = resident
    token = edited(te._build_turbid_state_embree(scene, domain_id, state_request(N)), **changes)
    with pytest.raises(error) as raised:
        te._validate_turbid_state_token_embree(scene, token)
    if message:
        assert str(raised.value) == message


def test_a_rebuilt_domain_leaves_earlier_state_tokens_stale(te, resident):
    scene, domain_id, _ = resident
    token = te._build_turbid_state_embree(scene, domain_id, state_request(N))
    te._extend_turbid_samples_embree(scene, domain_id, {"quality": "preview", "sample_budget": 8, "seed": 3,
                                                        "orientation_theta_bins": 4, "orientation_phi_bins": 8,
                                                        "max_samples_per_leaf_cell": 64})
    with pytest.raises(ValueError, match=f"^{STALE_STATE}$"):
        te._validate_turbid_state_token_embree(scene, token)
    assert te._debug_turbid_state_residency_embree(scene)["states"] == []


def test_arguments_are_positional_and_typed(te, resident):
    scene, domain_id, _ = resident
    with pytest.raises(TypeError):
        te._build_turbid_state_embree(scene=scene, domain_id=domain_id, request=state_request(N))
    with pytest.raises(TypeError):
        te._build_turbid_state_embree(scene, -1, state_request(N))
    with pytest.raises(TypeError):
        te._build_turbid_state_embree(scene, domain_id, list(state_request(N).items()))
    with pytest.raises(TypeError):
        te._validate_turbid_state_token_embree(object(), {})
