"""The plant unit's physiology solver through the process request frame: how request values are taken, the
refusals in the order the checks run, the answer's shape, and the solver's behaviour per element."""

import math

import numpy as np
import pytest

from child_process import results_with_thread_counts
from physiology_requests import physiology_request
from request_edits import edited, set_at

ENERGY_KEYS = ["temperature", "net_radiation", "sensible_heat", "latent_heat"]


@pytest.fixture(scope="module")
def scene(te):
    return te.EmbreeSceneManager()


def solve(te, scene, request):
    return te.solve_physiology_cpu(scene, request)["payload"]


def test_answer_is_the_payload_and_the_execution_record(te, scene):
    plain = te.solve_physiology_cpu(scene=scene, request=physiology_request())
    assert list(plain) == ["payload", "_execution"]
    assert plain["_execution"] == {"backend": "embree", "workflow": "physiology_solver",
                                   "executor": "embree.cpu.physiology_solver", "native": True}
    assert list(plain["payload"]) == ["an", "gs", "ci", "phi_f", "converged"]
    energy = te.solve_physiology_cpu(scene, physiology_request(energy=True))["payload"]
    assert list(energy) == ["an", "gs", "ci", "phi_f", "converged"] + ENERGY_KEYS
    for payload in (plain["payload"], energy):
        for key, column in payload.items():
            assert column.shape == (4,)
            assert column.dtype == (np.uint8 if key == "converged" else np.float32)
    assert plain["payload"]["converged"].tolist() == [1, 1, 1, 1]


@pytest.mark.parametrize("convert", [
    lambda a: a.astype(np.float64),
    lambda a: np.asfortranarray(a),
    lambda a: a.tolist(),
], ids=["float64", "fortran", "list"])
def test_any_array_like_is_converted(te, scene, convert):
    reference = solve(te, scene, physiology_request(bands=3, energy=True, seed=1))
    request = physiology_request(bands=3, energy=True, seed=1)
    for key, value in request.items():
        if isinstance(value, np.ndarray):
            request[key] = convert(value)
    converted = solve(te, scene, request)
    for key in reference:
        np.testing.assert_array_equal(converted[key], reference[key])


def test_settings_take_their_python_types(te, scene):
    request = physiology_request()
    request["max_iterations"] = np.int32(50)
    request["tolerance"] = 1
    request["dynamic_energy_balance"] = None
    assert len(solve(te, scene, request)) == 5
    request["max_iterations"] = 3.0
    with pytest.raises(RuntimeError):
        solve(te, scene, request)
    request["max_iterations"] = 2**31
    with pytest.raises(OverflowError, match=r"^max_iterations must be an integer in \[-2147483648, 2147483647\]$"):
        solve(te, scene, request)


def test_arguments_are_a_scene_and_a_dict(te, scene):
    with pytest.raises(TypeError):
        te.solve_physiology_cpu(None, physiology_request())
    with pytest.raises(TypeError):
        te.solve_physiology_cpu(scene, list(physiology_request().items()))


def with_changes(**changes):
    """A request of three elements (energy balance on), changed by key (see request_edits.edited)."""
    return edited(physiology_request(n=3, energy=True), **changes)


def drop(key):
    request = with_changes()
    del request[key]
    return request


# One broken rule per case, in the order the checks run.
REFUSALS = [
    ("missing key", drop("quantum_yield"), KeyError, "quantum_yield"),
    ("1-D apar", with_changes(apar=lambda a: a[:, 0].copy()), ValueError, "apar must have shape [element, band]"),
    ("temperature n + 1", with_changes(temperature=np.full(4, 298.0, np.float32)), ValueError,
     "temperature must have shape [element] matching apar"),
    ("2-D vcmax25", with_changes(vcmax25=np.full((3, 1), 60.0, np.float32)), ValueError,
     "physiology element inputs must be rank one"),
    ("0-D rd25", with_changes(rd25=1.2), ValueError, "physiology element inputs must be rank one"),
    ("integer setting 3.0", with_changes(max_iterations=3.0), RuntimeError, None),
    ("missing energy key", drop("stomata_sides"), KeyError, "stomata_sides"),
    ("no elements", with_changes(apar=np.zeros((0, 2), np.float32), temperature=np.zeros(0, np.float32)),
     ValueError, "n_elements must be positive"),
    ("no bands", with_changes(apar=np.zeros((3, 0), np.float32)), ValueError, "n_bands must be positive"),
    ("max_iterations 0", with_changes(max_iterations=0), ValueError, "max_iterations must be positive"),
    ("NaN tolerance", with_changes(tolerance=math.nan), ValueError, "tolerance must be finite and positive"),
    ("co2 n + 1", with_changes(co2=np.full(4, 400.0, np.float32)), ValueError, "co2 buffer length mismatch"),
    ("energy input n + 1", with_changes(leaf_width=np.full(4, 0.05, np.float32)), ValueError,
     "leaf_width buffer length mismatch"),
    ("non-finite input", with_changes(wind=set_at(1, math.inf)), ValueError, "wind contains a non-finite value"),
    ("non-finite energy input", with_changes(vapor_pressure=set_at(2, math.nan)), ValueError,
     "vapor_pressure contains a non-finite value"),
    ("negative apar", with_changes(apar=set_at((2, 1), -1.0)), ValueError, "apar cannot be negative"),
    ("relative humidity above 1", with_changes(relative_humidity=set_at(0, 1.0000001)), ValueError,
     "physiology input is outside its physical domain: relative_humidity must be in [0, 1] (element 0 holds "
     "1.00000012)"),
    ("zero temperature", with_changes(temperature=set_at(0, 0.0)), ValueError,
     "physiology input is outside its physical domain: temperature must be above 0 (element 0 holds 0)"),
    ("emissivity 0", with_changes(emissivity=set_at(0, 0.0)), ValueError,
     "dynamic physiology input is outside its physical domain: emissivity must be in (0, 1] (element 0 holds 0)"),
]


