"""extract_absorbed_par_cpu: how its request is read and its refusals in the order the checks run (the answer,
the photon flux, the leaf split and the partition are tested with the static process in
test_absorbed_spectra_processes.py)."""

import math

import numpy as np
import pytest

from absorbed_spectra_requests import par_request
from request_edits import edited, set_at


@pytest.fixture(scope="module")
def scene(te):
    return te.EmbreeSceneManager()


def extract(te, scene, request):
    return te.extract_absorbed_par_cpu(scene, request)["payload"]


def test_material_activity_counts_every_entry_whatever_its_shape(te, scene):
    request = par_request(n=4)
    request["material_active"] = np.array([[1, 0, 0], [0, 0, 1]], np.uint8)  # six materials
    request["material_ids"] = np.array([0, 1, 5, -1], np.int32)
    request["absorption_driver_fraction"] = np.full((6, 4), 0.5, np.float32)
    payload = extract(te, scene, request)
    assert (payload["apar"] > 0).tolist() == [True, False, True, False]
    request["absorption_driver_fraction"] = np.full((2, 4), 0.5, np.float32)
    with pytest.raises(ValueError, match=r"^absorption_driver_fraction must have shape \[material, band\]$"):
        extract(te, scene, request)


def with_changes(**changes):
    """A valid request of three elements with a partition, changed by key (see request_edits.edited)."""
    return edited(par_request(n=3, partition=True), **changes)


def empty(*keys, band_axis=False):
    return {k: (lambda a: a[:, :0]) if band_axis else (lambda a: a[:0]) for k in keys}


SPECTRA = ("absorbed_top", "absorbed_bottom", "absorbed_direct")
PARTITION = ("selected_absorbed_top", "selected_absorbed_bottom", "selected_absorbed_direct",
             "absorption_partition_valid")

REFUSALS = [
    ("missing key", {k: v for k, v in par_request().items() if k != "material_active"}, KeyError, "material_active"),
    ("1-D spectrum", with_changes(absorbed_bottom=lambda a: a[0]), ValueError,
     "absorbed spectra must share shape [element, band]"),
    ("no elements", with_changes(**empty(*SPECTRA, *PARTITION)), ValueError,
     "absorbed PAR n_elements must be positive"),
    ("no bands", with_changes(**empty(*SPECTRA, "absorption_driver_fraction", *PARTITION[:3], band_axis=True),
                              absorption_partition_valid=np.zeros(0, np.uint8)), ValueError,
     "absorbed PAR n_bands must be positive"),
    ("no materials", with_changes(material_active=np.zeros(0, np.uint8),
                                  absorption_driver_fraction=np.zeros((0, 4), np.float32)), ValueError,
     "absorbed PAR n_materials must be positive"),
    ("wavelengths one too many", with_changes(wavelengths=lambda a: np.append(a, 900.0)), ValueError,
     "wavelengths buffer length mismatch"),
    ("sunlit fractions one short", with_changes(sunlit_fraction=lambda a: a[:2]), ValueError,
     "sunlit_fraction buffer length mismatch"),
    ("non-finite selected spectrum", with_changes(selected_absorbed_top=set_at((1, 1), math.nan)), ValueError,
     "selected_absorbed_top contains a non-finite value"),
    ("NaN sunlit fraction before any range", with_changes(sunlit_fraction=set_at(0, math.nan),
                                                          absorbed_top=set_at((0, 0), -1.0)), ValueError,
     "sunlit_fraction contains a non-finite value"),
    ("negative spectrum", with_changes(absorbed_bottom=set_at((2, 1), -0.5)), ValueError,
     "absorbed PAR spectra cannot be negative"),
    ("selected above its total", with_changes(selected_absorbed_direct=lambda a: a * np.float32(2.0)), ValueError,
     "selected absorbed PAR spectra are outside total absorbed energy"),
    ("partition flag 2", with_changes(absorption_partition_valid=set_at(0, 2)), ValueError,
     "absorption_partition_valid must be boolean"),
    ("negative driver fraction", with_changes(absorption_driver_fraction=set_at((0, 3), -0.1)), ValueError,
     "absorption_driver_fraction must be in [0, 1]"),
    ("material id -2", with_changes(material_ids=set_at(0, -2)), ValueError,
     "absorbed PAR element input is outside its domain (element 0: material_ids -2, outside [0, 2) of the request's "
     "materials; -1 is none)"),
    ("material id M", with_changes(material_ids=set_at(0, 2)), ValueError,
     "absorbed PAR element input is outside its domain (element 0: material_ids 2, outside [0, 2) of the request's "
     "materials; -1 is none)"),
    ("negative sunlit fraction", with_changes(sunlit_fraction=set_at(2, -0.01)), ValueError,
     "absorbed PAR element input is outside its domain (element 2: sunlit_fraction -0.01, outside [0, 1])"),
    ("activity 2", with_changes(material_active=set_at(1, 2)), ValueError,
     "absorbed PAR material activity must be boolean"),
]


@pytest.mark.parametrize("what,request_,error,message", REFUSALS, ids=[c[0] for c in REFUSALS])
def test_refusals(te, scene, what, request_, error, message):
    with pytest.raises(error) as raised:
        extract(te, scene, request_)
    assert (raised.value.args[0] if error is KeyError else str(raised.value)) == message
