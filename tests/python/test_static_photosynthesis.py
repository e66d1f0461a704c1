"""execute_photosynthesis_process_static_cpu: the strict formulation, the refusals in the order the
checks run, the sunlit and shaded leaves it solves, and the environment fingerprint of every element."""

import math

import numpy as np
import pytest

import environment_fingerprints as fingerprints
from absorbed_spectra_requests import ENVIRONMENT, static_request
from request_edits import edited, set_at

FORMULATION_MESSAGE = "formulation must be a contiguous one-dimensional uint8 array"


@pytest.fixture(scope="module")
def scene(te):
    return te.EmbreeSceneManager()


def solve(te, scene, request):
    return te.execute_photosynthesis_process_static_cpu(scene, request)["payload"]


@pytest.mark.parametrize("value", [
    [0, 1],
    np.array([0, 1], np.int32),
    np.array([[0, 1]], np.uint8),
    np.array([0, 9, 1, 9], np.uint8)[::2],
    np.array([0], np.uint8),
], ids=["list", "int32", "2-D", "strided", "one short"])
def test_formulation_must_be_exactly_a_uint8_vector(te, scene, value):
    request = static_request()
    request["formulation"] = value
    with pytest.raises(ValueError) as raised:
        solve(te, scene, request)
    assert str(raised.value) == FORMULATION_MESSAGE


def with_changes(**changes):
    """A valid request of three elements (materials 0, 1, 0) with a partition, changed by key (see
    request_edits.edited)."""
    return edited(static_request(n=3, partition=True), **changes)


def longer(a):
    return np.concatenate([a, a[:1]])


