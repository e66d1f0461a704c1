"""The energy-balance process of the plant unit: the request (material tables expanded per primitive) and its
refusals, the coupled temperatures against closed forms and independent roots, inactive elements, the range
of the Newton iterate, and what the process leaves in the scene."""

import math

import numpy as np
import pytest

from backward_scenes import plane_scene
from coupled_process_requests import SHORTWAVE_AT_300K, SIGMA, energy_balance_request, layers_scene, triangle_scene
from host_compiler import set_field_program_requirements

PAYLOAD_KEYS = [
    "temperature", "absorbed_shortwave_top", "absorbed_shortwave_bottom", "absorbed_shortwave",
    "absorbed_longwave_top", "absorbed_longwave_bottom", "absorbed_longwave", "emitted_longwave", "net_radiation",
    "sensible_heat", "latent_heat", "ground_heat", "active_mask", "element_converged", "iterations", "converged",
    "final_max_temperature_change", "history",
]
IN_USE = "scene is in use by a running simulation; change it after the simulation returns"


def run(te, scene, request):
    return te.execute_energy_balance_process_cpu(scene, request)["payload"]


def saturation_vapor_pressure(t):
    x = t - 273.15
    return 610.78 * math.exp(17.27 * x / (x + 237.3))


def root(f, lo=200.0, hi=350.0):
    """Bisection of a decreasing budget f in double precision."""
    for _ in range(100):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if f(mid) > 0 else (lo, mid)
    return 0.5 * (lo + hi)


def test_answer_shape_provenance_and_published_temperatures(te):
    s = triangle_scene(te)
    answer = te.execute_energy_balance_process_cpu(scene=s, request=energy_balance_request(1))
    assert list(answer) == ["payload", "_execution"]
    assert answer["_execution"] == {"backend": "embree", "workflow": "energy_balance_process",
                                    "executor": "embree.cpu.energy_balance_process", "native": True}
    p = answer["payload"]
    assert list(p) == PAYLOAD_KEYS
    for key in PAYLOAD_KEYS[:14]:
        assert p[key].shape == (1,) and p[key].dtype == (np.uint8 if key in ("active_mask", "element_converged")
                                                         else np.float32), key
    assert type(p["iterations"]) is int and type(p["converged"]) is bool
    assert type(p["final_max_temperature_change"]) is float
    assert [h["iteration"] for h in p["history"]] == list(range(1, p["iterations"] + 1))
    np.testing.assert_array_equal(s.get_primitive_temperatures(), p["temperature"])
    np.testing.assert_array_equal(s.get_primitive_emissivities(), [1.0])

    # With compiler requirements on the scene the field-program contract runs and is reported.
    set_field_program_requirements(s)
    record = te.execute_energy_balance_process_cpu(s, energy_balance_request(1))["_execution"]
    assert record["field_program_profile"] == "constant"
    assert record["field_program_key"].startswith("embree:")


def test_closed_form_of_a_black_surface_under_the_sky(te):
    p = run(te, triangle_scene(te), energy_balance_request(1))
    expected = ((SHORTWAVE_AT_300K + math.pi * 100.0) / SIGMA) ** 0.25
    assert expected == pytest.approx(300.0, abs=1e-4)
    assert p["temperature"][0] == pytest.approx(expected, abs=0.01)
    assert p["absorbed_longwave_top"][0] == pytest.approx(math.pi * 100.0, rel=1e-5)
    assert p["absorbed_longwave"][0] == p["absorbed_longwave_top"][0]
    assert p["emitted_longwave"][0] == pytest.approx(459.30, abs=0.01)
    assert p["net_radiation"][0] == pytest.approx(0.0, abs=0.01)
    assert p["converged"] and p["element_converged"].tolist() == [1]
    assert p["history"][-1]["max_dT"] == p["final_max_temperature_change"] < 1e-3


def test_every_term_of_the_budget_against_an_independent_root(te):
    h, lam, ground, ea, ta, eps = 2.0, 0.05, 30.0, 800.0, 293.0, 0.9
    request = energy_balance_request(1, sensible_derivative=h, latent_coefficient=lam, ground_heat=ground,
                                     emissivity=eps, vapor_pressure=ea, air_temperature=ta)
    request["absorbed_shortwave_top"] = np.array([600.0], np.float32)
    p = run(te, triangle_scene(te), request)
    absorbed = 600.0 + eps * math.pi * 100.0
    t = root(lambda t: absorbed - eps * SIGMA * t**4 - h * (t - ta) - lam * (saturation_vapor_pressure(t) - ea)
             - ground)
    assert p["temperature"][0] == pytest.approx(t, abs=0.01)
    assert p["converged"]
    got = {k: float(p[k][0]) for k in ("net_radiation", "sensible_heat", "latent_heat", "ground_heat")}
    assert got["net_radiation"] == pytest.approx(absorbed - eps * SIGMA * t**4, abs=0.05)
    assert got["sensible_heat"] == pytest.approx(h * (t - ta), abs=0.05)
    assert got["latent_heat"] == pytest.approx(lam * (saturation_vapor_pressure(t) - ea), abs=0.05)
    assert got["ground_heat"] == ground


