"""simulate_lidar on Vulkan from Python: its flat pulse arrays and the
scene's state are checked before any device work. (Its results are compared
with the CPU module's in test_vulkan_lidar_parity.py.)"""

import math

import numpy as np
import pytest

import lidar_scenes
from host_compiler import set_field_program_requirements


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
                                          r"num_pulses \* 3 values; pass an \(n, 3\) array flattened: "
                                          r"pulse_origins\.ravel\(\)$"),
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


def test_waveform_past_the_device_index_is_an_overflow(vk_scene):
    # 2^31 floats: 16,384 pulses of 131,072 bins, refused before any Buffer.
    n = 16384
    args = lidar_scenes.pulses([((0, 0, 10), (0, 0, -1))] * n)
    with pytest.raises(OverflowError, match="^LiDAR waveform length exceeds native device indexing$"):
        lidar_scenes.plane(vk_scene()).simulate_lidar(*args, range_resolution=1.0, max_range=131071.5)


def test_simulate_lidar_needs_a_built_scene_and_its_contract(vk_scene):
    s = vk_scene()
    with pytest.raises(RuntimeError, match="Vulkan: build the scene before LiDAR simulation"):
        s.simulate_lidar([0, 0, 10], [0, 0, -1], [0.0], 1)
    with pytest.raises(RuntimeError, match="native scene has no compiler Field requirements"):
        built_plane(vk_scene).simulate_lidar([0, 0, 10], [0, 0, -1], [0.0], 1)


NO_WAVELENGTHS = ("Vulkan LiDAR requires one physical wavelength per band (num_wavelengths 1, band wavelengths 0): "
                  "give the scene num_wavelengths band wavelengths (nm) with set_thermal_mode(False, wavelengths)")


def test_scene_state_the_pass_refuses_and_textured_fields(vk_scene):
    args = lidar_scenes.pulses([((0, 0, 10), (0, 0, -1))])
    s = lidar_scenes.plane(vk_scene())
    # Past the scene's one band: refused as such (the count comes before the wavelengths it would need).
    with pytest.raises(ValueError) as refused:
        s.simulate_lidar(*args, num_wavelengths=2)
    assert str(refused.value) == ("num_wavelengths must not exceed the scene's band count (num_wavelengths 2, "
                                  "scene bands 1)")
    assert s.simulate_lidar(*args, direct_mode=True)["num_returns"] == 1  # the refusal left the scene usable
    # A spectral texture on the reflectance (the compiler's sampled profile)
    # of the plane's constant value gives the plane's echo.
    textured = vk_scene()
    textured.set_num_bands(1)
    textured.upload_spectral_params([0.5])
    textured.set_thermal_mode(False, [905.0])
    textured.add_material(14, 0, [], 0, "surface.lambertian")
    # World-XY mapped: the square carries no texture coordinates.
    texture = textured.add_texture2d(1, 1, 1, [0.5], [905.0], 1, 0, 0, -1.0, world_to_texel=[0, 0, 0, 0, 0, 0])
    textured.bind_material_texture(0, 1, texture)
    textured.add_instance(lidar_scenes.tilted_square(textured, 0.0, 5.0, 0.0, 0), 0.0, 0.0, 0.0)
    set_field_program_requirements(textured, "lidar", "sampled", value_types=0b10, representations=0b1,
                                   mappings=0b10, filters=0b1, wraps=0b1, quantities=0b10)
    textured.build()
    np.testing.assert_allclose(textured.simulate_lidar(*args)["waveform"], s.simulate_lidar(*args)["waveform"],
                               rtol=1e-6)


def test_band_wavelengths_are_needed_here_and_not_on_the_cpu(te, vk_scene):
    """The same plane without band wavelengths: the CPU module echoes, this one names the call that gives them."""
    args = lidar_scenes.pulses([((0, 0, 10), (0, 0, -1))])
    cpu, gpu = lidar_scenes.plane(te.EmbreeSceneManager()), lidar_scenes.plane(vk_scene())
    for s in (cpu, gpu):
        s.set_thermal_mode(False, [])
    assert te.simulate_lidar_cpu(cpu, *args)["num_returns"] == 1
    with pytest.raises(ValueError) as refused:
        gpu.simulate_lidar(*args)
    assert str(refused.value) == NO_WAVELENGTHS
    gpu.set_thermal_mode(False, [905.0])
    assert gpu.simulate_lidar(*args)["num_returns"] == 1


def test_no_returns(vk_scene):
    s = lidar_scenes.plane(vk_scene())
    for direct_mode in (True, False):
        out = s.simulate_lidar(*lidar_scenes.pulses([((0, 0, 10), (0, 0, 1))]), direct_mode=direct_mode)
        assert out["num_returns"] == 0 and out["points"].shape == (0, 8) and out["points"].dtype == np.float32
        assert out["_transient_timeline"] == dict(num_returns=0, min_emission_seconds=0.0, max_emission_seconds=0.0,
                                                  min_arrival_seconds=0.0, max_arrival_seconds=0.0, identity_xor=0)
        assert not out["waveform"].any()
