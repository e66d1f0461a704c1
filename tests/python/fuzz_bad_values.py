"""Property: every public entry point given one bad value (NaN, +-inf, huge or negative numbers, values of the
wrong kind, ids outside their tables) in an otherwise valid call raises a clear exception, quickly, and leaves
the scene rendering as before. Run in a child interpreter by test_fuzz_bad_values.py (the CPU module, its
process functions and the turbid readers) and tests/python/vulkan/test_vulkan_fuzz_bad_values.py (the Vulkan
module), so that a crash or a hang fails the test instead of the runner."""

import math
import os
import time

import numpy as np
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import _process_frame_test_module as pf
import _trace_embree as te
import _turbid_test_module as tt
from backward_scenes import leaf_slab_scene, plane_scene
from coupled_process_requests import energy_balance_request, layers_scene
from joint_requests import joint_request
from physiology_requests import physiology_request
from request_edits import edited, set_at

REFUSALS = (ValueError, IndexError, OverflowError, MemoryError, TypeError)
CAMERA = np.eye(4, dtype=np.float32).ravel()

non_finite = st.sampled_from([math.nan, math.inf, -math.inf])
huge = st.floats(min_value=1e10, max_value=3e38) | st.floats(min_value=-3e38, max_value=-1e10)
bad_coordinate = non_finite | huge
non_positive = st.integers(min_value=-2**31, max_value=0)
huge_count = st.integers(min_value=2**31, max_value=2**70)
# Directions: non-finite, beyond normalisation in single precision, or of no length.
bad_component = non_finite | st.floats(min_value=1e19, max_value=3e38) | st.floats(min_value=-3e38, max_value=-1e19)
bad_vector = st.tuples(bad_component, st.floats(-1, 1), st.floats(-1, 1)).flatmap(st.permutations) | st.just(
    (0.0, 0.0, 0.0))
bad_index = st.integers(min_value=2**31, max_value=2**63) | st.floats(0.1, 0.9) | st.integers(max_value=-1,
                                                                                              min_value=-2**40)
# Ids that an int32 would wrap or a cast would cut; identifiers beyond the unsigned 64-bit range.
wrapping_id = st.integers(2**31, 2**64 - 1) | st.integers(-2**63, -2**31 - 1) | st.floats(0.1, 0.9)
bad_token_id = st.integers(2**64, 2**70) | st.integers(-2**40, -1)
bad_sidedness = non_finite | st.floats(-1e30, 0.0)


def token(**changes):
    fields = ["state_id", "domain_id", "workflow_revision", "domain_revision", "geometry_revision",
              "transport_revision", "property_revision", "illumination_revision", "microclimate_revision",
              "sampling_revision", "state_revision"]
    return {**dict.fromkeys(fields, 1), "stage": "radiation", **changes}


def process_entries(p):
    """The process functions on `p`, a scene of two primitives, and the request readers they share."""
    return {
        "energy_balance_process material id": (wrapping_id, lambda v: te.execute_energy_balance_process_cpu(
            p, energy_balance_request(2, primitive_material_ids=np.array([0, v])))),
        "energy_balance_process samples": (non_positive | huge_count, lambda v: te.execute_energy_balance_process_cpu(
            p, energy_balance_request(2, n_samples=v))),
        "solve_physiology sidedness": (bad_sidedness, lambda v: te.solve_physiology_cpu(
            p, edited(physiology_request(energy=True), sidedness=set_at(1, v)))),
        "turbid state token id": (st.tuples(st.sampled_from(["state_id", "domain_id", "state_revision"]),
                                            bad_token_id), lambda v: tt.parse_state_token(token(**{v[0]: v[1]}))),
        "joint model row of a surface": (st.integers(0, 2**32 - 2), lambda v: pf._parse_joint_thermo_physiology_request(
            edited(joint_request(), farquhar_indices=set_at(1, v)))),
    }