def test_coupled_layers_close_their_budgets_with_each_others_longwave(te):
    # Three two-sided black layers: the inner faces see warm layers instead of the cold sky.
    s = layers_scene(te, layers=3)
    p = run(te, s, energy_balance_request(6, sidedness=2.0, sensible_derivative=5.0, damping=0.7,
                                          convergence_tolerance=1e-4))
    assert p["converged"] and p["element_converged"].tolist() == [1] * 6
    t = p["temperature"].astype(np.float64)
    residual = p["net_radiation"] - p["sensible_heat"] - p["latent_heat"] - p["ground_heat"]
    slope = 4 * 2 * SIGMA * t**3 + 5.0
    assert np.all(np.abs(residual) <= slope * 2e-4 + 1e-3), residual
    # The middle layer sees a layer on each side: it absorbs far more than the sky's pi x 100 on both faces.
    middle = slice(2, 4)
    assert np.all(p["absorbed_longwave_top"][middle] > math.pi * 100.0 + 100.0)
    assert np.all(p["absorbed_longwave_bottom"][middle] > math.pi * 100.0 + 100.0)
    assert np.all(t[middle] > t[4:])  # and ends warmer than the top layer, which sees the sky


def test_rendered_shortwave_of_an_open_face(te):
    e, sky, albedo = 800.0, 40.0, 0.3
    request = energy_balance_request(1, precomputed_shortwave=False, sw_direct=e, sw_diffuse_radiance=sky,
                                     sw_albedo=albedo, sensible_derivative=20.0, sun_dir_x=0.5, sun_dir_y=0.0, sun_dir_z=0.5 * math.sqrt(3))
    request["absorbed_shortwave_top"] = request["absorbed_shortwave_bottom"] = np.zeros(0, np.float32)
    p = run(te, triangle_scene(te), request)
    expected = (1 - albedo) * (e * math.cos(math.radians(30.0)) + math.pi * sky)
    assert p["absorbed_shortwave_top"][0] == pytest.approx(expected, rel=1e-5)
    assert p["absorbed_shortwave_bottom"][0] == 0.0  # one-sided
    assert p["converged"]


@pytest.mark.parametrize("sidedness, bottom, total", [(1.0, 0.0, SHORTWAVE_AT_300K),
                                                      (2.0, 50.0, SHORTWAVE_AT_300K + 50.0)])
def test_given_bottom_shortwave_counts_only_on_two_sided_elements(te, sidedness, bottom, total):
    request = energy_balance_request(1, sidedness=sidedness)
    request["absorbed_shortwave_bottom"] = np.array([50.0], np.float32)
    p = run(te, triangle_scene(te), request)
    assert p["absorbed_shortwave_bottom"][0] == bottom
    assert p["absorbed_shortwave"][0] == pytest.approx(total, rel=1e-6)


def test_inactive_elements_keep_their_temperature_and_report_only_absorption(te):
    s = layers_scene(te, layers=2)
    request = energy_balance_request(4, sidedness=2.0, ground_heat=10.0)
    request["primitive_material_ids"] = np.array([1, 1, 0, 0], np.int32)  # the lower layer is inactive
    for key in request:
        if key.startswith("material_"):
            request[key] = np.repeat(request[key], 2)
    request["material_active"] = np.array([1, 0], np.uint8)
    request["material_initial_temperature"] = np.array([290.0, 280.0], np.float32)
    p = run(te, s, request)
    lower, upper = slice(0, 2), slice(2, 4)
    assert p["temperature"][lower].tolist() == [280.0, 280.0]
    for key in ("net_radiation", "sensible_heat", "latent_heat", "ground_heat", "emitted_longwave",
                "element_converged"):
        assert p[key][lower].tolist() == [0, 0], key
    assert np.all(p["absorbed_shortwave"][lower] == np.float32(SHORTWAVE_AT_300K))
    assert np.all(p["absorbed_longwave_bottom"][lower] > 0) and np.all(p["absorbed_longwave_top"][lower] > 300)
    assert p["active_mask"].tolist() == [0, 0, 1, 1]
    assert np.all(p["ground_heat"][upper] == 10.0) and p["element_converged"][upper].tolist() == [1, 1]

    # Nothing active: one iteration whose closure finds nothing to change.
    request["material_active"] = np.array([0, 0], np.uint8)
    p = run(te, s, request)
    assert (p["iterations"], p["converged"], p["final_max_temperature_change"]) == (1, True, 0.0)
    assert p["history"] == [{"iteration": 1, "max_dT": 0.0}]
    assert p["temperature"].tolist() == [280.0, 280.0, 290.0, 290.0]


@pytest.mark.parametrize("shortwave, sky, bound", [(2000.0, 100.0, 350.0), (0.0, 0.0, 200.0)])
def test_an_element_whose_balance_lies_outside_the_range_is_not_converged(te, shortwave, sky, bound):
    # Roots near 449 K and at 0 K: the iterate stays on the bound, which is no solution of the budget.
    request = energy_balance_request(1, sky_lw_radiance=sky, max_iterations=4)
    request["absorbed_shortwave_top"] = np.array([shortwave], np.float32)
    p = run(te, triangle_scene(te), request)
    assert p["temperature"].tolist() == [bound]
    assert p["element_converged"].tolist() == [0]
    assert p["converged"] is False
    assert abs(p["net_radiation"][0]) > 50.0  # an open budget


