"""The turbid process requests read from their dictionaries, through the test module against a hand-built resident
domain of two components, and the packing of their results. The order of the validators' checks is tested in C++."""

import enum
import re

import numpy as np
import pytest

import environment_fingerprints
from request_edits import edited
from turbid_process_requests import (RADIATION_TOKEN, energy_balance_request, radiation_request,
                                     static_physiology_request, with_fingerprint)

CAST_ERROR = RuntimeError  # the binding layer's refusal of a value it cannot convert


def f32(values):
    return [float(v) for v in np.float32(values)]


def parse(tt, kind, request, owners=2):
    return {
        "radiation": tt.parse_radiation_request,
        "static_physiology": tt.parse_static_physiology_request,
        "energy_balance": tt.parse_energy_balance_request,
    }[kind](request, owners)


def build(kind):
    return {
        "radiation": radiation_request,
        "static_physiology": static_physiology_request,
        "energy_balance": energy_balance_request,
    }[kind]()


def owner_edit(j, **changes):
    """An edit of owner j's dictionary."""
    def change(owners):
        owners = [dict(o) for o in owners]
        edited(owners[j], **changes)
        return owners
    return change


def test_every_radiation_value_reaches_its_place_in_the_view(tt):
    request = radiation_request()
    owners = request["owners"]
    assert tt.parse_radiation_request(request) == {
        "contract_revision": 4,
        "workflow_revision": 11,
        "wavelengths": f32(request["wavelengths"]),
        "band_widths": f32(request["band_widths"]),
        "sun_direction": f32(request["sun_direction"]),
        "direct_irradiance": f32(request["direct_irradiance"]),
        "sky_radiance": f32(request["sky_radiance"]),
        "owners": [(1, 10, 100, 3, 5), (1, 11, 101, 4, 6)],
        # Owner-major: all bands of owner 0, then owner 1.
        **{key: f32(owners[0][key] + owners[1][key])
           for key in ("reflectance", "back_reflectance", "transmittance", "absorption_driver_fraction")},
        "rays_per_sample": 8,
        "max_depth": 6,
        "seed": 2**40 + 3,
    }


def test_every_static_physiology_value_reaches_its_place_in_the_view(tt):
    request = static_physiology_request()
    view = tt.parse_static_physiology_request(request)
    environment = ("co2", "relative_humidity", "pressure", "oxygen", "vapor_pressure")
    expected_owners = []
    for o in request["owners"]:
        p = {k: v for k, v in o.items() if k not in environment}
        expected_owners.append({k: (v if isinstance(v, int) else f32([v])[0]) for k, v in p.items()})
    assert view == {
        "contract_revision": 4,
        "workflow_revision": 12,
        "radiation_token": dict(RADIATION_TOKEN, scientific_fingerprint=0),
        "owners": expected_owners,
        **{key: f32([o[key] for o in request["owners"]]) for key in environment},
        "environment_fingerprint": request["environment_fingerprint"],
        "max_iterations": 50,
        "tolerance": f32([0.001])[0],
    }
    assert list(view["owners"][0]) == list(expected_owners[0])


def test_every_energy_balance_value_reaches_its_place_and_an_active_flag_of_2_is_stored_as_true(tt):
    request = edited(energy_balance_request(), owners=owner_edit(1, active=2))
    record = tt.parse_energy_balance_request(request)
    scalars = ("air_temperature", "vapor_pressure", "pressure", "wind", "sky_lw_radiance", "convergence_tolerance",
               "damping", "newton_tolerance")
    owner_keys = ("emissivity", "sidedness", "leaf_width", "stomata_sides", "sensible_derivative",
                  "latent_coefficient", "ground_heat", "ground_heat_fraction")
    assert record == {
        "contract_revision": 4,
        "workflow_revision": 13,
        "source_token": dict(RADIATION_TOKEN, scientific_fingerprint=0),
        **{key: f32([request[key]])[0] for key in scalars},
        "rays_per_sample": 16,
        "max_depth": 4,
        "max_iterations": 30,
        "newton_max_iterations": 20,
        "owners": [(o["transport_medium_id"], o["transport_instance_id"], 1, *f32([o[k] for k in owner_keys]))
                   for o in request["owners"]],
    }


class Huge:
    """A sequence that claims `n` entries and holds none."""

    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n

    def __getitem__(self, i):
        raise IndexError(i)


