"""Bad values are refused by VulkanSceneManager with the CPU module's exception and message (the checks are
shared), before anything changes: the scene still traces as a fresh one afterwards."""

import numpy as np
import pytest

from scene_fixtures import NO_NORMALS, unit_square

CAMERA = np.eye(4, dtype=np.float32).ravel()
IDENTITY = np.eye(3, 4, dtype=np.float32).ravel()
# The first ray meets the square inside its first triangle: on the diagonal the two triangles tie, and which
# one a device reports there follows the order it built them in.
DOWN = np.array([[0.6, 0.3, 1.0], [3.0, 0.5, 1.0]], np.float32), np.array([[0, 0, -1.0]] * 2, np.float32)

# Calls on `s`: a built unit square with one material, one vegetation medium and a one-band table.
BAD_CALLS = {
    "nan_ray_origin": (lambda s: s.trace_closest([[np.nan, 0, 1]], [[0, 0, -1]]), ValueError,
                       "origins must be finite and within +-1e+09"),
    "far_ray_origin": (lambda s: s.trace_closest([[1e30, 0, 1]], [[0, 0, -1]]), ValueError, "origins must be"),
    "zero_ray_direction": (lambda s: s.trace_closest([[0, 0, 1]], [[0, 0, 0]]), ValueError,
                           "each row of directions must be a finite non-zero vector"),
    "negative_t_min": (lambda s: s.trace_closest(*DOWN, t_min=-1.0), ValueError, "t_min must be finite and >= 0"),
    "t_max_below_t_min": (lambda s: s.trace_closest(*DOWN, t_min=2.0, t_max=1.0), ValueError,
                          "t_max must be at least t_min"),
    "singular_camera": (lambda s: s.set_sensor(0, 8, 8, 10.0, 10.0, np.zeros(16)), ValueError,
                        "camera_transform must have an invertible linear part"),
    "nan_fov": (lambda s: s.set_sensor(1, 8, 8, 10.0, 10.0, CAMERA, fov=np.nan), ValueError, "fov must be above 0"),
    "unknown_sensor_type": (lambda s: s.set_sensor(999, 8, 8, 10.0, 10.0, CAMERA), ValueError,
                            "sensor type must be one of 0, 1, 3, 4, 6 (got 999)"),
    "zero_emitter_direction": (lambda s: s.set_emitter(0, [0, 0, 0], 0), ValueError,
                               "emitter direction must be a finite non-zero vector"),
    "inf_updated_emitter": (lambda s: s.update_emitter_direction([0, np.inf, 1]), ValueError, "emitter direction"),
    "nan_hw_sky_sun": (lambda s: s.set_hw_sky(0, np.nan, 0, 1), ValueError, "sun direction (sun_x, sun_y, sun_z)"),
    "nan_measurement_plane": (lambda s: s.set_measurement_plane(np.nan), ValueError, "measurement plane height"),
    "negative_band_count": (lambda s: s.set_num_bands(-1), ValueError, "num_bands must be at least 0"),
    "tile_beyond_the_world": (lambda s: s.set_repetitive(3, 1.0, 2e9), ValueError,
                              "scene_y_size must be finite and at most 1e+09"),
    "nan_tile_size": (lambda s: s.set_repetitive(3, np.nan, 1.0), ValueError, "scene_x_size must be finite"),
    "nan_spectral_parameter": (lambda s: s.upload_spectral_params([0.5, np.nan]), ValueError, "spectral parameters"),
    "zero_instance_scale": (lambda s: s.add_instance(0, 0, 0, 0, 0.0), ValueError, "invertible linear part"),
    "far_instance_offset": (lambda s: s.add_instance(0, 1e30, 0, 0), ValueError, "translation must be finite"),
    "moved_box_outside_world": (lambda s: s.update_instance_transform(0, [1e6, 0, 0, 9.995e8, 0, 1, 0, 0, 0, 0, 1, 0]),
                                ValueError, "instance transform places the mesh: its world box must be finite"),
    "second_row_unusable": (lambda s: s.add_instances_xform(0, np.stack([IDENTITY, np.zeros(12, np.float32)])),
                            ValueError, "transforms row 1 must have an invertible linear part"),
    "index_beyond_int32": (lambda s: s.add_mesh(np.eye(3), NO_NORMALS, np.array([[0, 1, 2**32 + 1]])), ValueError,
                           "indices holds a value outside the 32-bit integer range"),
    "fractional_index": (lambda s: s.add_mesh(np.eye(3), NO_NORMALS, [[0, 1, 1.5]]), ValueError,
                         "indices must hold whole numbers"),
    "far_vertices": (lambda s: s.add_mesh(np.eye(3) * 1e30, NO_NORMALS, [[0, 1, 2]]), ValueError,
                     "mesh vertices must be finite and within"),
    "repeated_world_texture": (lambda s: s.add_texture2d(1, 1, 1, [0.5], [550.0], 1, 0, 1, 0.0), ValueError,
                               "world-XY textures currently require clamp sampling"),
    "band_count_no_buffer_holds": (lambda s: s.set_num_bands(2**31 - 1), ValueError,
                                   "num_bands must be at most 1073741823"),
    "band_count_beyond_int32": (lambda s: s.set_num_bands(2**40), OverflowError,
                                "num_bands must be an integer in [-2147483648, 2147483647]"),
    "pixels_beyond_int32": (lambda s: s.set_sensor(0, 2**31 - 1, 2**31 - 1, 10.0, 10.0, CAMERA), ValueError,
                            "sensor width * height must be at most 2147483647 pixels"),
    "sensor_width_beyond_int32": (lambda s: s.set_sensor(0, 2**32, 8, 10.0, 10.0, CAMERA), OverflowError,
                                  "width must be an integer in [-2147483648, 2147483647]"),
    "fractional_mesh_id": (lambda s: s.add_instance(0.5, 0, 0, 0), TypeError, "mesh_id must be an integer, not float"),
    "wrapped_material_medium_id": (lambda s: s.set_optical_turbid_media([1.0], [0], [1], [0.1], np.array([2**32])),
                                   ValueError, "material_medium_ids holds a value outside the 32-bit integer range"),
    "fractional_active_medium": (lambda s: s.sample_combined_free_path([0.5], [0, 0, 1], 0.5, 0.5), ValueError,
                                 "active_medium_ids must hold whole numbers"),
    "nan_free_path_direction": (lambda s: s.sample_combined_free_path([0], [np.nan, 0, 1], 0.5, 0.5), ValueError,
                                "direction"),
    "inf_distance_sample": (lambda s: s.sample_combined_free_path([0], [0, 0, 1], np.inf, 0.5), ValueError,
                            "distance_sample"),
    "nan_hotspot_depth": (lambda s: s.conditional_hotspot_transmittance(0, np.nan, 2.0, 1.0, [0, 0, 1], [0, 0, 1]),
                          ValueError, "optical_depth"),
}


