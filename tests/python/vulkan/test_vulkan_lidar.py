"""simulate_lidar on Vulkan from Python: its flat pulse arrays and the
scene's state are checked before any device work. (Its results are compared
with the CPU module's in test_vulkan_lidar_parity.py.)"""

import math

import numpy as np
import pytest


def built_plane(vk_scene):
    s = vk_scene()
    s.set_num_bands(1)
    s.upload_spectral_params([0.5])
    s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_instance(s.add_mesh(np.array([[-5, -5, 0], [5, -5, 0], [5, 5, 0], [-5, 5, 0]], np.float32),
                              np.zeros((0, 3), np.float32), [[0, 1, 2], [0, 2, 3]], 0), 0.0, 0.0, 0.0)
    s.build()
    return s


@pytest.mark.parametrize("origins, times, message", [
    (np.zeros((1, 3), np.float32), [0.0], "pulse_origins and pulse_directions must be flat arrays with "
                                          r"num_pulses \* 3 values"),
    (np.zeros(6, np.float32), [0.0], "pulse_origins and pulse_directions must be flat arrays"),
    (np.zeros(3, np.float32), [0.0, 1.0], "pulse_times must have num_pulses values"),
    (np.zeros(3, np.float32), [math.nan], "transient pulse emission times must be finite"),
])
def test_simulate_lidar_refusals(vk_scene, origins, times, message):
    s = built_plane(vk_scene)
    with pytest.raises(ValueError, match=message):
        s.simulate_lidar(origins, np.array([0, 0, -1], np.float32), times, 1)


def test_pulse_array_sizes_do_not_wrap(vk_scene):
    # 3 x 1,431,655,766 wraps to 2 in 32 bits.
    s = built_plane(vk_scene)
    with pytest.raises(ValueError, match="pulse_origins and pulse_directions must be flat arrays"):
        s.simulate_lidar(np.zeros(2, np.float32), np.zeros(2, np.float32), [0.0], 1431655766)


def test_simulate_lidar_needs_a_built_scene_and_its_contract(vk_scene):
    s = vk_scene()
    with pytest.raises(RuntimeError, match="Vulkan: build the scene before LiDAR simulation"):
        s.simulate_lidar([0, 0, 10], [0, 0, -1], [0.0], 1)
    with pytest.raises(RuntimeError, match="native scene has no compiler Field requirements"):
        built_plane(vk_scene).simulate_lidar([0, 0, 10], [0, 0, -1], [0.0], 1)
