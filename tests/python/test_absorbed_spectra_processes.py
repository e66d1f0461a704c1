"""What the plant unit's two processes over absorbed spectra share: the photon flux of the PAR bands, the split into
sunlit and shaded leaves, the optional partition of the spectra, the field-program contract, and results that do
not depend on the thread count. Every case runs through both: extract_absorbed_par_cpu and
execute_photosynthesis_process_static_cpu."""

from collections import namedtuple

import numpy as np
import pytest

from absorbed_spectra_requests import par_request, static_request
from child_process import assert_child_ok, results_with_thread_counts
from host_compiler import field_program_requirements

PAR_COLUMNS = ["apar", "apar_total", "apar_sunlit", "apar_shaded", "apar_total_sunlit", "apar_total_shaded"]
PROCESSES = {
    "extract_absorbed_par_cpu": (par_request, "selected absorbed PAR spectra are outside total absorbed energy"),
    "execute_photosynthesis_process_static_cpu": (static_request,
                                                  "photosynthesis selected absorption is outside total absorbed "
                                                  "energy"),
}
# Per process: the workflow (also the executor's last part) and the payload's keys with their element types.
ANSWERS = {
    "extract_absorbed_par_cpu": ("absorbed_par_extraction", [(k, np.float32) for k in PAR_COLUMNS]),
    "execute_photosynthesis_process_static_cpu": ("photosynthesis_process_static", [
        (k, np.float32) for k in ["temperature", "an", "gs", "phi_f", "apar", "apar_total", "temperature_sunlit",
                                  "temperature_shaded", "sunlit_fraction", "apar_sunlit", "apar_shaded",
                                  "apar_total_sunlit", "apar_total_shaded", "an_sunlit", "an_shaded"]
    ] + [("active_mask", np.uint8), ("converged", np.uint8), ("formulation", np.uint8),
         ("environment_fingerprint", np.uint64), ("fingerprint_schema_version", int)]),
}
SHAPE_MESSAGE = ("selected absorbed spectra must share [element, band] shape and absorption_partition_valid must "
                 "have [element] shape")


@pytest.fixture(scope="module")
def scene(te):
    return te.EmbreeSceneManager()


Process = namedtuple("Process", "name call run make_request bound_message")


@pytest.fixture(params=sorted(PROCESSES))
def process(request, te):
    """One process: `call` answers the envelope, `run` the payload."""
    call = getattr(te, request.param)
    make_request, bound_message = PROCESSES[request.param]
    return Process(request.param, call, lambda scene, req: call(scene, req)["payload"], make_request, bound_message)


def test_answer_is_the_payload_and_the_execution_record(process, scene):
    answer = process.call(scene=scene, request=process.make_request(n=5))
    workflow, keys = ANSWERS[process.name]
    assert list(answer) == ["payload", "_execution"]
    assert answer["_execution"] == {"backend": "embree", "workflow": workflow, "executor": f"embree.cpu.{workflow}",
                                    "native": True}
    assert list(answer["payload"]) == [k for k, _ in keys]
    for key, element_type in keys:
        value = answer["payload"][key]
        if element_type is int:
            assert type(value) is int and value == 2
        else:
            assert value.dtype == element_type and value.shape == (5,), key


def photons_per_joule(wavelength):
    w = np.float32(wavelength)
    return w * np.float32(1e-9) / np.float32(0.11962656) * np.float32(1e6)


def one_element(make_request, wavelengths, top, bottom=None, direct=None, f=0.5, driver=1.0, material=1):
    """One element of `material` with the given spectra; both materials take the driver fraction `driver`."""
    bands = len(wavelengths)
    request = make_request(n=1)
    zeros = [0.0] * bands
    for key, value in (("top", top), ("bottom", bottom or zeros), ("direct", direct or zeros)):
        request[f"absorbed_{key}"] = np.array([value], np.float32)
    request["wavelengths"] = np.array(wavelengths, np.float32)
    request["absorption_driver_fraction"] = np.full((2, bands), driver, np.float32)
    request["sunlit_fraction"] = np.array([f], np.float32)
    request["material_ids"] = np.array([material], np.int32)
    return request


def test_photon_flux_of_one_joule_at_550_nm(process, scene):
    run, make_request = process.run, process.make_request
    c = photons_per_joule(550.0)
    assert c == pytest.approx(4.597641, abs=1e-6)
    payload = run(scene, one_element(make_request, [550.0], [1.0], f=0.0))
    assert payload["apar_total"][0] == c and payload["apar"][0] == c


def test_only_bands_from_400_to_700_nm_count(process, scene):
    run, make_request = process.run, process.make_request
    edges = one_element(make_request, [399.9, 400.0, 700.0, 700.1], [1.0, 2.0, 4.0, 8.0], f=0.0)
    expected = np.float32(2.0) * photons_per_joule(400.0) + np.float32(4.0) * photons_per_joule(700.0)
    assert run(scene, edges)["apar_total"][0] == expected
    outside = one_element(make_request, [300.0, 399.9, 700.1, 900.0], [5.0] * 4, [3.0] * 4, [2.0] * 4)
    payload = run(scene, outside)
    assert [payload[k][0] for k in PAR_COLUMNS] == [0.0] * 6