def with_changes(n=1, **changes):
    request = energy_balance_request(n)
    for key, value in changes.items():
        request[key] = value
    return request


def without(key):
    request = energy_balance_request(1)
    del request[key]
    return request


REFUSED = [
    ("no elements", with_changes(primitive_material_ids=np.zeros(0, np.int32)), ValueError,
     "energy balance n_elements must be positive"),
    ("no materials", with_changes(material_active=np.zeros(0, np.uint8), material_emissivity=None), ValueError,
     "energy-balance material tables must be nonempty rank one arrays"),
    ("ids of rank two", with_changes(primitive_material_ids=np.zeros((1, 1), np.int32)), ValueError,
     "energy-balance material tables must be nonempty rank one arrays"),
    ("table of shape (M, 1)", with_changes(material_sidedness=np.ones((1, 1), np.float32)), ValueError,
     "material_sidedness must be rank one"),
    ("shortwave of rank two", with_changes(absorbed_shortwave_bottom=np.zeros((1, 1), np.float32)), ValueError,
     "absorbed_shortwave_bottom must be rank one"),
    ("tables of two lengths", with_changes(material_ground_heat=np.zeros(2, np.float32)), ValueError,
     "energy-balance material tables must have equal length"),
    ("id M", with_changes(primitive_material_ids=np.array([1], np.int32)), ValueError,
     "primitive material id is outside material tables"),
    ("id -1", with_changes(primitive_material_ids=np.array([-1], np.int32)), ValueError,
     "primitive material id is outside material tables"),
    ("used emissivity 1.5", with_changes(material_emissivity=np.array([1.5], np.float32)), ValueError,
     "energy balance element is outside its domain"),
    ("used activity 2", with_changes(material_active=np.array([2], np.uint8)), ValueError,
     "energy balance element is outside its domain"),
    ("used NaN albedo", with_changes(material_sw_albedo=np.array([np.nan], np.float32)), ValueError,
     "sw_albedo contains a non-finite value"),
    ("given shortwave of n + 1", with_changes(absorbed_shortwave_top=np.zeros(2, np.float32)), ValueError,
     "absorbed_shortwave_top buffer length mismatch"),
    ("damping 0", with_changes(damping=0.0), ValueError, "energy balance scalar is outside its domain"),
    ("zero sun direction", with_changes(sun_dir_z=0.0), ValueError, "energy balance scalar is outside its domain"),
    ("infinite air", with_changes(air_temperature=math.inf), ValueError, "energy balance scalar must be finite"),
    ("n_samples 64.0", with_changes(n_samples=64.0), RuntimeError, None),
    ("no damping", without("damping"), KeyError, "damping"),
]


@pytest.mark.parametrize("request_, error, message", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_refused_requests(te, request_, error, message):
    s = triangle_scene(te)
    with pytest.raises(error) as raised:
        run(te, s, request_)
    if message is not None:
        assert (raised.value.args[0] if error is KeyError else str(raised.value)) == message
    assert s.get_primitive_emissivities().size == 0 and s.get_primitive_temperatures().size == 0


def test_accepted_requests(te):
    s = triangle_scene(te)
    # Materials no primitive uses are never tested.
    unused = energy_balance_request(1)
    for key in unused:
        if key.startswith("material_") and key != "material_active":
            unused[key] = np.append(unused[key], np.float32(np.nan))
    unused["material_active"] = np.array([1, 7], np.uint8)
    # Without given shortwave its arrays may have any length.
    rendered = energy_balance_request(1, precomputed_shortwave=False, n_samples=np.int64(64))
    rendered["absorbed_shortwave_top"] = np.zeros(0, np.float32)
    for request in (unused, rendered, energy_balance_request(1, damping=1)):
        assert run(te, s, request)["converged"]


def test_element_count_must_match_the_scene_before_anything_changes(te):
    s = layers_scene(te, layers=2)
    s.set_primitive_emissivities(np.full(4, 0.5, np.float32))
    s.set_primitive_temperatures(np.full(4, 280.0, np.float32))
    with pytest.raises(ValueError, match="^energy balance element count must match the scene$"):
        run(te, s, energy_balance_request(3))
    assert s.get_primitive_emissivities().tolist() == [0.5] * 4
    assert s.get_primitive_temperatures().tolist() == [280.0] * 4


def test_the_process_is_refused_while_a_simulation_reads_the_scene(te):
    s = plane_scene(te, size=8)
    errors = []

    def progress(done, total, fraction):
        try:
            run(te, s, energy_balance_request(2))
        except RuntimeError as e:
            errors.append(str(e))

    te.simulate_cpu(s, spp=2, progress=progress)
    assert errors and set(errors) == {IN_USE}
    assert s.get_primitive_temperatures().size == 0
    assert run(te, s, energy_balance_request(2))["converged"]  # once the render has returned
