"""The joint thermo-physiology process from Python: a converged run committed into the scene, the pre-commit
validation proved by injected faults, the test hook's arguments, and the closed forms of a converged result."""

import numpy as np
import pytest

from joint_run_scenes import FAULTS, PREFIX, JointCube


@pytest.fixture
def cube(te):
    return JointCube(te)


def test_fresh_scene_has_no_joint_state(cube):
    state, publication = cube.debug()
    assert state == {"state_id": 0, "has_values": False}
    assert list(publication) == ["primitive_temperature", "primitive_emissivity", "instance_temperature_sunlit",
                                 "instance_temperature_shaded", "instance_sunlit_fraction", "instance_emissivity"]
    assert all(values == [] for values in publication.values())


def test_fault_table(te, cube):
    request = cube.request()
    before = cube.debug()
    for k, detail in FAULTS.items():
        te._fail_next_joint_result_validation_embree(cube.scene, k)
        with pytest.raises(RuntimeError) as failure:
            cube.run(request)
        assert str(failure.value) == PREFIX + detail, k
        assert cube.debug() == before, k
    result = cube.run(request)
    assert result["converged"] is True
    assert cube.debug()[0]["has_values"] is True


def test_prescribed_leaf_cannot_hide_a_corrupted_yield(te, cube):
    request = cube.request(leaf_mode=0)
    before = cube.debug()
    for k in (3, 17, 18):
        te._fail_next_joint_result_validation_embree(cube.scene, k)
        with pytest.raises(RuntimeError, match="phi_f identity"):
            cube.run(request)
        assert cube.debug() == before, k


def test_injection_refusals(te, cube):
    mesh_only = cube.request(turbid=False)
    te._fail_next_joint_result_validation_embree(cube.scene, 5)
    with pytest.raises(RuntimeError, match="cannot inject malformed empty Turbid token"):
        cube.run(mesh_only)
    te._fail_next_joint_result_validation_embree(cube.scene, 29)
    with pytest.raises(RuntimeError, match="unknown joint validation fault"):
        cube.run(mesh_only)
    for bad in (256, -1):
        with pytest.raises(OverflowError, match=r"^fault must be an integer in \[0, 255\]$"):
            te._fail_next_joint_result_validation_embree(cube.scene, bad)
    with pytest.raises(TypeError, match="^fault must be an integer, not float$"):
        te._fail_next_joint_result_validation_embree(cube.scene, 2.0)
    te._fail_next_joint_result_validation_embree(cube.scene, 0)
    te._fail_next_joint_result_validation_embree(cube.scene, 255)  # disarms
    assert cube.run(mesh_only)["converged"] is True

    unconverged = cube.request(turbid=False)
    unconverged["max_iterations"] = 1
    unconverged["initial_temperature_sunlit"][:] = 340.0
    te._fail_next_joint_result_validation_embree(cube.scene, 0)
    result = cube.run(unconverged)
    assert result["converged"] is False and np.isnan(result["temperature"][0])
    assert cube.run(mesh_only)["converged"] is True  # the fault was spent


def test_converged_run_is_committed(te, cube):
    result = cube.run()
    assert result["converged"] is True
    state, publication = cube.debug()
    assert state["has_values"] is True and state["state_id"] > 0
    f, sun, shade = (result[k][0] for k in ("sunlit_fraction", "temperature_sunlit", "temperature_shaded"))
    effective = ((1 - f) * float(shade) ** 4 + f * float(sun) ** 4) ** 0.25
    assert publication["primitive_temperature"][0] == pytest.approx(effective, rel=2e-6, abs=2e-4)
    tokens = result["turbid_state_tokens"]
    assert list(tokens) == [cube.domain_id]
    assert tokens[cube.domain_id]["stage"] == "static_physiology"
    values = cube.sample_values(tokens[cube.domain_id], ["temperature"])
    assert np.allclose(values["temperature"]["sunlit"], result["temperature_sunlit"][1])
    with pytest.raises(ValueError, match="joint Turbid state requires resident radiation"):
        cube.run()
    assert cube.debug()[0]["state_id"] == state["state_id"]


def test_closed_forms_of_a_converged_run(cube):
    request = cube.request()
    result = cube.run(request)
    assert result["converged"] is True
    f = result["sunlit_fraction"].astype(np.float64)
    dynamic = request["dynamic"] == 1
    for key in ("temperature", "an", "gs", "phi_f", "net_radiation", "sensible_heat", "latent_heat"):
        mixed = f * result[key + "_sunlit"] + (1 - f) * result[key + "_shaded"]
        np.testing.assert_allclose(result[key][dynamic], mixed[dynamic], rtol=2e-5, atol=2e-4, err_msg=key)
    rn, h, le = (result[k].astype(np.float64) for k in ("net_radiation", "sensible_heat", "latent_heat"))
    ground = request["ground_heat_fraction"] * rn + request["ground_heat"]
    assert np.all(np.abs(rn - h - le - ground)[dynamic] <= request["energy_tolerance"] + 1e-4)
