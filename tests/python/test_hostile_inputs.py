"""Hostile values at the CPU module's scene, process and turbid functions: ids that would wrap, values that
would flow into results, arrays whose declared size is absurd, and refusals that must name what is wrong.
Every case is refused with its exception and a message naming the argument."""

import numpy as np
import pytest

from absorbed_spectra_requests import par_request
from backward_scenes import leaf_slab_scene, plane_scene
from child_process import assert_child_ok, memory_limit
from coupled_process_requests import dynamic_request, energy_balance_request, layers_scene
from joint_requests import NO_MODEL_ROW, joint_request
from physiology_requests import physiology_request
from request_edits import edited, set_at
from sif_requests import finalization_request, mesh_request, random_assembly_request, with_changes
from turbid_process_requests import radiation_request
from turbid_process_scenes import LeafCube
from turbid_state_requests import STALE_STATE

WRAPS = 2**32  # as an int32 it would be 0
INT32 = "[-2147483648, 2147483647]"
UINT32 = "[0, 4294967295]"
UINT64 = "[0, 18446744073709551615]"


def token(**changes):
    """A valid radiation-stage token dictionary with `changes`."""
    fields = ["state_id", "domain_id", "workflow_revision", "domain_revision", "geometry_revision",
              "transport_revision", "property_revision", "illumination_revision", "microclimate_revision",
              "sampling_revision", "state_revision"]
    return {**dict.fromkeys(fields, 1), "stage": "radiation", "scientific_fingerprint": 0, **changes}


def wrapping(values, index=1):
    a = np.asarray(values).astype(np.int64)
    a[index] = WRAPS
    return a


# (case, call on (te, tt, pf), error, text the message must hold)
SILENT_ACCEPTANCE = [
    ("energy-balance primitive material id", lambda te, tt, pf: te.execute_energy_balance_process_cpu(
        layers_scene(te, layers=1), energy_balance_request(2, primitive_material_ids=np.array([0, WRAPS]))),
     OverflowError, "primitive_material_ids holds a value outside " + INT32),
    ("SIF finalisation material id", lambda te, tt, pf: te.finalize_sif_process_cpu(
        te.EmbreeSceneManager(), with_changes(finalization_request(), material_ids=wrapping([0, 1, -1]))),
     OverflowError, "material_ids holds a value outside " + INT32),
    ("SIF partition flag", lambda te, tt, pf: te.finalize_sif_process_cpu(
        te.EmbreeSceneManager(), with_changes(finalization_request(partition=True),
                                              absorption_partition_valid=np.array([1, 256, 0]))),
     OverflowError, "absorption_partition_valid holds a value outside [0, 255]"),
    ("mesh SIF material slot", lambda te, tt, pf: te.assemble_mesh_sif_source_cpu(
        te.EmbreeSceneManager(), with_changes(mesh_request(), material_slots=wrapping([0, 1, -1, 0]))),
     OverflowError, "material_slots holds a value outside " + INT32),
    ("absorbed-PAR material id", lambda te, tt, pf: te.extract_absorbed_par_cpu(
        te.EmbreeSceneManager(), edited(par_request(), material_ids=wrapping)),
     OverflowError, "material_ids holds a value outside " + INT32),
    ("SIF assembly instance id", lambda te, tt, pf: te.assemble_sif_source_cpu(
        te.EmbreeSceneManager(), edited(random_assembly_request(samples=8, instances=2), instance_ids=wrapping)),
     OverflowError, "instance_ids holds a value outside " + INT32),
    ("fractional material id", lambda te, tt, pf: te.finalize_sif_process_cpu(
        te.EmbreeSceneManager(), with_changes(finalization_request(), material_ids=[0.0, 1.5, -1.0])),
     ValueError, "material_ids must hold whole numbers"),
    ("joint local index", lambda te, tt, pf: pf._parse_joint_thermo_physiology_request(
        edited(joint_request(), local_indices=lambda a: np.array([0, 1, 2, 2**32], np.int64))),
     OverflowError, "local_indices holds a value outside " + UINT32),
    ("negative sun irradiance in the table", lambda te, tt, pf: te.simulate_cpu(
        plane_scene(te, sun_irradiance=-1000.0, size=2), spp=1),
     ValueError, "sun irradiance in the spectral table must be finite and >= 0"),
    ("physiology sidedness", lambda te, tt, pf: te.solve_physiology_cpu(
        te.EmbreeSceneManager(), edited(physiology_request(energy=True), sidedness=set_at(0, -1e30))),
     ValueError, "dynamic physiology input is outside its physical domain: sidedness must be above 0"),
    ("conditional sunlit fraction", lambda te, tt, pf: te.execute_photosynthesis_process_dynamic_cpu(
        layers_scene(te, layers=1), dynamic_request(2, conditional=True, sunlit_fraction=np.full(2, 1.5, np.float32))),
     ValueError, "conditional photosynthesis input is outside its domain"),
    ("negative free-path sample", lambda te, tt, pf: leaf_slab_scene(te, size=2).sample_combined_free_path(
        [0], [0, 0, 1], -0.5, 0.5), ValueError, "distance_sample must be finite and >= 0"),
    ("four-component terrain id past the instances", lambda te, tt, pf: te.simulate_four_component_cpu(
        plane_scene(te, size=2), 1, terrain_instance_id=1), IndexError, "terrain_instance_id 1 is outside"),
    ("token state id as a NumPy float", lambda te, tt, pf: tt.parse_state_token(token(state_id=np.float32(21.7))),
     RuntimeError, "to an integer (state_id)"),
    ("token fingerprint as a NumPy float", lambda te, tt, pf: tt.parse_state_token(
        token(scientific_fingerprint=np.float32(7.9))), RuntimeError, "to an integer (scientific_fingerprint)"),
    ("field token of another orientation grid", lambda te, tt, pf: te._lookup_turbid_field_embree(
        te.EmbreeSceneManager(), dict(field_id=1, domain_id=1, field_revision=1, orientation_theta_bins=400000),
        np.zeros((1, 3)), np.array([[0.0, 0.0, 1.0]]), "direct"),
     ValueError, "orientation_theta_bins of a Turbid field token must be 4"),
    ("complex wavelengths", lambda te, tt, pf: tt.parse_radiation_request(
        edited(radiation_request(), wavelengths=lambda w: np.asarray(w) + 1j), 2),
     ValueError, "wavelengths must be a one-dimensional float array"),
]