def cast_refusal(type_name):
    return f"^Unable to cast Python instance of type <class '{type_name}'>"


U32, U64, I32 = "[0, 4294967295]", "[0, 18446744073709551615]", "[-2147483648, 2147483647]"


def range_refusal(name, bounds):
    return "^" + re.escape(f"{name} must be an integer in {bounds}") + "$"


def array_refusal(name):
    return f"^{name} must be a one-dimensional float array$"


@pytest.mark.parametrize(
    "kind, changes, error, message",
    [
        ("radiation", {"rays_per_sample": 8.0}, CAST_ERROR, cast_refusal("float")),
        # A NumPy float is not truncated either (8.5 rays would become 8).
        ("radiation", {"rays_per_sample": np.float32(8.5)}, CAST_ERROR, cast_refusal("numpy.float32")),
        ("radiation", {"rays_per_sample": -1}, OverflowError, range_refusal("rays_per_sample", U32)),
        ("radiation", {"rays_per_sample": 2**32}, OverflowError, range_refusal("rays_per_sample", U32)),
        ("radiation", {"seed": 2**64}, OverflowError, range_refusal("seed", U64)),
        ("radiation", {"max_depth": "6"}, CAST_ERROR, cast_refusal("str")),
        ("radiation", {"owners": owner_edit(0, transport_medium_id=2**31)}, OverflowError,
         range_refusal("transport_medium_id", I32)),
        ("energy_balance", {"newton_max_iterations": 20.0}, CAST_ERROR, cast_refusal("float")),
        ("energy_balance", {"owners": owner_edit(1, active=1.0)}, CAST_ERROR, cast_refusal("float")),
        ("energy_balance", {"wind": "calm"}, CAST_ERROR, cast_refusal("str")),
        ("static_physiology", {"environment_fingerprint": -1}, OverflowError,
         range_refusal("environment_fingerprint", U64)),
        ("radiation", {"owners": 5}, TypeError, r"^Object of type 'int' is not an instance of 'sequence'$"),
        ("energy_balance", {"owners": {"a": 1}}, TypeError,
         r"^Object of type 'dict' is not an instance of 'sequence'$"),
        ("radiation", {"owners": lambda owners: [owners[0], 5]}, TypeError, "int"),  # dict(5) fails
        ("radiation", {"wavelengths": None}, KeyError, "wavelengths"),
        ("static_physiology", {"owners": owner_edit(1, oxygen=None)}, KeyError, "oxygen"),
        ("radiation", {"wavelengths": []}, ValueError, array_refusal("wavelengths")),
        ("radiation", {"wavelengths": [[550.0, 650.0]]}, ValueError, array_refusal("wavelengths")),
        ("radiation", {"wavelengths": "blue"}, ValueError, array_refusal("wavelengths")),
        ("radiation", {"band_widths": [10.0]}, ValueError, array_refusal("band_widths")),
        ("radiation", {"sky_radiance": 0.25}, ValueError, array_refusal("sky_radiance")),
        ("radiation", {"sun_direction": [0.0, 1.0]}, ValueError, array_refusal("sun_direction")),
        ("radiation", {"owners": owner_edit(1, reflectance=[0.1, 0.2, 0.3])}, ValueError,
         array_refusal("owner reflectance")),
        ("radiation", {"owners": owner_edit(0, transmittance=["x", "y"])}, ValueError,
         array_refusal("owner transmittance")),
        ("radiation", {"owners": Huge(2**62), "wavelengths": [1.0, 2.0, 3.0, 4.0],
                       **{key: [1.0] * 4 for key in ("band_widths", "direct_irradiance", "sky_radiance")}},
         ValueError, "^Turbid radiation owner optics size overflows size_t$"),
        ("radiation", {"owners": Huge(2**31), "wavelengths": [550.0],
                       **{key: [1.0] for key in ("band_widths", "direct_irradiance", "sky_radiance")}},
         ValueError, "^Turbid radiation owner optics exceeds native device indexing$"),
    ],
)
def test_reading_rules_refuse_what_does_not_convert(tt, kind, changes, error, message):
    with pytest.raises(error, match=message):
        parse(tt, kind, edited(build(kind), **changes))


class Pairs(dict):
    pass


