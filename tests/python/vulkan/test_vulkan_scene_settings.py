"""Sensor, emitter and repetition of VulkanSceneManager and its per-primitive reads."""

import numpy as np
import pytest

from scene_fixtures import NO_NORMALS, unit_square


def test_sensor_record_reads_back_in_radians(vk_scene):
    s = vk_scene()
    new = s.sensor_config()
    assert list(new) == ["type", "width", "height", "ortho_width", "ortho_height", "fov", "projection_type",
                         "camera_to_world"]
    assert all(new[k] == 0 for k in list(new)[:-1]) and np.all(new["camera_to_world"] == 0)
    camera = np.array([1, 2, 3, 4, 5, 7, 6, 8, 9, 10, 12, 11, 13, 14, 15, 16], np.float32)  # invertible linear part
    s.set_sensor(1, 64, 32, 2.0, 1.0, camera)
    c = s.sensor_config()
    assert (c["type"], c["width"], c["height"], c["projection_type"]) == (1, 64, 32, 0)
    assert c["fov"] == pytest.approx(1.0471976, abs=1e-7)
    np.testing.assert_array_equal(c["camera_to_world"], camera)
    s.set_sensor(0, 8, 8, 1.0, 1.0, camera[:12], fov=90.0, projection_type=2, terrain_following=True)
    np.testing.assert_array_equal(s.sensor_config()["camera_to_world"][12:], np.zeros(4))
    with pytest.raises(ValueError) as info:
        s.set_sensor(0, 8, 8, 1.0, 1.0, camera.reshape(4, 4))
    assert str(info.value) == "array has incorrect number of dimensions: 2; expected 1"


def test_field_of_view_converts_to_the_cpu_modules_radians(te, vk_scene):
    # 10 and 5 degrees round differently through pi/180 in one step and in two.
    camera = np.eye(4, dtype=np.float32).ravel()
    cpu, gpu = te.EmbreeSceneManager(), vk_scene()
    for fov in (5.0, 10.0, 45.0, 60.0):
        for s in (cpu, gpu):
            s.set_sensor(1, 8, 8, 1.0, 1.0, camera, fov=fov)
        assert gpu.sensor_config()["fov"] == cpu.sensor_config()["fov"], fov


def test_emitter_direction_and_repetition(vk_scene):
    s = vk_scene()
    s.set_emitter(0, np.array([0, 9, 0, 9, 1, 9], np.float32)[::2], 3)  # strided arrays are read through their strides
    s.update_emitter_direction([0.0, 0.6, 0.8])
    for bad, message in ((np.zeros((1, 3)), "array has incorrect number of dimensions: 2; expected 1"),
                         ([0.0, 1.0], "emitter direction must contain three values")):
        with pytest.raises(ValueError) as info:
            s.update_emitter_direction(bad)
        assert str(info.value) == message
    assert s.repetitive_config() == (0, 0.0, 0.0)
    s.set_repetitive(count=3, scene_x_size=10.5, scene_y_size=20.0)
    assert s.repetitive_config() == (3, 10.5, 20.0)


def test_per_primitive_reads_of_an_instanced_mesh(vk_scene):
    s = vk_scene()
    v, t = unit_square()
    m = s.add_mesh(v, NO_NORMALS, t, material_id=2)
    s.add_instance(m, 0, 0, 0)
    s.add_instance(m, 3, 0, 0, 2.0)
    s.build()
    assert list(s.get_primitive_mat_ids()) == [2, 2, 2, 2]
    g = s.primitive_geometry()
    assert list(g["instance_ids"]) == [0, 0, 1, 1] and list(g["primitive_ids"]) == [0, 1, 0, 1]
    np.testing.assert_allclose(s.get_primitive_areas(), [0.5, 0.5, 2.0, 2.0])
    degenerate = vk_scene()
    degenerate.add_instance(degenerate.add_mesh(np.array([[0, 0, 0], [1, 0, 0], [2, 0, 0]], np.float32), NO_NORMALS,
                                                [[0, 1, 2]]), 0, 0, 0)
    np.testing.assert_array_equal(degenerate.get_primitive_normals(), [[0, 0, 1]])
    np.testing.assert_array_equal(degenerate.get_primitive_areas(), [0.0])