def entries(s, t):
    """Name -> (strategy of one bad value, call taking it). `s` is a plane scene, `t` a turbid scene."""
    leaf = dict(normals=[[0, 0, 1]], medium_ids=[-1], instance_ids=[-1], active_medium_offsets=[0, 0],
                active_medium_ids=[], active_instance_ids=[], n_bands=1, rays_per_sample=2, sun_irradiance=[],
                sky_diffuse_radiance=[], medium_reflectance=[], medium_back_reflectance=[], medium_transmittance=[],
                instance_lw_radiance=[], instance_emissivity=[])
    flat = [-1.0, 1.0]
    return {
        "trace_closest origin": (bad_coordinate, lambda v: s.trace_closest([[v, 0, 1]], [[0, 0, -1]])),
        "trace_closest direction": (bad_vector, lambda v: s.trace_closest([[0, 0, 1]], [v])),
        "trace_closest t_min": (non_finite | st.floats(max_value=-1e-30, min_value=-1e30),
                                lambda v: s.trace_closest([[0, 0, 1]], [[0, 0, -1]], t_min=v)),
        "set_sensor type": (st.integers(-2**31, 2**31 - 1).filter(lambda k: k not in (0, 1, 3, 4, 6)),
                            lambda v: s.set_sensor(v, 4, 4, 10.0, 10.0, CAMERA)),
        "set_sensor size": (non_positive, lambda v: s.set_sensor(0, v, 4, 10.0, 10.0, CAMERA)),
        "set_sensor fov": (non_finite | st.floats(max_value=0.0, min_value=-1e30) | st.floats(180.0, 1e30),
                           lambda v: s.set_sensor(1, 4, 4, 10.0, 10.0, CAMERA, fov=v)),
        "set_sensor extent": (non_finite | st.floats(max_value=0.0, min_value=-1e30) | st.floats(1e10, 1e30),
                              lambda v: s.set_sensor(0, 4, 4, v, 10.0, CAMERA)),
        "set_sensor camera": (st.tuples(st.integers(0, 11), bad_coordinate),
                              lambda v: s.set_sensor(0, 4, 4, 10.0, 10.0, np.where(np.arange(16) == v[0], v[1],
                                                                                      CAMERA))),
        "set_emitter direction": (bad_vector, lambda v: s.set_emitter(0, list(v), 1)),
        "set_hw_sky sun": (bad_vector, lambda v: s.set_hw_sky(0, *v)),
        "set_num_bands": (st.integers(min_value=-2**31, max_value=-1), lambda v: s.set_num_bands(v)),
        "set_repetitive size": (non_finite | st.floats(min_value=1e10, max_value=3e38),
                                lambda v: s.set_repetitive(1, v, 1.0)),
        "set_measurement_plane": (bad_coordinate, lambda v: s.set_measurement_plane(v)),
        "upload_spectral_params": (non_finite, lambda v: s.upload_spectral_params([0.5, v, 0.0])),
        "add_mesh vertex": (bad_coordinate, lambda v: s.add_mesh([[0, 0, 0], [1, 0, 0], [0, v, 0]], np.zeros((0, 3)),
                                                                 [[0, 1, 2]])),
        "add_mesh index": (bad_index, lambda v: s.add_mesh(np.eye(3), np.zeros((0, 3)), np.array([[0, 1, v]]))),
        "add_instance offset": (bad_coordinate, lambda v: s.add_instance(0, v, 0, 0)),
        "add_instance scale": (non_finite | st.floats(-1e-7, 1e-7) | st.floats(1e10, 1e30),
                               lambda v: s.add_instance(0, 0, 0, 0, v)),
        "add_instance_xform": (st.tuples(st.integers(0, 11), bad_coordinate),
                               lambda v: s.add_instance_xform(0, np.where(np.arange(12) == v[0], v[1],
                                                                          np.eye(3, 4).ravel()))),
        "simulate_cpu spp": (non_positive, lambda v: te.simulate_cpu(s, spp=v)),
        "simulate_cpu orders": (st.integers(2**28, 2**31 - 1),
                                lambda v: te.simulate_cpu(s, spp=1, outputs=["scattering_order"], max_output_order=v)),
        "simulate_brf_cpu direction": (bad_vector, lambda v: te.simulate_brf_cpu(s, list(v), 1000)),
        "simulate_forward_cpu counts": (st.tuples(st.sampled_from(["nx", "ny", "num_bands"]), non_positive),
                                        lambda v: te.simulate_forward_cpu(s, layer_heights=flat, num_photons=10,
                                                                          **{v[0]: v[1]})),
        "simulate_forward_cpu grid": (st.tuples(st.integers(2**16, 2**31 - 1), st.integers(2**16, 2**31 - 1)),
                                      lambda v: te.simulate_forward_cpu(s, nx=v[0], ny=v[1], layer_heights=flat,
                                                                        num_photons=10)),
        "simulate_forward_cpu prob_sun": (non_finite, lambda v: te.simulate_forward_cpu(
            s, layer_heights=flat, num_photons=10, prob_sun=v)),
        "simulate_forward_cpu layers": (non_finite, lambda v: te.simulate_forward_cpu(s, layer_heights=[-1.0, v],
                                                                                       num_photons=10)),
        "simulate_forward_cpu terrain": (st.integers(1, 2**31 - 1), lambda v: te.simulate_forward_cpu(
            s, layer_heights=flat, num_photons=10, terrain_instance_id=v)),
        "simulate_flux_cpu counts": (st.tuples(st.sampled_from(["nx", "ny", "num_bands", "num_photons"]),
                                               non_positive),
                                     lambda v: te.simulate_flux_cpu(s, **(dict(nx=1, ny=1, num_photons=10, num_bands=1)
                                                                          | {v[0]: v[1]}))),
        "simulate_flux_cpu prob_sun": (non_finite, lambda v: te.simulate_flux_cpu(s, 1, 1, 10, 1, prob_sun=v)),
        "simulate_four_component_cpu": (non_positive, lambda v: te.simulate_four_component_cpu(s, v)),
        "simulate_four_component_cpu threads": (st.integers(1025, 2**31 - 1),
                                                lambda v: te.simulate_four_component_cpu(s, 1, num_threads=v)),
        "run_energy_balance_cpu albedo": (non_finite | st.floats(1.0001, 1e30), lambda v: te.run_energy_balance_cpu(
            s, sw_albedos=np.full(s.n_primitives(), v, np.float32))),
        "run_energy_balance_cpu sun": (non_finite, lambda v: te.run_energy_balance_cpu(s, sun_irradiance=[v])),
        "run_energy_balance_multiband_cpu": (st.integers(-2**31, -1),
                                             lambda v: te.run_energy_balance_multiband_cpu(s, v)),
        "run_turbid_leaf_rrt_cpu position": (bad_coordinate, lambda v: te.run_turbid_leaf_rrt_cpu(
            t, positions=[[v, 0, 1]], **leaf)),
        "run_turbid_leaf_rrt_cpu medium": (st.integers(1, 2**31 - 1), lambda v: te.run_turbid_leaf_rrt_cpu(
            t, positions=[[1, 1, 1]], **(leaf | dict(medium_ids=[v])))),
        "run_turbid_leaf_rrt_cpu sky": (non_finite | st.floats(-1e30, -1e-6), lambda v: te.run_turbid_leaf_rrt_cpu(
            t, positions=[[1, 1, 1]], **(leaf | dict(sky_diffuse_radiance=[v])))),
        "simulate_lidar_cpu origin": (bad_coordinate, lambda v: te.simulate_lidar_cpu(s, [0, v, 10], [0, 0, -1],
                                                                                     [0.0], 1)),
        "simulate_lidar_cpu beam": (non_finite | st.floats(1.5708, 1e30) | st.floats(-1e30, -1e-30),
                                    lambda v: te.simulate_lidar_cpu(s, [0, 0, 10], [0, 0, -1], [0.0], 1,
                                                                    beam_half_angle_rad=v)),
    }