def square_scene(scene):
    v, t = unit_square()
    scene.set_num_bands(1)
    scene.add_instance(scene.add_mesh(v, NO_NORMALS, t), 0, 0, 0)
    scene.add_material(0, 0)
    scene.set_optical_turbid_media([1.0], [0], [1], [0.1], [0])
    scene.upload_spectral_params([0.5])
    scene.build()
    return scene


def refusal(call, scene):
    try:
        call(scene)
    except Exception as e:
        return e
    return None


@pytest.fixture(scope="module")
def fresh_trace(tv, vk_context, trace_shader):
    # The device's own trace of a fresh scene: its distances may differ from
    # Embree's in the last bit, and the refusal must leave the scene as new.
    return square_scene(tv.VulkanSceneManager(vk_context, trace_shader)).trace_closest(*DOWN)


@pytest.mark.parametrize("name", sorted(BAD_CALLS))
def test_bad_call_is_refused_as_on_the_cpu_and_the_scene_stays_usable(te, vk_scene, fresh_trace, name):
    call, error, message = BAD_CALLS[name]
    cpu, gpu = square_scene(te.EmbreeSceneManager()), square_scene(vk_scene())
    on_cpu, on_gpu = refusal(call, cpu), refusal(call, gpu)
    assert isinstance(on_gpu, error) and message in str(on_gpu), repr(on_gpu)
    # The same refusal, naming the camera and the instance rows by each module's own keyword.
    cpu_words = str(on_cpu).replace("cam_xform", "camera_transform").replace("xforms row", "transforms row")
    assert (type(on_gpu), str(on_gpu)) == (type(on_cpu), cpu_words)
    traced = gpu.trace_closest(*DOWN)
    for key in ("hit", "t", "global_primitive_id", "material_id"):
        np.testing.assert_array_equal(traced[key], fresh_trace[key], err_msg=key)
    np.testing.assert_array_equal(traced["reflectance"], [[0.5], [0.0]])


# Calls of the Vulkan passes and setters without a CPU twin of the same form, on the square scene seen by a
# nadir orthographic sensor: the CPU module's value rules, before anything changes.
VULKAN_ONLY_CALLS = {
    "nan_sun_chance": (lambda s: s.simulate_flux(1, 1, 10, 1, prob_sun=np.nan), ValueError,
                       "prob_sun must be finite"),
    "terrain_past_the_instances": (lambda s: s.simulate_four_component(1, 99), IndexError,
                                   "terrain_instance_id 99 is outside [0, 1)"),
    "nan_sky_radiance": (lambda s: s.run_energy_balance_gpu(0, 4, 100.0, np.nan, 0.0, 0.0, 0.0, 1.0, False),
                         ValueError, "sky radiance must be finite and >= 0"),
    "nan_spectral_update": (lambda s: s.update_spectral_params(0, [np.nan]), ValueError,
                            "spectral parameters contains a non-finite value"),
    "negative_temperature": (lambda s: s.set_primitive_temperatures([300.0, -1.0]), ValueError,
                             "temperatures must be finite and >= 0"),
    "samples_beyond_int32": (lambda s: s.simulate_backward(spp=2**40), OverflowError,
                             "spp must be an integer in [-2147483648, 2147483647]"),
    "photons_beyond_int64": (lambda s: s.simulate_flux(1, 1, 2**64, 1), OverflowError, "num_photons must be"),
    "grid_beyond_int32": (lambda s: s.simulate_flux(2**40, 1, 10, 1), OverflowError,
                          "nx must be an integer in [-2147483648, 2147483647]"),
    "depth_beyond_int32": (lambda s: s.simulate_backward(spp=1, max_depth=2**33), OverflowError,
                           "max_depth must be an integer in [-2147483648, 2147483647]"),
}


@pytest.mark.parametrize("name", sorted(VULKAN_ONLY_CALLS))
def test_vulkan_pass_refuses_what_the_cpu_refuses(vk_scene, fresh_trace, name):
    call, error, message = VULKAN_ONLY_CALLS[name]
    s = square_scene(vk_scene())
    s.set_sensor(0, 2, 2, 1.0, 1.0, CAMERA)
    with pytest.raises(error) as refused:
        call(s)
    assert message in str(refused.value)
    assert s.get_primitive_temperatures().size == 0
    np.testing.assert_array_equal(s.trace_closest(*DOWN)["reflectance"], [[0.5], [0.0]])
