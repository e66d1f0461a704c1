"""finalize_sif_process_cpu: the field-program contract it runs first, the refusals of its request in the
order the checks run, and per element the yield, the selected columns and the absorption partition."""

import numpy as np
import pytest

from backward_scenes import stacked_slabs_scene
from child_process import assert_child_ok
from host_compiler import IDENTITY, set_field_program_requirements
from refusals import assert_refused
from sif_requests import finalization_request, with_changes

SOURCE_SHA256 = "db0d5a7e63d7eb99ecb8a1e1bae7b5b2679a6d040d627f432e8f3692db3428fe"


@pytest.fixture(scope="module")
def scene(te):
    s = te.EmbreeSceneManager()
    set_field_program_requirements(s, "sif", materials=False)
    return s


def finalize(te, scene, request):
    return te.finalize_sif_process_cpu(scene, request)["payload"]


def test_answer_and_its_field_program_record(te, scene):
    answer = te.finalize_sif_process_cpu(scene=scene, request=finalization_request(n=5))
    assert list(answer) == ["payload", "_execution"]
    assert answer["_execution"] == {
        "backend": "embree", "workflow": "sif_process_finalization", "executor": "embree.cpu.sif_process_finalization",
        "native": True, "field_program_profile": "constant", "field_program_key": "embree:sif:mesh:constant:2500:v1",
        "field_program_requirements": IDENTITY, "field_program_source_sha256": SOURCE_SHA256}
    payload = answer["payload"]
    assert list(payload) == ["phi_f", "absorbed_top", "absorbed_bottom", "absorption_partition"]
    assert payload["phi_f"].shape == (5,)
    for key in ("absorbed_top", "absorbed_bottom", "absorption_partition"):
        assert payload[key].shape == (5, 2) and payload[key].dtype == np.float32


def test_a_scene_with_turbid_media_runs_the_turbid_program(te):
    s = stacked_slabs_scene(te.EmbreeSceneManager, 1)
    set_field_program_requirements(s, "sif", turbid=True)
    record = te.finalize_sif_process_cpu(s, finalization_request())["_execution"]
    assert record["field_program_key"] == "embree:sif:turbid:constant:2500:v1"


def test_a_scene_without_compiler_requirements_is_refused(te):
    with pytest.raises(RuntimeError) as refused:
        te.finalize_sif_process_cpu(te.EmbreeSceneManager(), finalization_request())
    assert str(refused.value) == ("Field program requirement mismatch: native scene has no compiler Field "
                                  "requirements. No fallback was performed.")


def test_selected_columns_and_yields_per_element(te, scene):
    request = finalization_request(n=6, bands=8, selected=(3, 7))
    payload = finalize(te, scene, request)
    # Materials 0, 1, none, 0, 1, none: yields 0.02, 0.05 and 0.
    np.testing.assert_array_equal(payload["phi_f"], np.float32([0.02, 0.05, 0, 0.02, 0.05, 0]))
    np.testing.assert_array_equal(payload["absorbed_top"], request["absorbed_top"][:, [3, 7]])
    np.testing.assert_array_equal(payload["absorbed_bottom"], request["absorbed_bottom"][:, [3, 7]])
    assert (payload["absorption_partition"] == 1.0).all()

    request["element_phi_f"] = np.linspace(0.0, 0.1, 6, dtype=np.float32)
    np.testing.assert_array_equal(finalize(te, scene, request)["phi_f"], request["element_phi_f"])
    request["element_phi_f"] = None
    np.testing.assert_array_equal(finalize(te, scene, request)["phi_f"], payload["phi_f"])


def test_partition_is_the_selected_share_of_the_total(te, scene):
    request = finalization_request(n=4, bands=5, selected=(0, 2, 4), partition=True)
    top, bottom = request["absorbed_top"], request["absorbed_bottom"]
    request["selected_absorbed_top"][:, 2] = 0.0
    request["selected_absorbed_bottom"][:, 2] = 0.0
    top[:, 2] = bottom[:, 2] = 0.0  # nothing absorbed in band 2: a valid partition gives 0 there
    payload = finalize(te, scene, request)
    cols = [0, 2, 4]
    st, sb = request["selected_absorbed_top"][:, cols], request["selected_absorbed_bottom"][:, cols]
    with np.errstate(invalid="ignore"):
        share = np.minimum((st + sb) / (top[:, cols] + bottom[:, cols]), np.float32(1))
    share[:, 1] = 0.0
    valid = request["absorption_partition_valid"] == 1
    np.testing.assert_array_equal(payload["absorption_partition"][valid], share[valid])
    np.testing.assert_array_equal(payload["absorbed_top"][valid], st[valid])
    np.testing.assert_array_equal(payload["absorbed_bottom"][valid], sb[valid])
    # Elements without a valid partition report their totals and a share of 1.
    assert (payload["absorption_partition"][~valid] == 1.0).all()
    np.testing.assert_array_equal(payload["absorbed_top"][~valid], top[~valid][:, cols])


