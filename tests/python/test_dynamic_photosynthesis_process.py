"""The dynamic photosynthesis process of the plant unit: the request and its refusals, the coupled leaf
temperatures against the physiology solver, the sunlit and shaded parts, inactive and non-fluorescent leaves,
and what the process leaves in the scene."""

import numpy as np
import pytest

from coupled_process_requests import SIGMA, dynamic_request, layers_scene, triangle_scene

LEAF_KEYS = ["temperature", "an", "gs", "ci", "phi_f", "apar"]
CONDITIONAL_KEYS = ["temperature_sunlit", "temperature_shaded", "sunlit_fraction", "apar_sunlit", "apar_shaded",
                    "an_sunlit", "an_shaded"]
RADIATION_KEYS = ["absorbed_longwave_top", "absorbed_longwave_bottom", "absorbed_longwave", "emitted_longwave",
                  "net_radiation", "sensible_heat", "latent_heat"]
ZEROED = ["an", "gs", "ci", "phi_f", "net_radiation", "sensible_heat", "latent_heat", "element_converged"]


@pytest.fixture(scope="module")
def scene(te):
    return layers_scene(te, layers=2)  # 4 leaves in two layers


def run(te, scene, request):
    return te.execute_photosynthesis_process_dynamic_cpu(scene, request)["payload"]


def test_answer_shape_provenance_and_published_temperatures(te, scene):
    answer = te.execute_photosynthesis_process_dynamic_cpu(scene=scene, request=dynamic_request(4))
    assert list(answer) == ["payload", "_execution"]
    assert answer["_execution"] == {"backend": "embree", "workflow": "photosynthesis_process_dynamic",
                                    "executor": "embree.cpu.photosynthesis_process_dynamic", "native": True}
    p = answer["payload"]
    assert list(p) == LEAF_KEYS + CONDITIONAL_KEYS + RADIATION_KEYS + [
        "active_mask", "element_converged", "iterations", "converged", "final_max_temperature_change"]
    for key in CONDITIONAL_KEYS:
        assert p[key].shape == (0,) and p[key].dtype == np.float32, key
    for key in LEAF_KEYS + RADIATION_KEYS:
        assert p[key].shape == (4,) and p[key].dtype == np.float32, key
    assert p["converged"] is True and p["element_converged"].tolist() == [1] * 4
    np.testing.assert_array_equal(scene.get_primitive_temperatures(), p["temperature"])
    np.testing.assert_array_equal(scene.get_primitive_emissivities(), np.float32([0.97] * 4))
    np.testing.assert_allclose(p["emitted_longwave"], 2 * 0.97 * SIGMA * p["temperature"].astype(float) ** 4, rtol=1e-6)


def test_coupled_temperatures_close_each_leaf_budget_in_the_physiology_solver(te, scene):
    request = dynamic_request(4, wind=np.float32(0.5), fluorescent=np.array([1, 0, 1, 1], np.uint8))
    request["absorbed_shortwave"] = np.float32([300, 300, 500, 500])
    p = run(te, scene, request)
    # The solver of the plant unit, given the coupled longwave and started at the coupled field, stays there:
    # the air state and leaf parameters reached it as the request gave them.
    n = 4
    leaf = {k: request[k] for k in ("apar", "vcmax25", "jmax25", "rd25", "ball_berry_slope",
                                    "ball_berry_intercept", "absorbed_shortwave", "emissivity", "sidedness",
                                    "leaf_width", "stomata_sides")}
    check = dict(leaf, apar=request["apar"][:, None], temperature=p["temperature"],
                 quantum_yield=request["quantum_yield"] * request["fluorescent"],
                 absorbed_longwave=p["absorbed_longwave"], dynamic_energy_balance=True,
                 max_iterations=50, tolerance=1e-4,
                 **{k: np.full(n, request[k], np.float32) for k in ("co2", "relative_humidity", "pressure", "wind",
                                                                    "air_temperature", "vapor_pressure")},
                 vpd=np.zeros(n, np.float32))
    solved = te.solve_physiology_cpu(scene, check)["payload"]
    np.testing.assert_allclose(solved["temperature"], p["temperature"], atol=2e-3)
    np.testing.assert_allclose(solved["an"], p["an"], rtol=1e-3)
    assert np.all(p["temperature"][2:] > p["temperature"][:2])  # more shortwave, warmer leaves
    assert p["phi_f"][1] == 0.0 and np.all(p["phi_f"][[0, 2, 3]] > 0)  # a leaf that does not fluoresce


@pytest.mark.parametrize("fraction, same_as", [(1.0, "an_sunlit"), (0.0, "an_shaded")])
def test_sunlit_and_shaded_parts_blend_by_the_sunlit_fraction(te, scene, fraction, same_as):
    p = run(te, scene, dynamic_request(4, conditional=True, sunlit_fraction=np.full(4, fraction, np.float32)))
    np.testing.assert_array_equal(p["an"], p[same_as])
    np.testing.assert_array_equal(p["temperature_sunlit"], p["temperature"])
    np.testing.assert_array_equal(p["temperature_shaded"], p["temperature"])
    assert np.all(p["an_sunlit"] > p["an_shaded"])
    assert p["sunlit_fraction"].tolist() == [fraction] * 4 and p["apar_shaded"].tolist() == [200.0] * 4


