"""simulate_lidar on Vulkan against simulate_lidar_cpu from Python, on the
same scenes and pulses. Both tracers are deterministic: waveforms agree to
float rounding (the device adds beam samples into bins in any order),
returns exactly in bin."""

import re

import numpy as np
import pytest

import lidar_scenes
from host_compiler import IDENTITY

WAVEFORM = dict(beam_samples_per_dim=6, beam_half_angle_rad=0.02, max_range=20.0)


def both(te, vk_scene, build):
    return build(te.EmbreeSceneManager()), build(vk_scene())


def expect_same_lidar(cpu, gpu):
    assert gpu["num_bins"] == cpu["num_bins"]
    assert gpu["waveform"].shape == cpu["waveform"].shape
    for p, (c, g) in enumerate(zip(cpu["waveform"], gpu["waveform"])):
        np.testing.assert_allclose(g, c, rtol=0, atol=1e-4 * c.max(), err_msg=f"pulse {p}")
    assert gpu["num_returns"] == cpu["num_returns"]
    c, g = cpu["points"], gpu["points"]
    np.testing.assert_array_equal(g[:, [4, 6, 7]], c[:, [4, 6, 7]])  # same bin, same range, same pulse
    np.testing.assert_allclose(g[:, 3], c[:, 3], rtol=1e-4)
    np.testing.assert_allclose(g[:, :3], c[:, :3], rtol=0, atol=1e-5)
    assert gpu["_transient_timeline"] == cpu["_transient_timeline"]


def test_direct_mode_head_on_lambertian_plane(te, vk_scene):
    cpu_scene, gpu_scene = both(te, vk_scene, lambda s: lidar_scenes.plane(s, 0.5))
    args = lidar_scenes.pulses([((0, 0, 10), (0, 0, -2)),  # normalised by both
                                ((3, -1, 10), (0, 0, -1)),
                                ((0, 0, -10), (0, 0, -1))])  # nothing below the plane
    cpu = te.simulate_lidar_cpu(cpu_scene, *args, direct_mode=True)
    gpu = gpu_scene.simulate_lidar(*args, direct_mode=True)
    assert list(gpu) == list(cpu)
    assert gpu["num_returns"] == cpu["num_returns"] == 2
    points, cpu_points = gpu["points"], cpu["points"]  # both in pulse order
    np.testing.assert_array_equal(points[:, 7], [0, 1])
    np.testing.assert_allclose(points[:, 3], 0.5 / np.pi * 0.1 / 100, rtol=1e-4)  # rho / pi * area / r^2
    np.testing.assert_allclose(points[:, 3], cpu_points[:, 3], rtol=1e-6)
    np.testing.assert_array_equal(points[:, [4, 5, 7]], cpu_points[:, [4, 5, 7]])
    np.testing.assert_allclose(points[:, 6], cpu_points[:, 6], rtol=1e-6)
    assert gpu["_transient_timeline"]["identity_xor"] == cpu["_transient_timeline"]["identity_xor"]
    assert gpu["waveform"].shape == cpu["waveform"].shape and not gpu["waveform"].any()
    ex = gpu["_execution"]
    assert (ex["backend"], ex["workflow"], ex["executor"], ex["native"]) == (
        "vulkan", "lidar_point_cloud", "vulkan.ray_query.lidar_point_cloud", True)
    assert (ex["field_program_profile"], ex["field_program_key"], ex["field_program_requirements"]) == (
        "constant", "vulkan:lidar:mesh:constant:128:v1", IDENTITY)
    assert re.fullmatch("[0-9a-f]{64}", ex["field_program_source_sha256"])
    assert ex["pipeline_create_jit_seconds"] >= 0.0 and ex["dispatch_seconds"] >= 0.0


@pytest.mark.parametrize("build, wavelengths", [
    (lambda s: lidar_scenes.plane(s, 0.35, 0.4), 1),
    (lidar_scenes.leaf_canopy, 2),
    (lidar_scenes.turbid_slab, 2),
], ids=["tilted plane", "leaf canopy", "turbid slab"])
def test_waveform_mode_matches_the_cpu(te, vk_scene, build, wavelengths):
    cpu_scene, gpu_scene = both(te, vk_scene, build)
    args = lidar_scenes.canopy_pulses()
    cpu = te.simulate_lidar_cpu(cpu_scene, *args, num_wavelengths=wavelengths, **WAVEFORM)
    gpu = gpu_scene.simulate_lidar(*args, num_wavelengths=wavelengths, **WAVEFORM)
    assert cpu["num_returns"] >= 12
    assert gpu["waveform"].shape == (12, gpu["num_bins"], wavelengths) and gpu["waveform"].dtype == np.float32
    expect_same_lidar(cpu, gpu)
    ex = gpu["_execution"]
    assert (ex["workflow"], ex["executor"]) == ("lidar_waveform", "vulkan.ray_query.lidar_waveform")


def test_direct_mode_over_turbid_media_runs_the_general_shader(te, vk_scene):
    cpu_scene, gpu_scene = both(te, vk_scene, lidar_scenes.turbid_slab)
    args = lidar_scenes.pulses([((0, 0, 12), (0, 0, -1)),  # the slab's top, a leaf material
                                ((20, 0, 1), (0, 0, -1))])  # the plain square: intensity 0
    cpu = te.simulate_lidar_cpu(cpu_scene, *args, direct_mode=True)
    gpu = gpu_scene.simulate_lidar(*args, direct_mode=True)
    assert gpu["num_returns"] == cpu["num_returns"] == 2
    points, cpu_points = gpu["points"], cpu["points"]  # both in pulse order
    np.testing.assert_allclose(points[:, 3], cpu_points[:, 3], rtol=1e-6)
    np.testing.assert_allclose(points[:, 6], cpu_points[:, 6], rtol=1e-6)
    np.testing.assert_array_equal(points[:, 7], cpu_points[:, 7])
    np.testing.assert_array_equal(points[:, 7], [0, 1])
    np.testing.assert_allclose(points[:, 6], [6.0, 1.0], atol=1e-5)  # the slab's top, the square
    ex = gpu["_execution"]
    assert (ex["executor"], ex["field_program_profile"], ex["field_program_key"]) == (
        "vulkan.ray_query.lidar_point_cloud", "reconstructed", "vulkan:lidar:turbid:reconstructed:128:v1")