def vulkan_entries(v):
    """The Vulkan module's passes and setters on `v`, a built unit square seen by a 2 x 2 orthographic sensor."""
    return {
        "trace_closest origin": (bad_coordinate, lambda x: v.trace_closest([[x, 0, 1]], [[0, 0, -1]])),
        "simulate_backward spp": (non_positive | huge_count, lambda x: v.simulate_backward(spp=x)),
        "simulate_flux prob_sun": (non_finite, lambda x: v.simulate_flux(1, 1, 10, 1, prob_sun=x)),
        "simulate_flux photons": (st.integers(2**63, 2**70) | non_positive,
                                  lambda x: v.simulate_flux(1, 1, x, 1)),
        "simulate_four_component terrain": (st.integers(1, 2**31 - 1),
                                            lambda x: v.simulate_four_component(1, x)),
        "run_energy_balance_gpu sky": (non_finite | st.floats(-1e30, -1e-6), lambda x: v.run_energy_balance_gpu(
            0, 4, 100.0, x, 0.0, 0.0, 0.0, 1.0, False)),
        "update_spectral_params": (non_finite, lambda x: v.update_spectral_params(0, [x])),
        "set_primitive_temperatures": (non_finite | st.floats(-1e30, -1e-6),
                                       lambda x: v.set_primitive_temperatures([300.0, x])),
    }