@pytest.mark.parametrize("conditional", [False, True])
def test_inactive_leaves_keep_their_temperature_and_report_no_physiology(te, scene, conditional):
    request = dynamic_request(4, conditional=conditional, active=np.array([1, 0, 1, 0], np.uint8))
    request["initial_temperature"] = np.float32([295, 280, 295, 285])
    p = run(te, scene, request)
    inactive = [1, 3]
    assert p["temperature"][inactive].tolist() == [280.0, 285.0]
    for key in ZEROED:
        assert p[key][inactive].tolist() == [0, 0], key
        assert np.all(p[key][[0, 2]] != 0), key
    np.testing.assert_allclose(p["emitted_longwave"][inactive], 2 * 0.97 * SIGMA * np.array([280.0, 285.0]) ** 4,
                               rtol=1e-6)
    assert np.all(p["absorbed_longwave"][inactive] > 0)
    assert p["active_mask"].tolist() == [1, 0, 1, 0] and p["converged"]


# Emissivity 0 (a pure reflector) is refused only where a leaf closes its budget.
@pytest.mark.parametrize("conditional", [False, True])
def test_an_inactive_element_may_have_emissivity_0(te, scene, conditional):
    emissivity = np.float32([0.97, 0.0, 0.97, 0.0])
    p = run(te, scene, dynamic_request(4, conditional=conditional, active=np.array([1, 0, 1, 0], np.uint8),
                                       emissivity=emissivity))
    assert p["converged"] and p["element_converged"].tolist() == [1, 0, 1, 0]
    assert p["temperature"][[1, 3]].tolist() == [295.0, 295.0]
    assert p["emitted_longwave"][[1, 3]].tolist() == [0.0, 0.0]
    np.testing.assert_array_equal(scene.get_primitive_emissivities(), emissivity)


def changed(**changes):
    request = dynamic_request(2, conditional=True)
    for key, value in changes.items():
        request[key] = np.float32(value) if isinstance(value, list) else value
    return request


REFUSED = [
    ("sunlit fraction 1.2", changed(sunlit_fraction=[0.5, 1.2]), ValueError,
     "conditional photosynthesis input is outside its domain"),
    ("an earlier base rule first", changed(sunlit_fraction=[0.5, 1.2], stomata_sides=[0.0, 1.0]), ValueError,
     "dynamic photosynthesis element is outside its domain"),
    ("a whole element before the next", changed(sunlit_fraction=[1.2, 0.5], leaf_width=[0.05, 0.0]), ValueError,
     "conditional photosynthesis input is outside its domain"),
    ("fluorescent 2", changed(fluorescent=np.array([1, 2], np.uint8)), ValueError,
     "dynamic photosynthesis element is outside its domain"),
    ("emissivity 0 of an active leaf", changed(emissivity=[0.97, 0.0]), ValueError,
     "dynamic photosynthesis element is outside its domain"),
    ("apar of n + 1", changed(apar=[800.0, 800.0, 800.0]), ValueError, "apar buffer length mismatch"),
    ("fluorescent of n + 1", changed(fluorescent=np.ones(3, np.uint8)), ValueError,
     "fluorescent buffer length mismatch"),
    ("rank two", changed(rd25=np.ones((2, 1), np.float32)), ValueError, "rd25 must be rank one"),
    ("relative humidity 1.01", changed(relative_humidity=1.01), ValueError,
     "dynamic photosynthesis scalar is outside its domain"),
    ("damping 0", changed(damping=0.0), ValueError, "dynamic photosynthesis scalar is outside its domain"),
    ("NaN wind", changed(wind=float("nan")), ValueError, "dynamic photosynthesis scalar must be finite"),
    ("no elements", changed(active=np.zeros(0, np.uint8)), ValueError,
     "dynamic photosynthesis n_elements must be positive"),
    ("n_samples 64.0", changed(n_samples=64.0), RuntimeError, None),
]


@pytest.mark.parametrize("request_, error, message", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_refused_requests(te, request_, error, message):
    s = triangle_scene(te)
    with pytest.raises(error) as raised:
        run(te, s, request_)
    if message is not None:
        assert str(raised.value) == message
    assert s.get_primitive_emissivities().size == 0


def test_unconditional_requests_ignore_the_part_arrays(te):
    request = dynamic_request(1)
    for key in CONDITIONAL_KEYS[2:5] + ["shortwave_sunlit", "shortwave_shaded"]:
        request[key] = np.zeros(0, np.float32)
    request["relative_humidity"], request["damping"], request["vcmax25"] = 1, 1, np.zeros(1, np.float32)
    assert run(te, triangle_scene(te), request)["iterations"] >= 1


def test_element_count_must_match_the_scene_before_anything_changes(te, scene):
    scene.set_primitive_emissivities(np.full(4, 0.5, np.float32))
    with pytest.raises(ValueError, match="^dynamic photosynthesis element count must match the scene$"):
        run(te, scene, dynamic_request(3))
    assert scene.get_primitive_emissivities().tolist() == [0.5] * 4
