import math

import numpy as np
import pytest

from backward_scenes import plane_scene


def lidar(te, scene, n=1, **kwargs):
    origins = np.tile([0.0, 0.0, 10.0], n).astype(np.float32)
    directions = np.tile([0.0, 0.0, -2.0], n).astype(np.float32)  # normalised by the simulation
    return te.simulate_lidar_cpu(scene, origins, directions, np.arange(n, dtype=np.float64) * 1e-3, n, **kwargs)


def test_direct_mode_lambertian_plane_head_on(te):
    out = lidar(te, plane_scene(te, reflectance=0.5), n=2, direct_mode=True)
    assert list(out) == ["waveform", "points", "num_bins", "num_returns", "_transient_timeline", "_execution"]
    assert out["num_bins"] == 667 and out["waveform"].shape == (2, 667, 1) and not out["waveform"].any()
    assert out["num_returns"] == 2 and out["points"].shape == (2, 8)
    np.testing.assert_array_equal(out["points"][:, 7], [0, 1])  # pulse order
    row = out["points"][0]
    np.testing.assert_allclose(row[:4], [0, 0, 0, 0.5 / math.pi * 0.1 / 100], rtol=1e-5)
    assert list(row[4:]) == [1.0, 1.0, pytest.approx(10.0), 0.0]
    t = out["_transient_timeline"]
    assert list(t) == ["num_returns", "min_emission_seconds", "max_emission_seconds", "min_arrival_seconds",
                       "max_arrival_seconds", "identity_xor"]
    assert t["min_arrival_seconds"] == pytest.approx(2 * 10 / 299792458.0)
    assert t["max_emission_seconds"] == pytest.approx(1e-3)
    ex = out["_execution"]
    assert (ex["workflow"], ex["executor"], ex["pipeline_create_jit_seconds"]) == (
        "lidar_point_cloud", "embree.cpu.lidar_point_cloud", 0.0)
    assert ex["dispatch_seconds"] >= 0.0


def test_waveform_mode_finds_the_plane_echo(te):
    out = lidar(te, plane_scene(te, reflectance=0.5), n=3, beam_samples_per_dim=3)
    assert out["_execution"]["workflow"] == "lidar_waveform"
    assert out["num_returns"] == 3
    np.testing.assert_allclose(out["points"][:, 6], 10.0, atol=0.15)
    peak = out["waveform"][0, :, 0].argmax()
    assert abs((peak + 0.5) * 0.15 - 10.0) <= 0.15


def test_lidar_argument_refusals(te):
    scene = plane_scene(te)
    o = np.zeros(3, np.float32)
    d = np.array([0, 0, -1], np.float32)
    # Pulses one per row: the refusal says how to pass them.
    for origins, directions, name in ((o.reshape(1, 3), d, "pulse_origins"), (o, d.reshape(1, 3), "pulse_directions")):
        with pytest.raises(ValueError, match=r"^array has incorrect number of dimensions: 2; expected 1; pass an "
                                             rf"\(n, 3\) array flattened: {name}\.ravel\(\)$"):
            te.simulate_lidar_cpu(scene, origins, directions, [0.0], 1)
    with pytest.raises(ValueError, match="pulse_times must have num_pulses values"):
        te.simulate_lidar_cpu(scene, o, d, [0.0, 1.0], 1)
    with pytest.raises(ValueError, match="transient timeline requires a non-empty pulse timeline"):
        te.simulate_lidar_cpu(scene, o, d, [], 0)
    with pytest.raises(ValueError, match="transient pulse emission times must be finite"):
        te.simulate_lidar_cpu(scene, o, d, [math.inf], 1)
    for kwargs in (dict(range_resolution=0.0), dict(min_range=5.0, max_range=5.0), dict(num_wavelengths=0),
                   dict(beam_samples_per_dim=0), dict(pulse_fwhm_ns=0.0)):
        with pytest.raises(ValueError):
            te.simulate_lidar_cpu(scene, o, d, [0.0], 1, **kwargs)
    with pytest.raises(ValueError):
        te.simulate_lidar_cpu(scene, o, np.zeros(3, np.float32), [0.0], 1)  # zero-length direction
    with pytest.raises(ValueError):
        te.simulate_lidar_cpu(scene, o[:2], d, [0.0], 1)  # too few origin values
    out = te.simulate_lidar_cpu(scene, np.array([0, 0, -10], np.float32), d, [0.0], 1)  # nothing below the plane
    assert out["points"].shape == (0, 8) and out["_transient_timeline"]["identity_xor"] == 0


def test_beam_half_angle_below_a_right_angle(te):
    # The float nearest pi/2 lies above it and is refused; the float below it is a beam.
    scene = plane_scene(te)
    below = float(np.nextafter(np.float32(math.pi / 2), np.float32(0)))
    out = te.simulate_lidar_cpu(scene, [0, 0, 10], [0, 0, -1], [0.0], 1, beam_half_angle_rad=below,
                                beam_samples_per_dim=2)
    assert np.all(np.isfinite(out["waveform"]))
    with pytest.raises(ValueError, match="beam_half_angle_rad must be at least 0 and below pi/2"):
        te.simulate_lidar_cpu(scene, [0, 0, 10], [0, 0, -1], [0.0], 1, beam_half_angle_rad=math.pi / 2)


def test_lidar_ignores_the_spectral_blocks_it_never_reads(te):
    # The emitter's irradiance lies past the spectral table: a passive render refuses the scene, LiDAR runs.
    scene = plane_scene(te, reflectance=0.5)
    scene.set_emitter(0, [0.0, 0.0, 1.0], 50)
    with pytest.raises(IndexError):
        te.simulate_cpu(scene, spp=1)
    assert lidar(te, scene, direct_mode=True)["num_returns"] == 1


def test_pulses_follow_every_change_of_the_build(te):
    # Pulses are traced in a copy of the build made for them: every change of the build reaches it.
    scene = plane_scene(te, reflectance=0.5)
    assert lidar(te, scene, direct_mode=True)["points"][0, 6] == pytest.approx(10.0)
    scene.update_instance_transform(0, np.float32([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2]))
    scene.refit_ias()
    assert lidar(te, scene, direct_mode=True)["points"][0, 6] == pytest.approx(8.0)
    scene.update_instance_transform(0, np.float32([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 3]))
    scene.build()
    assert lidar(te, scene, direct_mode=True)["points"][0, 6] == pytest.approx(7.0)