def test_sunlit_and_shaded_leaves_share_the_absorbed_par(process, scene):
    run, make_request = process.run, process.make_request
    request = make_request(n=64, seed=4)
    request["sunlit_fraction"][:3] = [0.0, 1.0, 0.5]
    payload = run(scene, request)
    f = request["sunlit_fraction"]
    for selected, sunlit, shaded in (("apar", "apar_sunlit", "apar_shaded"),
                                     ("apar_total", "apar_total_sunlit", "apar_total_shaded")):
        unclamped = payload[shaded] > 0
        assert unclamped.sum() > 60
        mixed = f * payload[sunlit] + (1 - f) * payload[shaded]
        np.testing.assert_allclose(mixed[unclamped], payload[selected][unclamped], rtol=2e-6)
        # without a sunlit part the shaded leaf has it all, and the sunlit one the direct beam on top
        assert payload[shaded][0] == payload[selected][0] and payload[sunlit][0] > payload[selected][0]


def test_a_direct_part_above_the_total_leaves_the_shaded_leaf_nothing(process, scene):
    run, make_request = process.run, process.make_request
    payload = run(scene, one_element(make_request, [550.0], [1.0], [0.0], [3.0], f=1.0))
    c = photons_per_joule(550.0)
    assert payload["apar_shaded"][0] == 0.0 and payload["apar_total_shaded"][0] == 0.0
    assert payload["apar_sunlit"][0] == np.float32(3.0) * c


def test_driver_fractions_of_one_select_everything(process, scene):
    run, make_request = process.run, process.make_request
    request = make_request(n=8, seed=2)
    request["absorption_driver_fraction"] = np.ones((2, 4), np.float32)
    payload = run(scene, request)
    assert payload["apar"].tobytes() == payload["apar_total"].tobytes()
    assert payload["apar_sunlit"].tobytes() == payload["apar_total_sunlit"].tobytes()
    assert payload["apar_shaded"].tobytes() == payload["apar_total_shaded"].tobytes()


def test_elements_without_an_active_material_get_no_par(process, scene):
    run, make_request = process.run, process.make_request
    request = make_request(n=3, seed=1)
    request["material_ids"] = np.array([-1, 0, 1], np.int32)
    request["material_active"] = np.array([0, 1], np.uint8)
    payload = run(scene, request)
    for key in PAR_COLUMNS:
        assert payload[key][:2].tolist() == [0.0, 0.0] and payload[key][2] > 0, key


def test_the_partition_replaces_the_driver_fractions_where_flagged(process, scene):
    run, make_request = process.run, process.make_request
    request = make_request(n=4, seed=3, partition=True)  # selected = 0.7 of the totals on elements 0 and 2
    request["absorption_driver_fraction"][:, :3] = 0.5
    payload = run(scene, request)
    np.testing.assert_allclose(payload["apar"], payload["apar_total"] * np.array([0.7, 0.5, 0.7, 0.5]), rtol=1e-5)


def without_partition_keys(make_request):
    return make_request(n=4, seed=5)


def with_empty_partition_keys(make_request):
    request = make_request(n=4, seed=5)
    request.update(selected_absorbed_top=np.zeros((0, 0), np.float32), selected_absorbed_bottom=np.zeros((0, 4)),
                   selected_absorbed_direct=[[]], absorption_partition_valid=np.zeros(0, np.uint8))
    return request


def test_an_absent_or_empty_partition_is_no_partition(process, scene):
    run, make_request = process.run, process.make_request
    absent = run(scene, without_partition_keys(make_request))
    empty = run(scene, with_empty_partition_keys(make_request))
    for key in absent:
        assert np.asarray(absent[key]).tobytes() == np.asarray(empty[key]).tobytes(), key


@pytest.mark.parametrize("case", ["only the selected top", "a 0-d flag", "flags one short"])
def test_a_partial_partition_is_refused(process, scene, case):
    run, make_request = process.run, process.make_request
    request = make_request(n=4, seed=5, partition=True)
    if case == "only the selected top":
        request = {k: v for k, v in request.items() if k == "selected_absorbed_top" or not k.startswith(
            ("selected_", "absorption_partition"))}
    elif case == "a 0-d flag":
        request["absorption_partition_valid"] = np.uint8(1)
    else:
        request["absorption_partition_valid"] = request["absorption_partition_valid"][:3]
    with pytest.raises(ValueError) as raised:
        run(scene, request)
    assert str(raised.value) == SHAPE_MESSAGE