# One broken rule per case, in the order the checks run.
REFUSALS = [
    ("missing key", with_changes(quantum_yield=None), KeyError, "quantum_yield"),
    ("formulation before the spectra's shapes",
     with_changes(formulation=[0, 1], absorbed_top=lambda a: a[0]), ValueError, FORMULATION_MESSAGE),
    ("1-D spectra", with_changes(absorbed_top=lambda a: a[0]), ValueError,
     "absorbed spectra must share shape [element, band]"),
    ("direct one band short", with_changes(absorbed_direct=lambda a: a[:, :3]), ValueError,
     "absorbed spectra must share shape [element, band]"),
    ("driver fraction of one material", with_changes(absorption_driver_fraction=lambda a: a[:1]), ValueError,
     "absorption_driver_fraction must have shape [material, band]"),
    ("integer setting 3.0", with_changes(max_iterations=3.0), RuntimeError, None),
    ("no elements", with_changes(**{k: (lambda a: a[:0]) for k in (
        "absorbed_top", "absorbed_bottom", "absorbed_direct", "selected_absorbed_top", "selected_absorbed_bottom",
        "selected_absorbed_direct", "absorption_partition_valid")}), ValueError,
     "photosynthesis n_elements must be positive"),
    ("no bands", with_changes(**{k: (lambda a: a[:, :0]) for k in (
        "absorbed_top", "absorbed_bottom", "absorbed_direct", "absorption_driver_fraction")},
        selected_absorbed_top=None, selected_absorbed_bottom=None, selected_absorbed_direct=None,
        absorption_partition_valid=None), ValueError, "photosynthesis n_bands must be positive"),
    ("no materials", with_changes(material_active=np.zeros(0, np.uint8), formulation=np.zeros(0, np.uint8),
                                  absorption_driver_fraction=np.zeros((0, 4), np.float32)), ValueError,
     "photosynthesis n_materials must be positive"),
    ("wavelengths one too many", with_changes(wavelengths=longer), ValueError, "wavelengths buffer length mismatch"),
    ("material ids one too many", with_changes(material_ids=longer), ValueError,
     "material_ids buffer length mismatch"),
    ("fluorescence flags one too many", with_changes(material_fluorescent=longer), ValueError,
     "material_fluorescent buffer length mismatch"),
    ("shaded temperatures one too many", with_changes(temperature_shaded=longer), ValueError,
     "element_temperature_shaded buffer length mismatch"),
    ("leaf parameter one too many", with_changes(rd25=longer), ValueError, "rd25 buffer length mismatch"),
    ("non-finite leaf parameter", with_changes(quantum_yield=set_at(1, math.nan)), ValueError,
     "quantum_yield contains a non-finite value"),
    ("non-finite selected spectrum", with_changes(selected_absorbed_direct=set_at((2, 0), math.inf)), ValueError,
     "selected_absorbed_direct contains a non-finite value"),
    ("non-finite spectrum", with_changes(absorbed_bottom=set_at((0, 3), -math.inf)), ValueError,
     "absorbed_bottom contains a non-finite value"),
    ("non-finite temperature", with_changes(temperature_sunlit=set_at(2, math.nan)), ValueError,
     "element_temperature contains a non-finite value"),
    ("zero pressure", with_changes(pressure=0.0), ValueError, "photosynthesis pressure must be finite and positive"),
    ("infinite oxygen", with_changes(oxygen=math.inf), ValueError, "photosynthesis oxygen must be finite and positive"),
    ("negative vapour pressure", with_changes(vapor_pressure=-1.0), ValueError,
     "photosynthesis vapor_pressure must be finite and positive"),
    ("zero co2", with_changes(co2=0.0), ValueError, "photosynthesis scalar input is outside its physical domain"),
    ("relative humidity above 1", with_changes(relative_humidity=1.01), ValueError,
     "photosynthesis scalar input is outside its physical domain"),
    ("no iterations", with_changes(max_iterations=0), ValueError,
     "photosynthesis scalar input is outside its physical domain"),
    ("NaN tolerance", with_changes(tolerance=math.nan), ValueError,
     "photosynthesis scalar input is outside its physical domain"),
    ("negative spectrum", with_changes(absorbed_direct=set_at((2, 3), -1.0)), ValueError,
     "photosynthesis absorbed spectra cannot be negative"),
    ("negative selected spectrum", with_changes(selected_absorbed_bottom=set_at((0, 0), -1.0)), ValueError,
     "photosynthesis selected absorption is outside total absorbed energy"),
    ("partition flag 2", with_changes(absorption_partition_valid=set_at(1, 2)), ValueError,
     "absorption_partition_valid must be boolean"),
    ("driver fraction above 1", with_changes(absorption_driver_fraction=set_at((1, 0), 1.5)), ValueError,
     "absorption_driver_fraction must be in [0, 1]"),
    ("material id -2", with_changes(material_ids=set_at(1, -2)), ValueError,
     "photosynthesis element input is outside its domain (element 1: material_ids -2, outside [0, 2) of the "
     "request's materials; -1 is none)"),
    ("material id M", with_changes(material_ids=set_at(1, 2)), ValueError,
     "photosynthesis element input is outside its domain (element 1: material_ids 2, outside [0, 2) of the "
     "request's materials; -1 is none)"),
    ("sunlit fraction above 1", with_changes(sunlit_fraction=set_at(0, 1.5)), ValueError,
     "photosynthesis element input is outside its domain (element 0: sunlit_fraction 1.5, outside [0, 1])"),
    ("zero shaded temperature", with_changes(temperature_shaded=set_at(0, 0.0)), ValueError,
     "photosynthesis element input is outside its domain (element 0: temperature_shaded 0 K, not above 0)"),
    ("formulation 2", with_changes(formulation=lambda a: np.array([0, 2], np.uint8)), ValueError,
     "photosynthesis formulation enum is outside its domain"),
    ("activity 2", with_changes(material_active=set_at(0, 2)), ValueError,
     "photosynthesis material input is outside its domain"),
    ("quantum yield above 1", with_changes(quantum_yield=set_at(1, 1.5)), ValueError,
     "photosynthesis material input is outside its domain"),
    ("Jmax leaf without jmax25", with_changes(jmax25=set_at(1, 0.0)), ValueError,
     "photosynthesis formulation capacity is inconsistent"),
    ("SCOPE-type leaf with jmax25", with_changes(jmax25=set_at(0, 100.0)), ValueError,
     "photosynthesis formulation capacity is inconsistent"),
    ("SCOPE-type leaf without intercept", with_changes(ball_berry_intercept=set_at(0, 0.0)), ValueError,
     "photosynthesis Scope input is outside its domain"),
    ("SCOPE-type leaf with 101 iterations", with_changes(max_iterations=101), ValueError,
     "photosynthesis Scope input is outside its domain"),
    # first broken rule decides
    ("every spectrum entry before the partition",
     with_changes(selected_absorbed_top=set_at((0, 0), 1e6), absorbed_top=set_at((2, 3), -1.0)), ValueError,
     "photosynthesis absorbed spectra cannot be negative"),
    ("elements before materials", with_changes(material_ids=set_at(2, 5), quantum_yield=set_at(0, 2.0)), ValueError,
     "photosynthesis element input is outside its domain (element 2: material_ids 5, outside [0, 2) of the "
     "request's materials; -1 is none)"),
]