@pytest.mark.parametrize(
    "kind, changes",
    [
        ("radiation", {"rays_per_sample": np.uint32(8), "seed": np.uint64(2**40 + 3)}),
        ("radiation", {"owners": lambda owners: [list(owners[0].items()), Pairs(owners[1])]}),
        ("radiation", {"owners": lambda owners: tuple(owners)}),
        ("radiation", {"wavelengths": np.array([550, 650], dtype=np.int64),
                       "sky_radiance": np.array([0.25, 0.125])}),
        ("energy_balance", {"source_token": lambda t: list(t.items()), "max_depth": np.int16(4),
                            "wind": np.float64(1.75), "damping": np.float32(0.5)}),
        ("static_physiology", {"radiation_token": lambda t: list(t.items()), "max_iterations": np.int64(50)}),
    ],
)
def test_reading_rules_accept_numpy_scalars_pair_lists_and_other_sequences(tt, kind, changes):
    assert parse(tt, kind, edited(build(kind), **changes)) == parse(tt, kind, build(kind))


class Formulation(enum.IntEnum):
    SCOPE = 0
    JMAX = 1


def jmax_owner(formulation):
    return owner_edit(1, formulation=formulation, jmax25=120.0)


@pytest.mark.parametrize(
    "formulation, message",
    [
        (True, "^formulation must contain exact integer enum values$"),
        (1.0, "^formulation must contain exact integer enum values$"),
        (np.int64(1), "^formulation must contain exact integer enum values$"),
        ("1", "^formulation must contain exact integer enum values$"),
        (2, r"^formulation enum is outside \[0, 1\]$"),
        (-1, r"^formulation enum is outside \[0, 1\]$"),
        (2**70, r"^formulation enum is outside \[0, 1\]$"),
        (1, None),
        (Formulation.JMAX, None),
    ],
)
def test_formulation_must_be_an_exact_integer_of_the_enumeration(tt, formulation, message):
    request = edited(static_physiology_request(), owners=jmax_owner(formulation))
    if message is None:
        view = tt.parse_static_physiology_request(with_fingerprint(request))
        assert [o["formulation"] for o in view["owners"]] == [0, 1]
    else:
        with pytest.raises(ValueError, match=message):
            tt.parse_static_physiology_request(request)


def test_the_environment_fingerprint_is_the_hosts_and_covers_only_formulation_activity_and_environment(tt):
    # Both formulations and an inactive owner, so each byte of the layout counts.
    request = with_fingerprint(edited(static_physiology_request(), owners=owner_edit(1, formulation=1,
                                                                                     jmax25=120.0, active=0)))
    fingerprint = request["environment_fingerprint"]
    assert fingerprint == environment_fingerprints.turbid_static_physiology(request["owners"])
    assert tt.parse_static_physiology_request(request)["environment_fingerprint"] == fingerprint

    # Not part of it: the fluorescence flag and the leaf parameters.
    unchanged = edited(dict(request), owners=owner_edit(0, fluorescent=1, vcmax25=61.5))
    assert tt.parse_static_physiology_request(unchanged)["environment_fingerprint"] == fingerprint

    next_oxygen = float(np.nextafter(np.float32(request["owners"][0]["oxygen"]), np.float32(np.inf)))
    for changes in ({"oxygen": next_oxygen}, {"active": 0}, {"formulation": 1, "jmax25": 120.0}):
        with pytest.raises(ValueError, match="^StaticPhysiology scientific environment fingerprint mismatch$"):
            tt.parse_static_physiology_request(edited(dict(request), owners=owner_edit(0, **changes)))


def token_of(stage):
    token = dict(RADIATION_TOKEN, stage=stage)
    if stage == "static_physiology":
        token["scientific_fingerprint"] = 9
    return token