@pytest.mark.parametrize("what,request_,error,message", REFUSALS, ids=[c[0] for c in REFUSALS])
def test_refusals(te, scene, what, request_, error, message):
    with pytest.raises(error) as raised:
        te.solve_physiology_cpu(scene, request_)
    if message is not None:
        assert (raised.value.args[0] if error is KeyError else str(raised.value)) == message


@pytest.mark.parametrize("what,request_,message", [
    # a missing key is found before any shape is looked at
    ("key before shape", drop("quantum_yield") | {"apar": np.ones(3, np.float32)}, "quantum_yield"),
    ("shape before validate", with_changes(temperature=np.full(4, 298.0, np.float32), apar=set_at(0, -1.0)),
     "temperature must have shape [element] matching apar"),
    ("negative apar before any element's domain",
     with_changes(apar=set_at((2, 0), -1.0), relative_humidity=set_at(0, 2.0)), "apar cannot be negative"),
    ("first offending element decides",
     with_changes(emissivity=set_at(0, 0.0), co2=set_at(1, -1.0)),
     "dynamic physiology input is outside its physical domain: emissivity must be in (0, 1] (element 0 holds 0)"),
    ("static before dynamic within an element",
     with_changes(emissivity=set_at(1, 0.0), co2=set_at(1, -1.0)),
     "physiology input is outside its physical domain: co2 must be above 0 (element 1 holds -1)"),
], ids=lambda v: v if isinstance(v, str) else "")
def test_first_broken_rule_decides(te, scene, what, request_, message):
    with pytest.raises((KeyError, ValueError)) as raised:
        te.solve_physiology_cpu(scene, request_)
    assert raised.value.args[0] == message


LARGE = 4096  # elements; with 20 bands the values are checked on the whole team


