"""assemble_sif_source_cpu: where a sample falls (grid cells with float edges and a box tolerance, orientation
bins of the folded normal), the mean spectra of cells, bins and pairs with the filling of empty ones, the
counts, the refusals of its request, and the fields going into the scene's SIF source setter once their band axis
is moved first (flat band last, as they come, the setter would read them band first)."""

import numpy as np
import pytest

from child_process import results_with_thread_counts
from refusals import assert_refused
from sif_requests import assembly_request, random_assembly_request, with_changes
from sif_source_slab import (BY_HAND, FLAT_GRID, GRID, SLAB_MAX, SLAB_MIN, as_assembled, band_first, fluorescent_slab,
                             slab_samples)

UP = (0.0, 0.0, 1.0)
TOL = 2.0 ** -20  # box tolerance for an extent of 1


def assemble(te, request):
    return te.assemble_sif_source_cpu(te.EmbreeSceneManager(), request)["payload"]


def f32(x):
    return float(np.float32(x))


# One sample in one instance per row: its position and normal, the grid of its instance over the unit box
# (but for the float-edge row, over [0, 0.1] in x), 4 polar by 8 azimuth bins, and the cell and orientation bin
# it must fall into (None: rejected).
E1 = f32(np.float32(1) * np.float32(0.1) / np.float32(5))  # float edge e(1) of 5 bins over 0.1
BINNING = [
    ("on bounds_max", (1.0, 1.0, 1.0), UP, (4, 3, 2), (1, 1, 1), 3 + 4 * (2 + 3 * 1), 0),
    ("on bounds_min", (0.0, 0.0, 0.0), UP, (4, 3, 2), (1, 1, 1), 0, 0),
    ("on the inner float edge e(1)", (E1, 0.5, 0.5), UP, (5, 1, 1), (0.1, 1, 1), 1, 0),
    ("within the tolerance below", (-0.5 * TOL, 0.5, 0.5), UP, (4, 1, 1), (1, 1, 1), 0, 0),
    ("within the tolerance above", (f32(1 + 0.5 * TOL), 0.5, 0.5), UP, (4, 1, 1), (1, 1, 1), 3, 0),
    ("beyond the tolerance below", (-2 * TOL, 0.5, 0.5), UP, (4, 1, 1), (1, 1, 1), None, None),
    ("beyond the tolerance above", (f32(1 + 2 * TOL), 0.5, 0.5), UP, (4, 1, 1), (1, 1, 1), None, None),
    ("normal (0, 0, -1)", (0.5, 0.5, 0.5), (0.0, 0.0, -1.0), (1, 1, 1), (1, 1, 1), 0, 4),
    ("horizontal normal", (0.5, 0.5, 0.5), (0.0, 1.0, 0.0), (1, 1, 1), (1, 1, 1), 0, 3 * 8 + 2),
    ("zero normal", (0.5, 0.5, 0.5), (0.0, 0.0, 0.0), (1, 1, 1), (1, 1, 1), None, None),
]


@pytest.mark.parametrize("position, normal, grid, box, cell, bin_", [r[1:] for r in BINNING],
                         ids=[r[0] for r in BINNING])
def test_binning(te, position, normal, grid, box, cell, bin_):
    request = assembly_request([(position, normal, 0, [2.0], [1.0])], grid, [0, 0, 0], box, cell_stride=32,
                               theta_bins=4, phi_bins=8)
    payload = assemble(te, request)
    if cell is None:
        for key, values in payload.items():
            assert not values.any(), key  # counted nowhere, and no mean to fill with
        return
    assert np.flatnonzero(payload["spatial_counts"]).tolist() == [cell]
    assert np.flatnonzero(payload["orientation_counts"]).tolist() == [bin_]
    assert np.flatnonzero(payload["joint_counts"]).tolist() == [cell * 32 + bin_]


