import numpy as np
import pytest


@pytest.fixture
def scene(te):
    return te.EmbreeSceneManager()


# Row-major camera transform values with an invertible linear part.
CAMERA = np.array([1, 2, 3, 4, 5, 7, 6, 8, 9, 10, 12, 11, 13, 14, 15, 16, 17, 18, 19, 20], np.float32)


def test_sensor_record_and_fov_in_single_precision(scene):
    scene.set_sensor(1, 64, 32, 10.0, 5.0, CAMERA[:12], fov=90, projection_type=2, terrain_following=True)
    cfg = scene.sensor_config()
    assert list(cfg) == ["type", "width", "height", "ortho_width", "ortho_height", "fov", "projection_type",
                         "camera_to_world"]
    assert (cfg["type"], cfg["width"], cfg["height"], cfg["projection_type"]) == (1, 64, 32, 2)
    assert cfg["fov"] == float(np.float32(1.5707964))
    np.testing.assert_array_equal(cfg["camera_to_world"], list(CAMERA[:12]) + [0, 0, 0, 0])
    scene.set_sensor(0, 1, 1, 1.0, 1.0, CAMERA.astype(np.float64))
    np.testing.assert_array_equal(scene.sensor_config()["camera_to_world"], CAMERA[:16])
    with pytest.raises(ValueError):
        scene.set_sensor(0, 1, 1, 1.0, 1.0, np.eye(4))


def test_mode_transitions(scene):
    scene.set_sif_only_mode(True)
    scene.set_thermal_mode(True, [10000, 11000.5])
    assert scene.thermal_mode() is True and scene.band_wavelengths() == [10000.0, 11000.5]
    scene.set_thermal_mode(False, [])
    assert scene.thermal_mode() is False and scene.band_wavelengths() == []
    with pytest.raises(RuntimeError):  # the cast error, naming the argument
        scene.set_thermal_mode(True, ["a"])


def test_repetition_and_new_scene_defaults(scene):
    assert scene.repetitive_config() == (0, 0.0, 0.0)
    scene.set_repetitive(3, 10.5, 20)
    assert scene.repetitive_config() == (3, 10.5, 20.0)


def test_emitter_direction_needs_three_values(scene):
    scene.set_emitter(0, [0, 0, 1], 0)
    scene.update_emitter_direction(np.array([0.0, 0.6, 0.8]))
    for bad in ([0, 1], np.zeros((1, 3))):
        with pytest.raises(ValueError):
            scene.set_emitter(0, bad, 0)
        with pytest.raises(ValueError):
            scene.update_emitter_direction(bad)
    with pytest.raises(ValueError):
        scene.upload_spectral_params(np.zeros((2, 2)))