@pytest.mark.parametrize(
    "kind, changes, owners, message",
    [
        ("radiation", {"contract_revision": 3}, 2, "^unsupported Turbid radiation contract revision$"),
        ("radiation", {}, 3, "^Turbid radiation owners must match domain components$"),
        ("radiation", {"owners": lambda owners: owners[::-1]}, 2, "^Turbid radiation owner identity mismatch$"),
        ("static_physiology", {"radiation_token": token_of("static_physiology")}, 2,
         "^StaticPhysiology requires a radiation-stage token$"),
        ("static_physiology", {"radiation_token": token_of("energy_balance")}, 2,
         "^StaticPhysiology requires a radiation-stage token$"),
        ("energy_balance", {"source_token": token_of("energy_balance")}, 2,
         "^TurbidEnergyBalance requires a radiation- or static-physiology-stage token$"),
        ("energy_balance", {"source_token": token_of("static_physiology")}, 2, None),
        # The stage of a physiology source comes before the token's own fields; a balance source's fields come first.
        ("static_physiology", {"radiation_token": dict(token_of("static_physiology"), scientific_fingerprint=0)}, 2,
         "^StaticPhysiology requires a radiation-stage token$"),
        ("static_physiology", {"radiation_token": dict(token_of("energy_balance"), state_id=0)}, 2,
         "^StaticPhysiology requires a radiation-stage token$"),
        ("static_physiology", {"radiation_token": dict(RADIATION_TOKEN, state_id=0)}, 2,
         "^state token id must be non-zero$"),
        ("energy_balance", {"source_token": dict(token_of("energy_balance"), state_id=0)}, 2,
         "^state token id must be non-zero$"),
        ("energy_balance", {"owners": owner_edit(0, sidedness=2.5)}, 2,
         "^invalid TurbidEnergyBalance owner parameters$"),
    ],
)
def test_each_parser_validates_its_record_against_the_resident_domain(tt, kind, changes, owners, message):
    request = edited(build(kind), **changes)
    if message is None:
        parse(tt, kind, request, owners)
    else:
        with pytest.raises(ValueError, match=message):
            parse(tt, kind, request, owners)


def moments(base):
    return tuple(base + k for k in range(5))


def group(fields, **changes):
    return dict({"instance_id": 2**63 + 1, "model_id": 12, "leaf_area": 3.5, "support": 40, "converged": 38,
                 "p_sun": 0.25, "fields": fields}, **changes)


def test_process_state_groups_pack_in_order_with_named_field_moments(tt):
    an, gs = 7, 8  # field codes
    packed = tt.package_process_state([group([(an, moments(1.0)), (gs, moments(10.0)), (an, moments(20.0))]),
                                       group([], instance_id=3)])
    assert packed == [
        {"instance_id": 2**63 + 1, "model_id": 12, "leaf_area": 3.5, "support": 40, "converged": 38,
         "fields": {"an": dict(zip(("mean", "sunlit_mean", "shaded_mean", "second_moment", "variance"),
                                   moments(20.0))),  # a repeated field keeps its last moments
                    "gs": dict(zip(("mean", "sunlit_mean", "shaded_mean", "second_moment", "variance"),
                                   moments(10.0)))}},
        {"instance_id": 3, "model_id": 12, "leaf_area": 3.5, "support": 40, "converged": 38, "fields": {}},
    ]
    assert list(packed[0]) == ["instance_id", "model_id", "leaf_area", "support", "converged", "fields"]
    assert list(packed[0]["fields"]) == ["an", "gs"]
    assert list(packed[0]["fields"]["an"]) == ["mean", "sunlit_mean", "shaded_mean", "second_moment", "variance"]
    assert tt.package_process_state([]) == []


def test_a_field_code_past_the_last_field_is_refused(tt):
    assert list(tt.package_process_state([group([(14, moments(0.0))])])[0]["fields"]) == ["apar_total"]
    with pytest.raises(ValueError, match="^unknown Turbid state field$"):
        tt.package_process_state([group([(6, moments(0.0)), (15, moments(0.0))])])


PROVENANCE_KEYS = ["field_program_profile", "field_program_key", "field_program_requirements",
                   "field_program_source_sha256"]
CPU_SOURCE = "db0d5a7e63d7eb99ecb8a1e1bae7b5b2679a6d040d627f432e8f3692db3428fe"


def test_without_a_selection_the_provenance_keys_are_absent(tt):
    result = {"backend": "embree", "native": True}
    assert tt.pack_field_program_provenance(result, None) == {"backend": "embree", "native": True}


@pytest.mark.parametrize("profile, name", [(0, "constant"), (1, "sampled"), (2, "reconstructed"), (3, "state"),
                                           (7, "unknown")])
def test_a_selection_appends_the_four_provenance_keys_last_in_order(tt, profile, name):
    result = tt.pack_field_program_provenance({"backend": "embree", "native": True}, profile)
    assert list(result) == ["backend", "native"] + PROVENANCE_KEYS
    assert [result[k] for k in PROVENANCE_KEYS] == [name, f"embree:optical_flux:turbid:{name}:2500:v1", "c" * 64,
                                                    CPU_SOURCE]