def test_means_and_the_filling_of_empty_cells_and_bins(te):
    # Instance 0: a 2 x 1 x 1 grid over [0, 2] x [0, 1] x [0, 1] in 3 cell slots (one spare), 2 polar bins,
    # two bands; instance 1: its only sample lies outside its box.
    horizontal = (1.0, 0.0, 0.0)
    samples = [
        ((0.5, 0.5, 0.5), UP, 0, [1.0, 2.0], [0.5, 0.0]),
        ((0.5, 0.5, 0.5), horizontal, 0, [3.0, 0.0], [0.5, 1.0]),
        ((1.5, 0.5, 0.5), UP, 0, [5.0, 0.0], [2.0, 1.0]),
        ((3.0, 0.5, 0.5), UP, 1, [7.0, 7.0], [7.0, 7.0]),
    ]
    request = assembly_request(samples, [(2, 1, 1), (1, 1, 1)], [[0, 0, 0], [0, 0, 0]], [[2, 1, 1], [1, 1, 1]],
                               cell_stride=3, theta_bins=2, phi_bins=1)
    p = assemble(te, request)
    f = np.float32
    mean, direct_mean = f([3.0, 2.0 / 3.0]), f([1.0, 2.0 / 3.0])
    spatial = f([[2.0, 1.0], [5.0, 0.0], mean])  # the spare slot holds the mean
    orientation = f([[3.0, 1.0], [3.0, 0.0]])
    joint = np.empty((3, 2, 2), f)
    joint[0, 0], joint[0, 1], joint[1, 0] = [1.0, 2.0], [3.0, 0.0], [5.0, 0.0]
    for c, o in ((1, 1), (2, 0), (2, 1)):  # empty pairs: departures of the cell and the bin from the mean
        joint[c, o] = np.maximum(f(0), (orientation[o] + spatial[c]) - mean)
    direct = np.tile(direct_mean, (3, 2, 1))
    direct[0, 0], direct[0, 1], direct[1, 0] = [0.5, 0.0], [0.5, 1.0], [2.0, 1.0]

    assert p["spatial_counts"].tolist() == [2, 1, 0] + [0, 0, 0]
    assert p["orientation_counts"].tolist() == [2, 1] + [0, 0]
    assert p["joint_counts"].tolist() == [1, 1, 1, 0, 0, 0] + [0] * 6
    half = lambda a: np.split(a, 2)  # noqa: E731 (instance 0, instance 1)
    np.testing.assert_array_equal(half(p["spatial_field"])[0], spatial.ravel())
    np.testing.assert_array_equal(half(p["orientation_field"])[0], orientation.ravel())
    np.testing.assert_array_equal(half(p["joint_field"])[0], joint.ravel())
    np.testing.assert_array_equal(half(p["direct_joint_field"])[0], direct.ravel())
    assert joint[1, 1, 1] == 0.0  # 0 + 0 - 2/3 is clamped
    for key in ("spatial_field", "orientation_field", "joint_field", "direct_joint_field"):
        assert not half(p[key])[1].any(), key  # no accepted sample: all zeros


def test_counts_add_up_and_one_orientation_bin_holds_the_mean(te):
    request = random_assembly_request(samples=3000, instances=3, bands=3, theta_bins=1, phi_bins=1)
    request["normals"][:7] = 0.0  # rejected
    p = assemble(te, request)
    inside = ((request["positions"] >= 0) & (request["positions"] <= 1)).all(axis=1)
    accepted = inside.copy()
    accepted[:7] = False
    per_instance = np.bincount(request["instance_ids"][accepted], minlength=3)
    for key, slots in (("spatial_counts", 32), ("orientation_counts", 1), ("joint_counts", 32)):
        assert p[key].reshape(3, slots).sum(axis=1).tolist() == per_instance.tolist(), key
    for i in range(3):
        mine = accepted & (request["instance_ids"] == i)
        mean = (request["source"][:, mine].astype(np.float64).sum(axis=1) / mine.sum()).astype(np.float32)
        np.testing.assert_array_equal(p["orientation_field"].reshape(3, 3)[i], mean)
        # Empty cells (slots 24 to 31 are spare) hold the same mean.
        spatial = p["spatial_field"].reshape(3, 32, 3)[i]
        empty = p["spatial_counts"].reshape(3, 32)[i] == 0
        assert empty[24:].all()
        np.testing.assert_array_equal(spatial[empty], np.tile(mean, (empty.sum(), 1)))


