"""The joint thermo-physiology request: how its dictionary is read, the checks that refuse it (in the order they
fire), its environment fingerprint against the host's reference, and the element tables it takes whose results
only the check of the solved result can judge."""

import numpy as np
import pytest

from joint_requests import joint_request, signed, NO_MODEL_ROW
from request_edits import edited, set_at


def moved_into_microclimate(key):
    def change(request):
        request["microclimate"][key] = request.pop(key)
        return request
    return change


def terrain_twin(request):
    """Element 2 made a second terrain element with the same inputs as element 3."""
    for key, value in request.items():
        if isinstance(value, np.ndarray) and value.shape == (4,) and key != "stable_ids":
            value[2] = value[3]
    return request


# (case, edit, expected): None accepts, a string is the ValueError's message, a class with a key the error raised.
CASES = [
    ("empty stable ids, later arrays of any length",
     lambda r: edited(r, stable_ids=np.array([], np.uint64), formulation=np.array([], np.uint8),
                      areas=np.ones(7, np.float32)),
     "joint elements must be a non-empty buffer"),
    ("areas as a list", lambda r: edited(r, areas=[1.0, 2.0, 3.0, 4.0]), None),
    ("two-dimensional emissivity", lambda r: edited(r, emissivity=np.full((4, 1), 0.97, np.float32)),
     "emissivity must be a contiguous one-dimensional array"),
    ("formulation as a list", lambda r: edited(r, formulation=[1, 0, 0, 0]),
     "formulation must be a contiguous one-dimensional uint8 array"),
    ("microclimate as key/value pairs", lambda r: edited(r, microclimate=lambda m: list(m.items())), None),
    ("vapor pressure only inside the microclimate", moved_into_microclimate("vapor_pressure"),
     (KeyError, "vapor_pressure")),
    ("damping 1", lambda r: edited(r, damping=1.0), None),
    ("damping above 1", lambda r: edited(r, damping=1.0000001), "damping must be in (0, 1]"),
    ("repeated stable id", lambda r: edited(r, stable_ids=set_at(2, 11)), "joint element stable_id must be unique"),
    ("dynamic prescribed element", lambda r: edited(r, dynamic=set_at(2, 1)),
     "prescribed temperature element cannot be dynamic"),
    ("Farquhar element without a model row", lambda r: edited(r, farquhar_indices=set_at(0, NO_MODEL_ROW)),
     "farquhar element requires a model row"),
    ("surface with a model row", lambda r: edited(r, farquhar_indices=set_at(1, 5)),
     "non-farquhar element cannot reference a model row"),
    ("SCOPE-type leaf with a Jmax", lambda r: signed(edited(r, formulation=set_at(0, 0), jmax25=set_at(0, 1e-4))),
     "joint formulation capacity input is outside its domain"),
    ("SCOPE-type leaf without a Ball-Berry intercept",
     lambda r: signed(edited(r, formulation=set_at(0, 0), jmax25=set_at(0, 0.0), ball_berry_intercept=set_at(0, 0.0))),
     "joint Scope input is outside its domain"),
    # Element tables taken as they stand: elements that share a primitive, the terrain or an instance are
    # solved each on its own, and the check of the solved result refuses their sources when they disagree.
    ("two mesh elements on one primitive", lambda r: edited(r, local_indices=set_at(1, 0)), None),
    ("a mesh element on a terrain primitive", lambda r: edited(r, local_indices=set_at(1, 3)), None),
    ("two terrain elements alike", terrain_twin, None),
    ("two terrain elements of different ground heat",
     lambda r: edited(terrain_twin(r), ground_heat=set_at(2, 4.0)), None),
    ("two turbid owners on one instance",
     lambda r: edited(r, representation_codes=set_at([1, 2], 1), domain_ids=set_at([1, 2], 9),
                      transport_instance_ids=set_at([1, 2], 3)), None),
    ("an unknown representation", lambda r: edited(r, representation_codes=set_at(1, 9)), None),
    ("a model row past the element rows", lambda r: edited(r, farquhar_indices=set_at(0, 7)), None),
    ("terrain primitives without a terrain element",
     lambda r: edited(r, representation_codes=set_at(3, 0), local_indices=set_at(3, 3),
                      terrain_primitive_indices=np.array([10**6], np.uint32)), None),
]


@pytest.mark.parametrize("case, edit, expected", CASES, ids=[c[0] for c in CASES])
def test_request_is_read_and_checked_in_order(pf, case, edit, expected):
    request = edit(joint_request())
    if expected is None:
        assert pf._parse_joint_thermo_physiology_request(request) == 4
        return
    error, message = expected if isinstance(expected, tuple) else (ValueError, expected)
    with pytest.raises(error) as raised:
        pf._parse_joint_thermo_physiology_request(request)
    assert (raised.value.args[0] if error is KeyError else str(raised.value)) == message


ONE_ULP_ABOVE_400 = float(np.nextafter(np.float32(400.0), np.float32(500.0)))

# Edits made after the host signed the request.
FINGERPRINT_CASES = [
    ("as signed", lambda r: r, True),
    ("sky longwave is not part of it", lambda r: edited(r, sky_lw_radiance=351.0), True),
    ("co2 one unit in the last place higher", lambda r: edited(r, microclimate=lambda m: {**m, "co2": ONE_ULP_ABOVE_400}),
     False),
    ("formulation of a surface is not part of it", lambda r: edited(r, formulation=set_at(1, 1)), True),
    ("formulation of a Farquhar leaf is", lambda r: edited(r, formulation=set_at(0, 0), jmax25=set_at(0, 0.0)), False),
    ("zero never matches", lambda r: edited(r, environment_fingerprint=0), False),
]


@pytest.mark.parametrize("case, edit, matches", FINGERPRINT_CASES, ids=[c[0] for c in FINGERPRINT_CASES])
def test_fingerprint_is_the_hosts(pf, case, edit, matches):
    request = edit(joint_request())
    if matches:
        assert pf._parse_joint_thermo_physiology_request(request) == 4
        return
    with pytest.raises(ValueError, match="^joint scientific environment fingerprint mismatch$"):
        pf._parse_joint_thermo_physiology_request(request)


@pytest.mark.parametrize("key, value, error, message", [
    ("environment_fingerprint", 1.0, RuntimeError, "Unable to cast"),
    ("environment_fingerprint", -1, OverflowError, r"environment_fingerprint must be an integer in \[0, "),
    ("max_iterations", 3.0, RuntimeError, "Unable to cast"),
])
def test_scalars_refused_by_their_conversion(pf, key, value, error, message):
    with pytest.raises(error, match=message):
        pf._parse_joint_thermo_physiology_request(edited(joint_request(), **{key: value}))
