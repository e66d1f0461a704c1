"""The joint thermo-physiology process on the Vulkan module: the CPU module's solution on the same scenes, the
result's layout, the pre-commit validation proved by injected faults, and the commit's generations and counters."""

import hashlib
import os

import numpy as np
import pytest

from joint_requests import signed
from joint_run_scenes import FAULTS, PREFIX, JointCube
from turbid_process_scenes import LeafCube

GENERATION_FAILURE = "Vulkan joint thermo-physiology generation allocation failed. No fallback was performed."
PHYSIOLOGY = ("an", "an_sunlit", "an_shaded", "gs", "gs_sunlit", "gs_shaded", "phi_f", "phi_f_sunlit", "phi_f_shaded")
TEMPERATURES = ("temperature", "temperature_sunlit", "temperature_shaded")
COUNTERS = ("joint_generation", "mesh_generation", "turbid_generation", "iteration_dispatches", "scalar_downloads",
            "element_downloads")


@pytest.fixture
def cube(tv, vk_context):
    return JointCube(tv, device=vk_context)


def counters(cube):
    state, _ = cube.debug()
    return {key: state[key] for key in COUNTERS}


# The leaf sits on the cube's wall: two-sided, its lower face looks into the turbid medium the wall bounds.
@pytest.mark.parametrize("turbid, terrain, leaf_sides", [(False, False, 1.0), (True, True, 1.0), (False, False, 2.0)],
                         ids=["mesh", "mesh_terrain_turbid", "two_sided_leaf_on_medium_wall"])
def test_same_solution_as_the_cpu_module(te, tv, vk_context, turbid, terrain, leaf_sides):
    host, device = JointCube(te), JointCube(tv, device=vk_context)
    requests = [cube.request(turbid=turbid, terrain=terrain) for cube in (host, device)]
    for request in requests:
        request["sidedness"][0] = leaf_sides
    store = device.residency()
    expected, result = host.run(requests[0]), device.run(requests[1])
    assert (result["converged"], result["iterations"]) == (expected["converged"], expected["iterations"])
    assert result["converged"] is True
    # Every sweep ran on the device; a turbid state written there is installed without an upload.
    assert result["residency"]["iteration_dispatches"] == result["iterations"]
    committed = device.residency()
    assert [committed[k] - store[k] for k in ("allocation_count", "upload_count", "device_reduction_count")] == (
        [2, 0, 1] if turbid else [0, 0, 0])
    for key in TEMPERATURES:
        np.testing.assert_allclose(result[key], expected[key], rtol=0, atol=0.05, err_msg=key)
    for key in PHYSIOLOGY:
        np.testing.assert_allclose(result[key], expected[key], rtol=1e-4, atol=1e-7, err_msg=key)
    assert result["formulation"].tolist() == expected["formulation"].tolist()

    tokens = result["turbid_state_tokens"]
    assert list(tokens) == ([device.domain_id] if turbid else [])
    assert all(token["stage"] == "static_physiology" for token in tokens.values())

    # The publication is the staged one: each mesh primitive at its element's radiative temperature.
    (_, published), (_, host_published) = device.debug(), host.debug()
    f, sun, shade = (float(result[k][0]) for k in ("sunlit_fraction", "temperature_sunlit", "temperature_shaded"))
    assert published["primitive_temperature"][0] == pytest.approx(((1 - f) * shade**4 + f * sun**4) ** 0.25,
                                                                  rel=2e-6, abs=2e-4)
    for key, values in published.items():
        np.testing.assert_allclose(values, host_published[key], rtol=0, atol=0.05, err_msg=key)