@pytest.mark.parametrize("case, call, error, text", SILENT_ACCEPTANCE, ids=[c[0] for c in SILENT_ACCEPTANCE])
def test_values_accepted_silently_before_are_refused(te, tt, pf, case, call, error, text):
    with pytest.raises(error) as refused:
        call(te, tt, pf)
    assert text in str(refused.value)


NAMELESS_REFUSALS = [
    ("sample count of a request", lambda te, tt: te.execute_energy_balance_process_cpu(
        layers_scene(te, layers=1), energy_balance_request(2, n_samples=2**40)),
     OverflowError, "n_samples must be an integer in " + INT32),
    ("samples per pixel", lambda te, tt: te.simulate_cpu(plane_scene(te, size=2), spp=2**40),
     OverflowError, "spp must be an integer in " + INT32),
    ("photon count", lambda te, tt: te.simulate_flux_cpu(plane_scene(te, size=2), 1, 1, 2**64, 1),
     OverflowError, "num_photons must be an integer in [-9223372036854775808, 9223372036854775807]"),
    ("energy-balance sample count", lambda te, tt: te.run_energy_balance_cpu(plane_scene(te, size=2),
                                                                             n_samples=2**40),
     OverflowError, "n_samples must be an integer in " + INT32),
    ("fractional samples per pixel", lambda te, tt: te.simulate_cpu(plane_scene(te, size=2), spp=1.5),
     TypeError, "spp must be an integer, not float"),
    ("negative token id", lambda te, tt: tt.parse_state_token(token(state_id=-1)),
     OverflowError, "state_id must be an integer in " + UINT64),
    ("token id beyond 64 bits", lambda te, tt: tt.parse_state_token(token(domain_id=2**64)),
     OverflowError, "domain_id must be an integer in " + UINT64),
    ("flux grid beyond int32", lambda te, tt: te.simulate_flux_cpu(plane_scene(te, size=2), 2**40, 1, 1, 1),
     OverflowError, "nx must be an integer in " + INT32),
    ("fractional flux grid", lambda te, tt: te.simulate_flux_cpu(plane_scene(te, size=2), 1.5, 1, 1, 1),
     TypeError, "nx must be an integer, not float"),
    ("path depth beyond int32", lambda te, tt: te.simulate_cpu(plane_scene(te, size=2), spp=1, max_depth=2**31),
     OverflowError, "max_depth must be an integer in " + INT32),
    ("band count beyond int32", lambda te, tt: te.EmbreeSceneManager().set_num_bands(2**40),
     OverflowError, "num_bands must be an integer in " + INT32),
    ("negative sample budget", lambda te, tt: te._debug_turbid_samples_embree(te.EmbreeSceneManager(), {}, "fast", 1,
                                                                              -1),
     OverflowError, "sample_budget must be an integer in " + UINT32),
    ("missing request key", lambda te, tt: te.execute_photosynthesis_process_dynamic_cpu(
        layers_scene(te, layers=1), edited(dynamic_request(2), wind=None)),
     ValueError, "request key 'wind' is missing"),
    ("array for a float setting", lambda te, tt: te.solve_physiology_cpu(
        te.EmbreeSceneManager(), edited(physiology_request(), tolerance=np.full(2, 1e-3))),
     RuntimeError, "Unable to cast Python instance of type <class 'numpy.ndarray'> to a float (tolerance)"),
]