def test_selected_absorption_within_the_allowance_is_capped_at_one(te, scene):
    request = finalization_request(n=1, bands=2, selected=(0,), partition=True)
    top, bottom = request["absorbed_top"][0, 0], request["absorbed_bottom"][0, 0]
    allowance = np.float32(max(top + bottom, 1.0) * np.float32(2e-5))
    request["selected_absorbed_top"][0, 0] = np.float32(top + np.float32(0.9) * allowance)
    request["selected_absorbed_bottom"][0, 0] = bottom
    assert finalize(te, scene, request)["absorption_partition"][0, 0] == 1.0
    request["selected_absorbed_top"][0, 0] = np.float32(top + np.float32(1.5) * allowance)
    with pytest.raises(ValueError, match="^SIF selected absorption is outside total absorbed energy$"):
        finalize(te, scene, request)


def changed(partition=False, drop=(), **changes):
    return with_changes(finalization_request(partition=partition), drop, **changes)


# One broken rule per case, in the order the checks run.
REFUSALS = [
    ("missing key", changed(drop=["material_phi_f"]), KeyError, "material_phi_f"),
    ("1-D absorbed", changed(absorbed_top=np.ones(3, np.float32)), ValueError,
     "absorbed_top and absorbed_bottom must have matching shape [element, band]"),
    ("material_ids n + 1", changed(material_ids=np.zeros(4, np.int32)), ValueError,
     "material_ids must have shape [element]"),
    ("2-D selected indices", changed(selected_band_indices=np.array([[3, 7]], np.int32)), ValueError,
     "material_phi_f and selected_band_indices must be rank one"),
    ("partition without its validity", changed(partition=True, drop=["absorption_partition_valid"]), ValueError,
     "selected SIF absorption must match [element, band] and absorption_partition_valid must match [element]"),
    ("2-D element_phi_f", changed(element_phi_f=np.zeros((3, 1), np.float32)), ValueError,
     "element_phi_f must have shape [element]"),
    ("no selected band", changed(selected_band_indices=np.zeros(0, np.int32)), ValueError,
     "SIF selected-band count must be in [1, n_bands]"),
    ("no material", changed(material_phi_f=np.zeros(0, np.float32)), ValueError, "SIF n_materials must be positive"),
    ("element_phi_f n + 1", changed(element_phi_f=np.zeros(4, np.float32)), ValueError,
     "element_phi_f buffer length mismatch"),
    ("NaN selected absorption", changed(partition=True, selected_absorbed_top=np.full((3, 8), np.nan, np.float32)),
     ValueError, "selected_absorbed_top contains a non-finite value"),
    ("negative absorption", changed(absorbed_bottom=-np.ones((3, 8), np.float32)), ValueError,
     "SIF absorbed spectra cannot be negative"),
    ("material yield above 1", changed(material_phi_f=np.float32([0.02, 1.5])), ValueError,
     "material_phi_f must be in [0, 1]"),
    ("material id -2", changed(material_ids=np.int32([0, -2, 1])), ValueError, "material_ids is out of range"),
    ("material id 2 of 2", changed(material_ids=np.int32([0, 2, 1])), ValueError, "material_ids is out of range"),
    ("element yield below 0", changed(element_phi_f=np.float32([0.1, -0.1, 0.1])), ValueError,
     "element_phi_f must be in [0, 1]"),
    ("validity 2", changed(partition=True, absorption_partition_valid=np.uint8([1, 2, 0])), ValueError,
     "absorption_partition_valid must be boolean"),
    ("repeated band", changed(selected_band_indices=np.int32([0, 0])), ValueError,
     "selected_band_indices must be strictly increasing and in range"),
    ("band beyond the spectrum", changed(selected_band_indices=np.int32([3, 8])), ValueError,
     "selected_band_indices must be strictly increasing and in range"),
]


@pytest.mark.parametrize("request_, error, message", [r[1:] for r in REFUSALS], ids=[r[0] for r in REFUSALS])
def test_refusals(te, scene, request_, error, message):
    assert_refused(lambda: finalize(te, scene, request_), error, message)


def test_absent_or_empty_partition_keys_mean_no_partition(te, scene):
    reference = finalize(te, scene, finalization_request())
    request = finalization_request()
    request["absorption_partition_valid"] = np.zeros(0, np.uint8)
    request["material_ids"] = np.int32([0, -1, -1])  # -1: an element without material
    payload = finalize(te, scene, request)
    assert (payload["absorption_partition"] == 1.0).all()
    np.testing.assert_array_equal(payload["absorbed_top"], reference["absorbed_top"])
    np.testing.assert_array_equal(payload["phi_f"], np.float32([0.02, 0, 0]))


def test_finalization_is_refused_while_a_process_changes_the_scene():
    # The energy-balance process holds the scene for its change; the finalisation, which reads the scene's
    # contract, is refused meanwhile rather than reading a scene in change.
    assert_child_ok("""
import os, signal, threading, time
import _trace_embree as te
from backward_scenes import plane_scene
from coupled_process_requests import energy_balance_request
from sif_requests import finalization_request

s = plane_scene(te, size=8)
refusals = []
def probe():
    deadline = time.monotonic() + 30
    while not refusals and time.monotonic() < deadline:
        try:
            te.finalize_sif_process_cpu(s, finalization_request())
        except RuntimeError as e:
            refusals.append(str(e))
        time.sleep(0.01)
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=probe).start()
try:
    te.execute_energy_balance_process_cpu(s, energy_balance_request(2, n_samples=2**31 - 1))
except KeyboardInterrupt:
    pass
assert refusals == ["scene is being changed by another thread; use it after the change returns"], refusals
te.finalize_sif_process_cpu(s, finalization_request())
print("ok")
""", timeout=60)