def test_result_layout(te, tv, vk_context, cube):
    host = JointCube(te)
    expected, result = host.run(), cube.run()
    assert list(result) == list(expected) + ["residency"]
    assert (result["backend"], result["workflow"], result["executor"], result["native"]) == (
        "vulkan", "joint_thermo_physiology", "vulkan.slang.joint_thermo_physiology", True)
    assert result["fingerprint_schema_version"] == 2
    assert result["environment_fingerprint"] == expected["environment_fingerprint"]
    token = result["turbid_state_tokens"][cube.domain_id]
    assert type(list(result["turbid_state_tokens"])[0]) is int
    assert list(token) == list(expected["turbid_state_tokens"][host.domain_id])
    assert token["executor"] == "vulkan.slang.joint_thermo_physiology" and token["backend"] == "vulkan"
    assert result["residency"] == counters(cube)

    # The field-program keys only when the scene carries requirements, named by the shader's digest.
    assert "field_program_key" not in result
    required = JointCube(tv, device=vk_context, requirements=True).run()
    with open(os.path.join(os.path.dirname(tv.__file__), "joint_thermo_physiology.spv"), "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    assert required["field_program_source_sha256"] == digest
    assert [k for k in required if k.startswith("field_program")] == [
        "field_program_profile", "field_program_key", "field_program_requirements", "field_program_source_sha256"]


def test_fault_table(tv, cube):
    request = cube.request()
    before = cube.debug()
    for k in range(29):
        tv._fail_next_joint_result_validation_vulkan(cube.scene, k)
        with pytest.raises(RuntimeError) as failure:
            cube.run(request)
        assert str(failure.value) == PREFIX + FAULTS[k], k
        assert cube.debug() == before, k
    tv._fail_next_joint_result_validation_vulkan(cube.scene, 0)
    tv._fail_next_joint_result_validation_vulkan(cube.scene, 255)  # disarms
    assert cube.run(request)["converged"] is True
    for bad in (256, -1):
        with pytest.raises(TypeError):
            tv._fail_next_joint_result_validation_vulkan(cube.scene, bad)


def test_generations_and_counters(tv, cube):
    fresh, publication = cube.debug()
    assert fresh == dict.fromkeys(COUNTERS, 0) | {"state_id": 0, "has_values": False}
    assert all(values == [] for values in publication.values())

    # A mesh request's sweeps run on the device: one dispatch per iteration, one status record per pass.
    first = cube.run(cube.request(turbid=False))
    assert first["residency"] == {key: 1 if key.endswith("generation") else 0 for key in COUNTERS} | {
        "iteration_dispatches": first["iterations"], "scalar_downloads": first["iterations"] + 1}
    assert counters(cube) == first["residency"]

    # A refused generation changes nothing and is spent; the next run takes the generation it would have had.
    before = cube.debug()
    tv._fail_next_joint_generation_vulkan(cube.scene)
    with pytest.raises(RuntimeError) as failure:
        cube.run()
    assert str(failure.value) == GENERATION_FAILURE
    assert cube.debug() == before
    second = cube.run()
    assert second["residency"]["joint_generation"] == 2 and cube.debug()[0]["has_values"] is True
    assert cube.debug()[0]["state_id"] > before[0]["state_id"]

    # An unconverged run commits nothing, the turbid store included.
    cube.radiation()
    unconverged = cube.request()
    unconverged["max_iterations"] = 1
    unconverged["initial_temperature_sunlit"][:] = 340.0
    before, store = cube.debug(), cube.residency()
    result = cube.run(unconverged)
    assert result["converged"] is False and result["turbid_state_tokens"] == {}
    assert result["residency"] == counters(cube) and cube.debug() == before and cube.residency() == store


def settle_at_once(request):
    for key in ("convergence_tolerance", "energy_tolerance", "physiology_tolerance"):
        request[key] = 1e6


def never_converges(request):
    # Far more sunlight than a surface can shed at 350 K, the top of its temperature range: no Newton step converges.
    request["absorbed_shortwave_sunlit"][1] = request["absorbed_shortwave_shaded"][1] = 1e5
    request["max_iterations"] = 3


# (request change, converged, iterations, mode-1 dispatches and status records the scene counts after the run)
@pytest.mark.parametrize("change, converged, iterations, counted", [
    # Tolerances every pass meets: one solving dispatch, then the evaluating pass, two status records read back.
    (settle_at_once, True, 1, (1, 2)),
    # A status that never reports convergence: max_iterations solving dispatches and the final evaluating pass, not
    # converged, so nothing is committed or counted.
    (never_converges, False, 3, (0, 0)),
], ids=["first_check", "status_never_converged"])
def test_stage_iterations(cube, change, converged, iterations, counted):
    first = cube.run(cube.request(turbid=False))
    first_id = cube.debug()[0]["state_id"]
    request = cube.request(turbid=False)
    change(request)
    result = cube.run(request)
    assert (result["converged"], result["iterations"]) == (converged, iterations)
    residency = {key: result["residency"][key] - first["residency"][key]
                 for key in ("iteration_dispatches", "scalar_downloads")}
    assert (residency["iteration_dispatches"], residency["scalar_downloads"]) == counted
    # Every run draws a joint state identifier, converged or not: the next commit's is two after the first's.
    cube.run(cube.request(turbid=False))
    assert cube.debug()[0]["state_id"] == first_id + 2


def test_owners_of_two_domains_refused_before_any_work(tv, vk_context):
    """The sweep reads one domain's samples: owners of two domains, each with its radiation state, are refused (the
    second owner's leaves emit through the walls' instance, as an instance carries one owner)."""
    cube = LeafCube(tv, budget=8, domains=2, walls=True, device=vk_context)
    for d, domain in enumerate(cube.domain_ids):
        cube.call("_execute_turbid_radiation_field", domain, cube.radiation_request(domain=d))
    request = JointCube.request(cube)
    for key, value in (("representation_codes", 1), ("local_indices", 0), ("domain_ids", cube.domain_ids[1]),
                       ("transport_medium_ids", 0), ("transport_instance_ids", cube.instance + 1)):
        request[key][0] = value
    before, store = JointCube.debug(cube), cube.residency()
    with pytest.raises(RuntimeError) as failure:
        cube.call("_execute_joint_thermo_physiology", signed(request))
    assert str(failure.value) == ("Vulkan joint_thermo_physiology currently requires one resident Turbid domain. "
                                  "No fallback was performed.")
    assert JointCube.debug(cube) == before and cube.residency() == store