@pytest.mark.parametrize("case, call, error, text", NAMELESS_REFUSALS, ids=[c[0] for c in NAMELESS_REFUSALS])
def test_refusals_name_the_argument(te, tt, case, call, error, text):
    with pytest.raises(error) as refused:
        call(te, tt)
    assert text in str(refused.value)
    if case == "missing request key":
        assert isinstance(refused.value, KeyError)  # and still the dictionary's error


# A token another backend's module handed out names a state of another scene, even when its thirteen fields match
# a state held here: refused as stale before any work. Without "backend" the same token is read as before.
@pytest.mark.parametrize("stage, backend", [("static_physiology", "vulkan"), ("energy_balance", "vulkan"),
                                            ("static_physiology", None)])
def test_a_token_of_another_backend_is_stale_and_keeps_the_store(te, stage, backend):
    leaves = LeafCube(te, budget=8)
    token = leaves.radiation()["state_token"]
    before = leaves.residency()
    with pytest.raises(ValueError, match=f"^{STALE_STATE}$"):
        getattr(leaves, stage)(dict(token, backend=backend))
    assert leaves.residency() == before
    del token["backend"]
    assert getattr(leaves, stage)(token)["state_token"]["domain_id"] == leaves.domain_id


# Zero-stride views of 2^31 rows: a copy would need 8 to 24 GiB, the child may hold 4.
HUGE = 2**31
UNBOUNDED_COPIES = {
    "process request array": ("te.execute_energy_balance_process_cpu(s, energy_balance_request(2, "
                              "primitive_material_ids=np.broadcast_to(np.int64(0), (HUGE,))))",
                              "primitive_material_ids declares 2147483648 entries"),
    "physiology light": ("te.solve_physiology_cpu(s, edited(physiology_request(), "
                         "apar=np.broadcast_to(1.0, (HUGE, 2))))", "apar declares 2147483648 entries"),
    "joint element ids": ("pf._parse_joint_thermo_physiology_request(edited(joint_request(), "
                          "stable_ids=np.broadcast_to(np.uint64(1), (HUGE,))))", "stable_ids declares"),
    "mesh vertices": ("s.add_mesh(np.broadcast_to(0.0, (HUGE, 3)), np.zeros((0, 3)), [[0, 1, 2]])",
                      "vertices declares 2147483648 entries"),
    "ray origins": ("s.trace_closest(np.broadcast_to(0.0, (HUGE, 3)), np.broadcast_to(1.0, (HUGE, 3)))",
                    "origins declares 2147483648 entries"),
    "primitive temperatures": ("s.set_primitive_temperatures(np.broadcast_to(300.0, (HUGE,)))",
                               "temperatures declares 2147483648 entries"),
    "instance transforms": ("s.add_instances_xform(0, np.broadcast_to(np.float32(0), (HUGE, 12)))",
                            "xforms declares 2147483648 entries"),
    "spectral table": ("s.upload_spectral_params(np.broadcast_to(np.float32(0.5), (HUGE,)))",
                       "spectral parameters declares 2147483648 entries"),
    "turbid field lookup": ("te._lookup_turbid_field_embree(s, {}, np.broadcast_to(0.0, (HUGE, 3)), "
                            "np.broadcast_to(1.0, (HUGE, 3)), 'direct')", "positions declares 2147483648 entries"),
    "turbid domain vertices": ("tt.parse_domain_description({'components': [], 'vertices': "
                               "np.broadcast_to(0.0, (HUGE, 3)), 'triangles': np.zeros((1, 3), np.uint32)})",
                               "vertices declares 2147483648 entries"),
    "LiDAR return records": ("te._compile_lidar_return_timeline(np.broadcast_to(np.float32(0), (HUGE, 8)), [0.0])",
                             "points declares 2147483648 entries"),
    "LiDAR records of nine columns": ("te._compile_lidar_return_timeline(np.broadcast_to(np.float32(0), "
                                      "(HUGE // 2, 9)), [0.0])", "points must be a contiguous float32 [N, 8] array"),
    "LiDAR pulse times": ("te._compile_lidar_return_timeline(np.zeros((0, 8), np.float32), "
                          "np.broadcast_to(0.0, (HUGE,)))", "pulse_times declares 2147483648 entries"),
    "turbid request spectrum": ("tt.parse_radiation_request(edited(radiation_request(), "
                                "wavelengths=np.broadcast_to(550.0, (HUGE,))), 2)",
                                "wavelengths must be a one-dimensional float array"),
}


