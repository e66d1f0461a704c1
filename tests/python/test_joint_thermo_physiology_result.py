"""The joint thermo-physiology result dictionary, packed from a fixture state."""

import numpy as np
import pytest

AFTER_TOKENS = [
    "temperature", "sunlit_fraction", "temperature_sunlit", "temperature_shaded",
    "an", "an_sunlit", "an_shaded", "gs", "gs_sunlit", "gs_shaded",
    "phi_f", "phi_f_sunlit", "phi_f_shaded", "formulation",
    "environment_fingerprint", "fingerprint_schema_version",
    "absorbed_shortwave", "absorbed_longwave", "emitted_longwave",
    "net_radiation", "net_radiation_sunlit", "net_radiation_shaded",
    "sensible_heat", "sensible_heat_sunlit", "sensible_heat_shaded",
    "latent_heat", "latent_heat_sunlit", "latent_heat_shaded",
    "iterations", "converged", "max_temperature_change", "max_energy_residual",
    "max_physiology_change", "mesh", "turbid",
]
EXECUTION = ["backend", "workflow", "executor", "native"]
PROVENANCE = ["field_program_profile", "field_program_key", "field_program_requirements",
              "field_program_source_sha256"]
TOKEN_KEYS = ["state_id", "domain_id", "stage", "workflow_revision", "domain_revision",
              "geometry_revision", "transport_revision", "property_revision",
              "illumination_revision", "microclimate_revision", "sampling_revision",
              "state_revision", "scientific_fingerprint"]


@pytest.mark.parametrize("profile, provenance", [(-1, []), (3, PROVENANCE)])
def test_keys_in_order(pf, profile, provenance):
    result = pf._pack_joint_fixture_result(False, profile, 2)
    assert list(result) == EXECUTION + provenance + ["turbid_state_tokens"] + AFTER_TOKENS
    assert len(result) == 40 + len(provenance)
    assert [result[k] for k in EXECUTION] == [
        "embree", "joint_thermo_physiology", "embree.cpp.joint_thermo_physiology", True]


def test_values_and_types(pf):
    result = pf._pack_joint_fixture_result(False, -1, 2)
    assert result["temperature"].dtype == np.float32
    np.testing.assert_array_equal(result["gs_shaded"], [0.25, 0.5, 0.75])
    assert result["formulation"].dtype == np.uint8
    assert list(result["formulation"]) == [1, 255, 255]
    assert result["environment_fingerprint"] == 0xFFFFFFFFFFFFFFF0
    assert result["fingerprint_schema_version"] == 2
    assert type(result["converged"]) is bool and result["converged"] is True
    assert type(result["iterations"]) is int and result["iterations"] == 7
    assert result["max_physiology_change"] == 0.125
    assert result["mesh"] == {"absorbed_longwave_mean": 1.0}
    assert result["turbid"] == {"absorbed_longwave_mean": 3.0}


def test_one_token_per_domain_keyed_by_its_id(pf):
    tokens = pf._pack_joint_fixture_result(False, -1, 2)["turbid_state_tokens"]
    assert list(tokens) == [5] and type(list(tokens)[0]) is int
    token = tokens[5]
    assert list(token) == TOKEN_KEYS + EXECUTION
    assert token["stage"] == "static_physiology"
    assert (token["state_id"], token["state_revision"]) == (11, 2)
    assert token["workflow"] == "joint_thermo_physiology"


def test_mesh_only(pf):
    result = pf._pack_joint_fixture_result(True, -1, 2)
    assert result["turbid_state_tokens"] == {}
    assert result["turbid"] == {"absorbed_longwave_mean": 0.0}
    assert result["mesh"]["absorbed_longwave_mean"] == pytest.approx(7.0 / 3.0)


def test_arrays_are_copies(pf):
    result = pf._pack_joint_fixture_result(False, -1, 2)
    result["temperature"][0] = 999.0
    assert pf._joint_fixture_temperature() == [0.25, 0.5, 0.75]


def test_reserved_stage_and_unknown_profile(pf):
    with pytest.raises(ValueError, match="reserved Turbid workflow stage"):
        pf._pack_joint_fixture_result(False, -1, 4)
    assert pf._pack_joint_fixture_result(False, 7, 2)["field_program_profile"] == "unknown"