@pytest.mark.parametrize("what,changes,message", [
    ("NaN in the last APAR entry", {"apar": set_at((LARGE - 1, 19), math.nan)}, "apar contains a non-finite value"),
    ("inf in the last energy input", {"stomata_sides": set_at(LARGE - 1, math.inf)},
     "stomata_sides contains a non-finite value"),
    ("an earlier buffer's non-finite value at a later element",
     {"co2": set_at(LARGE - 1, math.nan), "wind": set_at(0, math.inf)}, "co2 contains a non-finite value"),
    ("negative APAR in the last element before a domain fault in the first",
     {"apar": set_at((LARGE - 1, 0), -1.0), "relative_humidity": set_at(0, 2.0)}, "apar cannot be negative"),
    ("the lowest offending element decides",
     {"emissivity": set_at(LARGE // 2, 0.0), "co2": set_at(LARGE - 1, -1.0)},
     "dynamic physiology input is outside its physical domain: emissivity must be in (0, 1] (element 2048 holds 0)"),
    ("a domain fault in the last element only", {"quantum_yield": set_at(LARGE - 1, 1.5)},
     "physiology input is outside its physical domain: quantum_yield must be in [0, 1] (element 4095 holds 1.5)"),
], ids=lambda v: v if isinstance(v, str) else "")
def test_large_requests_name_the_first_broken_rule(te, scene, what, changes, message):
    request = edited(physiology_request(n=LARGE, bands=20, energy=True), **changes)
    with pytest.raises(ValueError) as raised:
        te.solve_physiology_cpu(scene, request)
    assert str(raised.value) == message


def test_domain_edges_are_accepted(te, scene):
    request = with_changes(relative_humidity=set_at(0, 1.0), quantum_yield=set_at(0, 0.0),
                           emissivity=set_at(0, 1.0), apar=lambda a: a[:, :1].copy())
    payload = solve(te, scene, request)
    assert payload["phi_f"][0] == 0.0


def test_without_the_energy_balance_its_keys_are_not_read(te, scene):
    request = physiology_request(energy=False)
    request["dynamic_energy_balance"] = False
    assert len(solve(te, scene, request)) == 5


def test_band_split_changes_nothing(te, scene):
    for energy in (False, True):
        split = physiology_request(n=3, bands=2, energy=energy)
        split["apar"] = np.array([[100.0, 50.0]] * 3, np.float32)
        whole = physiology_request(n=3, bands=1, energy=energy)
        whole["apar"] = np.full((3, 1), 150.0, np.float32)
        a, b = solve(te, scene, split), solve(te, scene, whole)
        for key in a:
            assert a[key].tobytes() == b[key].tobytes(), key


def test_request_pressure_reaches_only_the_energy_balance(te, scene):
    low = physiology_request(seed=3)
    low["pressure"] = np.full(4, 70000.0, np.float32)
    assert solve(te, scene, low)["an"].tobytes() == solve(te, scene, physiology_request(seed=3))["an"].tobytes()
    low_energy = physiology_request(seed=3, energy=True)
    low_energy["pressure"] = np.full(4, 70000.0, np.float32)
    assert not np.array_equal(solve(te, scene, low_energy)["latent_heat"],
                              solve(te, scene, physiology_request(seed=3, energy=True))["latent_heat"])


def test_energy_balance_temperatures_stay_in_range(te, scene):
    request = physiology_request(n=400, bands=3, energy=True, seed=7)
    rng = np.random.default_rng(8)
    request["temperature"] = rng.uniform(150.0, 420.0, 400).astype(np.float32)
    request["absorbed_shortwave"] = rng.uniform(0.0, 4000.0, 400).astype(np.float32)
    request["air_temperature"] = rng.uniform(220.0, 340.0, 400).astype(np.float32)
    payload = solve(te, scene, request)
    assert np.all((payload["temperature"] >= 200.0) & (payload["temperature"] <= 350.0))
    converged = payload["converged"] == 1
    assert converged.sum() > 300
    budget = payload["net_radiation"] - payload["sensible_heat"] - payload["latent_heat"]
    assert np.all(np.abs(budget[converged]) < 0.5)


def test_one_iteration_that_moves_the_leaf_is_not_converged(te, scene):
    request = physiology_request(energy=True)
    request["temperature"] = np.array([320.0, 310.0, 290.0, 280.0], np.float32)
    request["max_iterations"] = 1
    payload = solve(te, scene, request)
    assert np.all(np.abs(payload["temperature"] - request["temperature"]) >= request["tolerance"])
    assert payload["converged"].tolist() == [0, 0, 0, 0]


def test_leaf_whose_balance_lies_above_the_range_ends_at_the_bound_unconverged(te, scene):
    request = physiology_request(n=2, energy=True)
    request["absorbed_shortwave"] = np.array([2500.0, 400.0], np.float32)
    request["wind"] = np.zeros(2, np.float32)
    request["leaf_width"] = np.full(2, 0.5, np.float32)
    request["sidedness"] = np.ones(2, np.float32)
    request["apar"] = np.zeros((2, 2), np.float32)
    request["ball_berry_intercept"] = np.zeros(2, np.float32)
    payload = solve(te, scene, request)
    assert payload["temperature"][0] == 350.0
    assert payload["converged"].tolist() == [0, 1]
    assert payload["temperature"][1] < 350.0


def test_results_do_not_depend_on_the_thread_count():
    code = """
        import hashlib, numpy as np, _trace_embree as te
        from physiology_requests import physiology_request
        scene = te.EmbreeSceneManager()
        digest = hashlib.sha256()
        for energy in (False, True):
            payload = te.solve_physiology_cpu(scene, physiology_request(n=5003, bands=3, energy=energy, seed=11))["payload"]
            for key, column in payload.items():
                digest.update(key.encode() + column.tobytes())
        print(digest.hexdigest())
        print("ok")
    """
    one, eight = results_with_thread_counts(code)
    assert one == eight


def test_quantum_yield_scales_the_fluorescence_yield_from_the_reference_yield(te, scene):
    # In the dark, in the faintest light and in full light; quantum_yield 0.03 gives the model's own yields,
    # 0.01 in the dark and 0.05 where light meets no photochemistry.
    request = physiology_request(n=3, bands=1)
    request["apar"][:, 0] = [0.0, 1e-3, 1500.0]
    own = solve(te, scene, request)["phi_f"]
    np.testing.assert_allclose(own[:2], [0.01, 0.05], rtol=1e-6)
    assert 0.01 < own[2] < 0.05
    request["quantum_yield"][:] = 1.0
    full = solve(te, scene, request)["phi_f"]
    np.testing.assert_allclose(full, own / 0.03, rtol=1e-6)
    # Above 1: not a yield the SIF source takes.
    mesh = {"material_slots": np.zeros(3, np.int32), "phi_f": full, "apar_top": np.ones((3, 1), np.float32),
            "apar_bottom": np.ones((3, 1), np.float32), "forward_matrices": np.ones((1, 1, 1), np.float32),
            "backward_matrices": np.ones((1, 1, 1), np.float32)}
    with pytest.raises(ValueError, match=r"^phi_f must be in \[0, 1\]$"):
        te.assemble_mesh_sif_source_cpu(scene, mesh)


def test_no_electron_transport_leaves_only_respiration(te, scene):
    request = physiology_request(n=3, bands=1)
    request["apar"][:, 0] = [0.0, 100.0, 1500.0]
    request["jmax25"][:] = 0.0
    np.testing.assert_allclose(solve(te, scene, request)["an"], -request["rd25"], rtol=1e-6)