@pytest.mark.parametrize("top,bottom", [(0.5, 0.25), (30.0, 10.0)], ids=["sum below 1", "sum above 1"])
def test_a_selected_part_may_exceed_its_total_by_a_rounding_margin(process, scene, top, bottom):
    run, make_request, bound_message = process.run, process.make_request, process.bound_message
    margin = max(top + bottom, 1.0) * 2e-5

    def request_with_selected_top(excess):
        request = make_request(n=2, seed=6, partition=True)
        request["absorbed_top"][1, 2], request["absorbed_bottom"][1, 2] = top, bottom
        request["selected_absorbed_top"][1, 2] = np.float32(top + excess)
        request["selected_absorbed_bottom"][1, 2] = bottom
        return request

    run(scene, request_with_selected_top(0.9 * margin))
    with pytest.raises(ValueError) as raised:
        run(scene, request_with_selected_top(1.1 * margin))
    assert str(raised.value) == bound_message


# The host compiler's requirements for a scene without materials: covered when they match it.
COVERED = [("optical_surface", "embree:optical_surface:mesh:constant:2500:v1"),
           ("thermal_surface", "embree:thermal_surface:mesh:constant:2500:v1")]
REFUSED = [(dict(profile="sampled"), "compiler and native minimum profiles differ"),
           (dict(semantic_version=2), "compiler and native semantic versions differ"),
           (dict(materials=True), "compiler and native Property models differ (expected=0x1, observed=0x8)")]


@pytest.mark.parametrize("workflow,key", COVERED, ids=[c[0] for c in COVERED])
def test_covering_requirements_are_reported_in_the_execution_record(te, process, workflow, key):
    scene = te.EmbreeSceneManager()
    assert list(process.call(scene, process.make_request())["_execution"]) == ["backend", "workflow", "executor",
                                                                               "native"]
    scene.set_field_program_requirements(**field_program_requirements(workflow, materials=False))
    record = process.call(scene, process.make_request())["_execution"]
    assert record["field_program_key"] == key
    assert record["field_program_profile"] == "constant"
    assert record["field_program_requirements"] == field_program_requirements()["identity_sha256"]
    assert len(record["field_program_source_sha256"]) == 64


@pytest.mark.parametrize("overrides,detail", REFUSED, ids=[r[1][:40] for r in REFUSED])
def test_requirements_the_program_does_not_cover_are_refused_before_any_work(te, process, overrides, detail):
    scene = te.EmbreeSceneManager()
    scene.set_field_program_requirements(**field_program_requirements(**{"materials": False, **overrides}))
    with pytest.raises(RuntimeError) as raised:
        process.run(scene, process.make_request())
    assert str(raised.value) == f"Field program requirement mismatch: {detail}. No fallback was performed."


def test_the_native_source_identity_is_the_same_for_every_workflow(te):
    scene = te.EmbreeSceneManager()
    scene.set_field_program_requirements(**field_program_requirements(materials=False))
    identities = {te.extract_absorbed_par_cpu(scene, par_request())["_execution"]["field_program_source_sha256"],
                  te.execute_photosynthesis_process_static_cpu(scene, static_request())["_execution"][
                      "field_program_source_sha256"]}
    assert len(identities) == 1
    (identity,) = identities
    assert identity == identity.lower() and int(identity, 16) >= 0


def test_results_do_not_depend_on_the_thread_count():
    # More elements than one block of the element loop, with and without a partition.
    code = """
        import hashlib, numpy as np, _trace_embree as te
        from absorbed_spectra_requests import par_request, static_request
        scene = te.EmbreeSceneManager()
        digest = hashlib.sha256()
        for partition in (False, True):
            for run, make in ((te.extract_absorbed_par_cpu, par_request),
                              (te.execute_photosynthesis_process_static_cpu, static_request)):
                for key, column in run(scene, make(n=40_003, seed=9, partition=partition))["payload"].items():
                    digest.update(key.encode() + np.asarray(column).tobytes())
        print(digest.hexdigest())
        print("ok")
    """
    one, eight = results_with_thread_counts(code)
    assert one == eight


def test_the_scene_is_held_for_reading_while_other_threads_go_on():
    # While the process runs in one thread, the interpreter goes on in another, whose changes of the scene are
    # refused until the process returns.
    assert_child_ok("""
import threading
import _trace_embree as te
from absorbed_spectra_requests import static_request
from host_compiler import field_program_requirements

IN_USE = "scene is in use by a running simulation; change it after the simulation returns"
scene = te.EmbreeSceneManager()
requirements = field_program_requirements(materials=False)
request = static_request(n=400_000)
outcomes, failures = [], []

def run():
    try:
        te.execute_photosynthesis_process_static_cpu(scene, request)
    except Exception as e:
        failures.append(e)

thread = threading.Thread(target=run)
thread.start()
while thread.is_alive():
    try:
        scene.set_field_program_requirements(**requirements)
        outcomes.append("changed")
    except RuntimeError as e:
        outcomes.append(str(e))
thread.join()
assert not failures, failures
assert IN_USE in outcomes, set(outcomes)
scene.set_field_program_requirements(**requirements)
print("ok")
""")