def test_arrays_of_absurd_declared_size_are_refused_before_any_copy():
    rows = "\n".join(f"    ({case!r}, lambda: {call}, {text!r})," for case, (call, text) in UNBOUNDED_COPIES.items())
    limit, env = memory_limit(4)
    assert_child_ok(f"""
import numpy as np
import _trace_embree as te
import _turbid_test_module as tt
import _process_frame_test_module as pf
from coupled_process_requests import energy_balance_request, layers_scene
from joint_requests import joint_request
from physiology_requests import physiology_request
from request_edits import edited
from turbid_process_requests import radiation_request

HUGE = {HUGE}
s = layers_scene(te, layers=1)
{limit}
for case, call, text in [
{rows}
]:
    try:
        call()
    except ValueError as e:
        assert text in str(e), (case, str(e))
    else:
        raise AssertionError(case + " was accepted")
print("ok")
""", timeout=120, env=env)


def test_sequences_that_make_their_elements_are_read_as_lists():
    # A NumPy array makes each element as it is asked for: the readers hold it while they read it (they read
    # freed memory before; Python's debug allocator overwrites freed memory, so such a read fails every time).
    assert_child_ok("""
import numpy as np
import _trace_embree as te
import _turbid_test_module as tt
from test_turbid_domain_parsing import domain

wavelengths, responses = [[500.0, 600.0, 700.0]] * 2, [[1.0, 1.0, 1.0], [0.0, 1.0, 0.0]]
values, grid = np.float32([1, 2, 3]), np.float32([500, 600, 700])
assert np.array_equal(te._integrate_srf(values, grid, np.float32(wavelengths), np.float32(responses)),
                      te._integrate_srf(values, grid, wavelengths, responses))
offsets = tt.parse_domain_description(domain(overlap_offsets=np.uint64([0, 1, 1]), overlap_medium_ids=[101]),
                                      "preview", sample_budget=3)["overlap_offsets"]
assert offsets == [0, 1, 1], offsets
try:
    te._build_turbid_domains_embree(te.EmbreeSceneManager(), np.float32([0.5, 0.5]))
except AttributeError:  # a number is no description
    pass
print("ok")
""", env={"PYTHONMALLOC": "debug"})