def image(te, scene):
    return te.simulate_cpu(scene, spp=4, max_depth=2, outputs=["radiance"])["payload"]


def test_assembled_fields_with_their_band_axis_moved_first_render_as_the_fields_written_by_hand(te):
    p = assemble(te, assembly_request(slab_samples(), [2, 2, 1], SLAB_MIN, SLAB_MAX, cell_stride=4, theta_bins=2))
    assembled = band_first(p)
    for key, values in BY_HAND.items():
        np.testing.assert_array_equal(assembled[key], np.float32(values), err_msg=key)
    s = fluorescent_slab(te.EmbreeSceneManager)
    s.set_instance_sif_source_fields(**BY_HAND, **GRID)
    by_hand = image(te, s)
    s.set_instance_sif_source_fields(**assembled, **GRID)
    np.testing.assert_array_equal(image(te, s), by_hand)
    # Flat fields are read band first, as the fields with their axes; boxes and grid flat too.
    s.clear_instance_sif_source_fields()
    s.set_instance_sif_source_fields(**{k: np.float32(v).ravel() for k, v in BY_HAND.items()}, **FLAT_GRID)
    np.testing.assert_array_equal(image(te, s), by_hand)
    # The payload's flat fields as they come (band last) mix bands and cells: another image.
    s.set_instance_sif_source_fields(**as_assembled(p), **FLAT_GRID)
    assert not np.array_equal(image(te, s), by_hand)
    # The image reads the fields: with the bands swapped it changes.
    s.set_instance_sif_source_fields(**{k: np.float32(v)[::-1] for k, v in BY_HAND.items()}, **GRID)
    assert not np.array_equal(image(te, s), by_hand)


FLAT = " values in that order (the SIF source assembly's fields are band last: move their band axis first)"
BAND_LAST = [  # the assembly's band-last order with axes, or a flat field of another size, and what the setter says
    ("spatial field band last", "spatial_spectra", lambda p: p["spatial_field"].reshape(1, 4, 2),
     "spatial_spectra must have shape [band, instance, cell] (2, 1, 4) or be flat with 8" + FLAT + ", not (1, 4, 2)"),
    ("flat orientation field of a band", "orientation_spectra", lambda p: p["orientation_field"][:2],
     "orientation_spectra must have shape [band, instance, orientation bin] (2, 1, 2) or be flat with 4" + FLAT
     + ", not (2,)"),
    ("joint field band last", "joint_spectra", lambda p: p["joint_field"].reshape(1, 4, 2, 2),
     "joint_spectra must have shape [band, instance, cell, orientation bin] (2, 1, 4, 2) or be flat with 16" + FLAT
     + ", not (1, 4, 2, 2)"),
]


@pytest.mark.parametrize("key, given, message", [c[1:] for c in BAND_LAST], ids=[c[0] for c in BAND_LAST])
def test_fields_in_neither_form_are_refused_and_the_scene_keeps_its_own(te, key, given, message):
    p = assemble(te, assembly_request(slab_samples(), [2, 2, 1], SLAB_MIN, SLAB_MAX, cell_stride=4, theta_bins=2))
    s = fluorescent_slab(te.EmbreeSceneManager)
    s.set_instance_sif_source_fields(**BY_HAND, **GRID)
    before = image(te, s)
    with pytest.raises(ValueError) as refused:
        s.set_instance_sif_source_fields(**dict(band_first(p), **{key: given(p)}), **GRID)
    assert str(refused.value) == message
    np.testing.assert_array_equal(image(te, s), before)


def changed(drop=(), **changes):
    request = random_assembly_request(samples=20, instances=2, bands=2, grid=(2, 2, 2), cell_stride=8)
    return with_changes(request, drop, **changes)


def bounds_max_with(instance, axis, value):
    b = np.ones((2, 3), np.float32)
    b[instance, axis] = value
    return b