@pytest.mark.parametrize("what,request_,error,message", REFUSALS, ids=[c[0] for c in REFUSALS])
def test_refusals(te, scene, what, request_, error, message):
    with pytest.raises(error) as raised:
        solve(te, scene, request_)
    if message is not None:
        assert (raised.value.args[0] if error is KeyError else str(raised.value)) == message


@pytest.mark.parametrize("what,request_", [
    ("no material", with_changes(material_ids=set_at(1, -1))),
    ("inactive SCOPE-type leaf with 101 iterations",
     with_changes(max_iterations=101, material_active=set_at(0, 0))),
    ("domain edges", with_changes(relative_humidity=1.0, sunlit_fraction=set_at(0, 1.0),
                                  quantum_yield=set_at(0, 0.0), absorption_driver_fraction=set_at((0, 0), 1.0))),
    ("any array-like", with_changes(absorbed_top=lambda a: a.astype(np.float64).tolist(),
                                    material_ids=lambda a: a.astype(np.int64), vcmax25=lambda a: a.tolist())),
], ids=lambda v: v if isinstance(v, str) else "")
def test_accepted_edges(te, scene, what, request_):
    assert solve(te, scene, request_)["an"].shape == (3,)


def test_jmax_leaves_are_the_physiology_solvers_leaves(te, scene):
    # Material 1 is a non-fluorescent Jmax leaf: each of its leaves is the physiology solver's leaf at the
    # leaf's absorbed PAR and temperature, with no fluorescence.
    request = static_request(n=40, seed=8)
    request["material_fluorescent"][1] = 1
    payload = solve(te, scene, request)
    jmax = np.arange(1, 40, 2)
    leaves = {}
    for leaf in ("sunlit", "shaded"):
        physiology = {"apar": payload[f"apar_{leaf}"][jmax, None], "temperature": request[f"temperature_{leaf}"][jmax],
                      "max_iterations": 50, "tolerance": 1e-3}
        for key in ("vcmax25", "jmax25", "rd25", "ball_berry_slope", "ball_berry_intercept", "quantum_yield"):
            physiology[key] = np.full(20, request[key][1], np.float32)
        for key in ("co2", "relative_humidity"):
            physiology[key] = np.full(20, ENVIRONMENT[key], np.float32)
        physiology.update(vpd=np.zeros(20, np.float32), pressure=np.full(20, 1e5, np.float32),
                          wind=np.zeros(20, np.float32))
        leaves[leaf] = te.solve_physiology_cpu(scene, physiology)["payload"]
    f = request["sunlit_fraction"][jmax]
    assert payload["an_sunlit"][jmax].tobytes() == leaves["sunlit"]["an"].tobytes()
    assert payload["an_shaded"][jmax].tobytes() == leaves["shaded"]["an"].tobytes()
    for key in ("an", "gs", "phi_f"):
        mixed = f * leaves["sunlit"][key] + (np.float32(1) - f) * leaves["shaded"][key]
        assert payload[key][jmax].tobytes() == mixed.astype(np.float32).tobytes(), key
    assert np.all(payload["phi_f"][jmax] > 0)


def test_sunlit_fraction_zero_and_one_give_one_leaf(te, scene):
    # Element 0 is all shade, element 1 all sun with the shaded leaf's light and temperature of element 0: the
    # two must be the same leaf.
    request = static_request(n=2, seed=3)
    for key in ("absorbed_top", "absorbed_bottom"):
        request[key][1] = request[key][0]
    request["absorbed_direct"][:] = 0.0  # so that the sunlit leaf of element 1 gets exactly the shaded light
    request["material_ids"][:] = 0
    request["sunlit_fraction"][:] = [0.0, 1.0]
    request["temperature_sunlit"][1] = request["temperature_shaded"][0]
    payload = solve(te, scene, request)
    assert payload["apar_shaded"][0] == payload["apar_sunlit"][1]
    assert payload["an"][0] == payload["an_shaded"][0] == payload["an"][1] == payload["an_sunlit"][1]
    assert payload["gs"][0] == payload["gs"][1]
    assert payload["temperature"][0] == request["temperature_shaded"][0]
    assert payload["temperature"][1] == request["temperature_sunlit"][1]


