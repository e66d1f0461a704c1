"""A Vulkan refusal of an argument names the argument and the value it was given, as well as the rule: each row a
call on a built ground and its whole message. The passes' own tables (tests/cpp/vulkan/passes and the modules'
tables of inputs) hold the rest."""

import numpy as np
import pytest

from host_compiler import set_field_program_requirements

CAMERA = np.float32([1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 10, 0, 0, 0, 1])
PULSE = dict(pulse_origins=np.float32([1, 1, 10]), pulse_directions=np.float32([0, 0, -1]), pulse_times=np.zeros(1),
             num_pulses=1)

ROWS = {
    "image samples": (lambda s: s.simulate_backward(spp=0), "Vulkan: samples per pixel must be positive (spp 0)"),
    "BRF photons": (lambda s: s.simulate_brf(np.float32([0, 0, 1]), 0),
                    "Vulkan BRF photon count must be positive (num_photons 0)"),
    "BRF depth": (lambda s: s.simulate_brf(np.float32([0, 0, 1]), 10, -2),
                  "Vulkan BRF maximum path depth must be positive (max_depth -2)"),
    "BRF without directions": (lambda s: s.simulate_brf(np.zeros(0, np.float32), 10),
                               "Vulkan BRF requires at least one observation direction: directions is empty"),
    "BRF direction below the horizon": (
        lambda s: s.simulate_brf(np.float32([0, 0, 1, 0.6, 0, -0.8]), 10),
        "Vulkan BRF observation directions must point upward (direction 1: x 0.6, y 0, z -0.8)"),
    "LiDAR pulse times": (lambda s: s.simulate_lidar(**dict(PULSE, pulse_times=np.zeros((1, 2)))),
                          "pulse_times must have num_pulses values (num_pulses 1, pulse_times shape (1, 2))"),
    "LiDAR range window": (lambda s: s.simulate_lidar(**PULSE, min_range=5.0, max_range=2.5),
                           "Vulkan LiDAR max_range must exceed min_range (min_range 5, max_range 2.5)"),
    "energy balance band type": (lambda s: s.run_energy_balance_gpu(2, 4, 1000.0, 10.0, 0.0, 0.0, 0.0, 1.0, True),
                                 "Vulkan energy balance band_type must be 0 or 1 (band_type 2)"),
    "energy balance sun direction": (
        lambda s: s.run_energy_balance_gpu(0, 4, 1000.0, 10.0, 0.0, 0.0, 0.0, 0.0, True),
        "Vulkan energy balance sun direction must be non-zero (sun_dir_x 0, sun_dir_y 0, sun_dir_z 0)"),
}


@pytest.fixture(scope="module")
def ground(tv, vk_context, trace_shader):
    s = tv.VulkanSceneManager(vk_context, trace_shader)
    s.set_num_bands(1)
    s.upload_spectral_params(np.float32([0.3, 1000.0]))
    s.set_thermal_mode(False, [550.0])
    material = s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_instance(s.add_mesh(np.float32([[0, 0, 0], [2, 0, 0], [2, 2, 0], [0, 2, 0]]), np.float32([[0, 0, 1]] * 4),
                              [[0, 1, 2], [0, 2, 3]], material), 0, 0, 0)
    s.set_emitter(1, [0.0, 0.0, 1.0], 1)
    s.set_sensor(0, 2, 2, 2.0, 2.0, CAMERA)
    set_field_program_requirements(s)
    s.build()
    return s


def test_each_refusal_names_the_argument_and_its_value(ground):
    got = {}
    for name, (call, _) in ROWS.items():
        with pytest.raises(ValueError) as refused:
            call(ground)
        got[name] = str(refused.value)
    assert got == {name: message for name, (_, message) in ROWS.items()}