REFUSALS = [
    ("missing key", changed(drop=["bounds_max"]), KeyError, "bounds_max"),
    ("positions of 2 columns", changed(positions=np.zeros((20, 2), np.float32)), ValueError,
     "positions and normals must have matching shape [sample, 3]"),
    ("instance_ids n - 1", changed(instance_ids=np.zeros(19, np.int32)), ValueError,
     "instance_ids must have shape [sample]"),
    ("1-D grid_dims", changed(grid_dims=np.int32([2, 2, 2, 2, 2, 2])), ValueError,
     "grid_dims must have shape [instance, 3]"),
    ("bounds of one instance", changed(bounds_min=np.zeros((1, 3), np.float32)), ValueError,
     "bounds arrays must have shape [instance, 3]"),
    ("direct_source transposed", changed(direct_source=np.zeros((20, 2), np.float32)), ValueError,
     "source arrays must have matching shape [band, sample]"),
    ("integer setting 8.0", changed(cell_stride=8.0), RuntimeError, None),
    ("cell_stride 0", changed(cell_stride=0), ValueError, "SIF cell_stride must be positive"),
    ("no azimuth bins", changed(phi_bins=0), ValueError, "SIF orientation dimensions must be positive"),
    ("joint field beyond 64 bits", changed(cell_stride=2**31 - 1, theta_bins=2**31 - 1, phi_bins=2**31 - 1),
     ValueError, "SIF joint field size overflows size_t"),
    ("joint field beyond native indexing", changed(cell_stride=2**20, theta_bins=2**10, phi_bins=1), ValueError,
     "SIF joint field exceeds native device indexing"),
    ("NaN position", changed(positions=np.full((20, 3), np.nan, np.float32)), ValueError,
     "positions contains a non-finite value"),
    ("instance id 2 of 2", changed(instance_ids=np.full(20, 2, np.int32)), ValueError, "instance_ids is out of range"),
    ("negative direct source", changed(direct_source=-np.ones((2, 20), np.float32)), ValueError,
     "SIF source cannot be negative"),
    ("zero grid extent", changed(grid_dims=np.int32([[2, 2, 2], [2, 0, 2]])), ValueError,
     "SIF grid_dims must be positive"),
    ("grid beyond native indexing", changed(grid_dims=np.int32([[2, 2, 2], [2**16, 2**16, 2]])), ValueError,
     "SIF instance cell exceeds native device indexing"),
    ("one cell more than cell_stride", changed(grid_dims=np.int32([[2, 2, 2], [3, 3, 1]])), ValueError,
     "SIF grid_dims must be positive and fit cell_stride"),
    ("equal bounds on one axis", changed(bounds_max=bounds_max_with(1, 2, 0.0)), ValueError,
     "SIF instance bounds must have positive extent"),
]


@pytest.mark.parametrize("request_, error, message", [r[1:] for r in REFUSALS], ids=[r[0] for r in REFUSALS])
def test_refusals(te, request_, error, message):
    assert_refused(lambda: assemble(te, request_), error, message)


def test_a_grid_that_fills_cell_stride_exactly_passes(te):
    p = assemble(te, changed(grid_dims=np.int32([[2, 2, 2], [2, 4, 1]])))
    assert p["spatial_counts"].size == 2 * 8


def test_every_sif_function_gives_the_same_bits_on_1_and_8_threads():
    code = """
        import hashlib, _trace_embree as te
        from host_compiler import set_field_program_requirements
        from sif_requests import finalization_request, mesh_request, random_assembly_request
        s = te.EmbreeSceneManager()
        set_field_program_requirements(s, "sif", materials=False)
        digest = hashlib.sha256()
        for answer in (te.finalize_sif_process_cpu(s, finalization_request(n=20001, partition=True, seed=3)),
                       te.assemble_sif_source_cpu(s, random_assembly_request(samples=50000, instances=37, seed=3)),
                       te.assemble_mesh_sif_source_cpu(s, mesh_request(n=20001, seed=3))):
            for key, values in answer["payload"].items():
                digest.update(key.encode() + values.tobytes())
        print(digest.hexdigest())
        print("ok")
    """
    first, second = results_with_thread_counts(code)
    assert first == second