def test_elements_without_an_active_material_keep_their_temperatures_only(te, scene):
    request = static_request(n=3, seed=2)
    request["material_ids"][0] = -1
    request["material_active"][1] = 0
    payload = solve(te, scene, request)
    inactive = [0, 1]
    assert payload["formulation"].tolist() == [255, 255, 0]
    assert payload["active_mask"].tolist() == [0, 0, 1]
    assert payload["converged"].tolist() == [0, 0, 1]
    for key in ("an", "gs", "phi_f", "apar", "apar_sunlit", "an_sunlit", "an_shaded"):
        assert payload[key][inactive].tolist() == [0.0, 0.0], key
    f = request["sunlit_fraction"]
    np.testing.assert_allclose(payload["temperature"],
                               f * request["temperature_sunlit"] + (1 - f) * request["temperature_shaded"], rtol=1e-6)
    for key in ("temperature_sunlit", "temperature_shaded", "sunlit_fraction"):
        assert payload[key].tobytes() == request[key].tobytes()


def test_fluorescence_only_where_the_material_fluoresces(te, scene):
    request = static_request(n=4, seed=5)
    payload = solve(te, scene, request)
    assert np.all(payload["phi_f"][0::2] > 0) and request["quantum_yield"][1] > 0
    assert payload["phi_f"][1::2].tolist() == [0.0, 0.0]


def test_leaves_in_the_dark_respire(te, scene):
    request = static_request(n=2, seed=5)
    request["wavelengths"][:] = [300.0, 350.0, 750.0, 850.0]
    payload = solve(te, scene, request)
    assert payload["apar_sunlit"].tolist() == [0.0, 0.0] and payload["converged"].tolist() == [1, 1]
    assert np.all(payload["an_sunlit"] < 0) and np.all(payload["an_shaded"] < 0)


def test_a_failed_scope_type_solve_is_reported_per_element(te, scene):
    # One iteration is too few for the SCOPE-type root search: its elements are NaN and unconverged, the Jmax
    # elements beside them are still computed, and the call succeeds.
    request = static_request(n=4, seed=1)
    request["max_iterations"] = 1
    payload = solve(te, scene, request)
    assert payload["converged"].tolist() == [0, 0, 0, 0]
    for key in ("an", "gs", "phi_f", "an_sunlit", "an_shaded"):
        assert np.all(np.isnan(payload[key][0::2])) and np.all(np.isfinite(payload[key][1::2])), key
    assert np.all(np.isfinite(payload["apar"]))


def reference_fingerprints(request):
    env = {k: float(np.float32(request[k])) for k in ENVIRONMENT}
    ids = request["material_ids"]
    out = []
    for m in ids:
        active = m >= 0 and request["material_active"][m] == 1
        out.append(fingerprints.static_photosynthesis(env["co2"], env["pressure"], env["oxygen"],
                                                      env["vapor_pressure"], env["relative_humidity"],
                                                      int(request["formulation"][m]) if active else 255, active))
    return out


def test_fingerprints_follow_the_environment_and_the_formulation(te, scene):
    request = static_request(n=6, seed=7)
    request["material_ids"][4] = -1
    request["material_active"][1] = 0  # odd elements inactive
    payload = solve(te, scene, request)
    prints = payload["environment_fingerprint"]
    assert payload["fingerprint_schema_version"] == fingerprints.SCHEMA_VERSION
    assert prints.tolist() == reference_fingerprints(request)
    # equal for equal environments and formulations (the light and temperatures do not count)
    assert prints[0] == prints[2] and prints[1] == prints[3] == prints[4] == prints[5] and prints[0] != prints[1]
    assert prints[4] == fingerprints.static_photosynthesis(400.0, 101325.0, 209.0, 1500.0, 0.6, 255, False)

    shifted = dict(request, co2=float(np.nextafter(np.float32(400.0), np.float32(500.0))))
    shifted_prints = solve(te, scene, shifted)["environment_fingerprint"]
    assert np.all(shifted_prints != prints) and shifted_prints.tolist() == reference_fingerprints(shifted)
    assert solve(te, scene, request)["environment_fingerprint"].tobytes() == prints.tobytes()