def refuse_all(table, max_examples):
    names = sorted(table)

    @settings(max_examples=max_examples, deadline=None, derandomize=True, database=None,
              suppress_health_check=list(HealthCheck))
    @given(st.data())
    def refused(data):
        name = data.draw(st.sampled_from(names), label="entry")
        strategy, call = table[name]
        value = data.draw(strategy, label="value")
        start = time.monotonic()
        try:
            call(value)
        except REFUSALS:
            pass
        else:
            raise AssertionError(f"{name} accepted {value!r}")
        assert time.monotonic() - start < 5.0, (name, value)

    refused()


def main(max_examples=300):
    s = plane_scene(te, size=4)
    t = leaf_slab_scene(te, size=4)
    reference = te.simulate_cpu(plane_scene(te, size=4), spp=2)["payload"]
    refuse_all(entries(s, t) | process_entries(layers_scene(te, layers=1)), max_examples)
    # The upload entry may have left a table the reference does not have; restore it, then compare.
    s.upload_spectral_params([0.5, 1000.0, 0.0])
    assert np.array_equal(te.simulate_cpu(s, spp=2)["payload"], reference)


def main_vulkan(max_examples=200):
    import _trace_vulkan as tv

    context = tv.VulkanContext()
    shader = os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")
    v = tv.VulkanSceneManager(context, shader)
    v.set_num_bands(1)
    v.add_instance(v.add_mesh(*unit_square_mesh()), 0, 0, 0)
    v.add_material(0, 0)
    v.upload_spectral_params([0.5, 1000.0])
    v.set_emitter(0, [0, 0, 1], 1)
    v.set_sensor(0, 2, 2, 1.0, 1.0, np.eye(4, dtype=np.float32).ravel())
    v.build()
    down = np.array([[0.5, 0.5, 1.0]], np.float32), np.array([[0, 0, -1.0]], np.float32)
    reference = v.trace_closest(*down)
    refuse_all(vulkan_entries(v), max_examples)
    traced = v.trace_closest(*down)
    for key in ("hit", "t", "reflectance"):
        assert np.array_equal(traced[key], reference[key]), key
    assert v.get_primitive_temperatures().size == 0


def unit_square_mesh():
    vertices = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], np.float32)
    return vertices, np.zeros((0, 3), np.float32), np.array([[0, 1, 2], [0, 2, 3]], np.int32)
