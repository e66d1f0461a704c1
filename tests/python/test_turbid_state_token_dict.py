import numpy as np
import pytest

CAST_ERROR = RuntimeError  # the binding layer's refusal of a value it cannot convert

# The native fixture token: distinct values, so a field packed or parsed in
# place of another shows.
FIXTURE = {
    "state_id": 101,
    "domain_id": 102,
    "stage": "static_physiology",
    "workflow_revision": 104,
    "domain_revision": 105,
    "geometry_revision": 108,
    "transport_revision": 106,
    "property_revision": 109,
    "illumination_revision": 110,
    "microclimate_revision": 111,
    "sampling_revision": 112,
    "state_revision": 107,
    "scientific_fingerprint": 113,
}

# What the test module packs after the token keys: the backend and executor
# are the caller's.
EXECUTION = {"backend": "gpu", "workflow": "turbid_state_residency", "executor": "gpu.state", "native": True}


def token(**changes):
    t = dict(FIXTURE, **changes)
    return {k: v for k, v in t.items() if v is not None}


def test_the_native_token_packs_every_field_under_its_key_in_order(tt):
    packed = tt.state_token_fixture()
    assert list(packed.items()) == list(FIXTURE.items()) + list(EXECUTION.items())
    packed = tt.state_token_fixture(backend="embree", executor="embree.cpp.turbid_state")
    assert list(packed)[13:] == list(EXECUTION)
    assert (packed["backend"], packed["executor"]) == ("embree", "embree.cpp.turbid_state")
    assert [tt.state_token_fixture(s)["stage"] for s in range(4)] == [
        "generic", "radiation", "static_physiology", "energy_balance"]
    with pytest.raises(ValueError, match="^reserved Turbid workflow stage$"):
        tt.state_token_fixture(4)


def test_a_packed_token_parses_back_equal_and_any_changed_field_makes_it_unequal(tt):
    packed = tt.state_token_fixture()
    assert tt.equals_state_token_fixture(packed)
    assert tt.equals_state_token_fixture(dict(packed, backend="embree", native=True))  # extra keys are ignored
    for key, value in FIXTURE.items():
        changed = "energy_balance" if key == "stage" else value + 1000
        assert not tt.equals_state_token_fixture(dict(packed, **{key: changed})), key


U64_MAX = 2**64 - 1


@pytest.mark.parametrize(
    "changes, error, message",
    [
        ({"stage": "radiation", "scientific_fingerprint": None}, None, ""),
        ({"scientific_fingerprint": None}, ValueError, "static-physiology state token scientific fingerprint is zero"),
        ({"microclimate_revision": 0, "sampling_revision": 0}, ValueError, "microclimate revision must be non-zero"),
        ({"state_id": 0}, ValueError, "state token id must be non-zero"),
        ({"state_revision": 0}, ValueError, "state revision must be non-zero"),
        ({"stage": "Radiation"}, ValueError, "reserved Turbid workflow stage"),
        ({"stage": "energy-balance"}, ValueError, "reserved Turbid workflow stage"),
        ({"stage": 1}, CAST_ERROR, ""),
        ({"state_id": 1.0}, CAST_ERROR, ""),
        ({"state_id": -1}, OverflowError, "state_id must be an integer in [0, 18446744073709551615]"),
        ({"domain_id": 2**64}, OverflowError, "domain_id must be an integer in [0, 18446744073709551615]"),
        ({"domain_revision": None}, KeyError, "domain_revision"),
        # Read as strictly as the other fields: a float fingerprint is not cut to an integer.
        ({"scientific_fingerprint": 7.9}, CAST_ERROR, ""),
        ({"scientific_fingerprint": "12"}, CAST_ERROR, ""),
    ],
)
def test_parsing_refuses_incomplete_or_malformed_tokens(tt, changes, error, message):
    if error is None:
        assert tt.parse_state_token(token(**changes)) == dict(token(**dict(changes, scientific_fingerprint=0)),
                                                               **EXECUTION)
        return
    with pytest.raises(error) as raised:
        tt.parse_state_token(token(**changes))
    assert message in str(raised.value)


def test_integer_like_values_and_the_full_range_are_accepted(tt):
    parsed = tt.parse_state_token(
        token(state_id=np.uint64(U64_MAX), domain_id=True, scientific_fingerprint=np.int32(12)))
    assert (parsed["state_id"], parsed["domain_id"], parsed["scientific_fingerprint"]) == (U64_MAX, 1, 12)
