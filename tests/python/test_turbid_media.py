import math

import numpy as np
import pytest

FLT_MAX = 3.4028234663852886e38


@pytest.fixture
def scene(te):
    return te.EmbreeSceneManager()


def set_media(scene, lad, types=None, orient=None, lengths=None, map_=()):
    n = len(lad)
    scene.set_optical_turbid_media(lad, types if types is not None else [0] * n, orient if orient is not None else [1] * n,
                                   lengths if lengths is not None else [0.1] * n, list(map_))


@pytest.mark.parametrize(
    "kwargs, message",
    [
        (dict(lad=[1, 1], types=[0]), "Optical turbid-medium parameter arrays must have equal length."),
        (dict(lad=[1], map_=[0]), "material_medium_ids length must equal the material count."),
        (dict(lad=[float("nan")], types=[9]), "Optical turbid-medium leaf area density must be finite and >= 0."),
        (dict(lad=[-1.0]), "Optical turbid-medium leaf area density must be finite and >= 0."),
        (dict(lad=[1], lengths=[float("inf")]), "Optical turbid-medium leaf characteristic length must be finite and >= 0."),
        (dict(lad=[1], types=[6]), "Optical turbid-medium leaf angle type must be in [0, 5]."),
        (dict(lad=[1], types=[-1]), "Optical turbid-medium leaf angle type must be in [0, 5]."),
        (dict(lad=[1], orient=[0]), "Optical turbid-medium orientation must be -1 or 1."),
        (dict(lad=[1, 1], map_=[-1, 2], materials=2), "material_medium_ids contains an invalid medium index: entry 1 "
                                                      "is 2, outside [0, 2) of the media given; -1 is no medium."),
    ],
)
def test_media_validation_refusals_keep_previous_media(scene, kwargs, message):
    set_media(scene, [2.0])
    for _ in range(kwargs.pop("materials", 0)):
        scene.add_material(14, 0, [], 0, "surface.lambertian")
    with pytest.raises(ValueError) as info:
        set_media(scene, **kwargs)
    assert str(info.value) == message
    assert scene.num_optical_turbid_media() == 1 and scene.optical_turbid_medium(0)["leaf_area_density"] == 2.0


def test_medium_record_and_homogeneous_descriptor(scene):
    set_media(scene, [0.5, 1.0], types=[1, 5], orient=[1, -1], lengths=[0.05, 0.0])
    m = scene.optical_turbid_medium(1)
    assert list(m) == ["leaf_area_density", "leaf_characteristic_length", "leaf_angle_type", "orientation",
                       "material_id", "medium_kind", "homogeneous_spectral_offset", "homogeneous_temperature",
                       "extinction_majorant", "maximum_scattering", "projection_g"]
    assert (m["leaf_angle_type"], m["orientation"], m["material_id"], m["medium_kind"]) == (5, -1, -1, "vegetation")
    assert len(m["projection_g"]) == 91 and m["homogeneous_spectral_offset"] == -1
    for args in ((0, -1, 290.0, 1.0, 0.5), (0, 0, float("nan"), 1.0, 0.5), (0, 0, 290.0, 1.0, 1.5)):
        with pytest.raises(ValueError, match="Invalid homogeneous medium descriptor"):
            scene.set_homogeneous_medium(*args)
    assert scene.optical_turbid_medium(0)["medium_kind"] == "vegetation"
    for bad in (2, -1):
        with pytest.raises(IndexError):
            scene.set_homogeneous_medium(bad, 0, 290.0, 1.0, 0.5)
    with pytest.raises(IndexError):
        scene.optical_turbid_medium(2)
    scene.set_homogeneous_medium(0, 4, 290.0, 2.0, 1.5)
    h = scene.optical_turbid_medium(0)
    assert (h["medium_kind"], h["leaf_area_density"], h["leaf_characteristic_length"]) == ("homogeneous", 0.0, 0.0)
    assert (h["homogeneous_spectral_offset"], h["extinction_majorant"], h["leaf_angle_type"]) == (4, 2.0, 1)


def test_free_path_sampling_from_python(scene):
    set_media(scene, [1.0, 3.0, 0.0])
    for k in (0, 1):
        scene.set_homogeneous_medium(k, 0, 0.0, [1.0, 3.0][k], 0.0)
    pick = lambda s: scene.sample_combined_free_path([0, 1], [0, 0, 1], 0.5, s)
    assert (pick(0.25)["selected_slot"], pick(0.26)["selected_slot"]) == (0, 1)
    r = scene.sample_combined_free_path([0], np.array([[0.0, 0.0, 1.0]]), 1.0, 0.0)
    assert list(r) == ["distance", "sigma_total", "selected_slot", "medium_id"]
    assert r["distance"] == pytest.approx(-math.log(1e-7), rel=1e-6)
    # A medium that cannot collide is never the one selected, whatever the selection sample.
    assert scene.sample_combined_free_path([2, 1], [0, 0, 1], 0.5, 0.0)["medium_id"] == 1
    empty = scene.sample_combined_free_path(np.zeros(0, np.int32), [0, 0, 1], 0.5, 0.5)
    assert (empty["distance"], empty["sigma_total"], empty["selected_slot"]) == (pytest.approx(FLT_MAX), 0.0, -1)
    zero = scene.sample_combined_free_path([2], [0, 0, 1], 0.5, 0.5)
    assert (zero["selected_slot"], zero["medium_id"], zero["sigma_total"]) == (-1, -1, 0.0)

    for ids, direction, message in (
        ([[0]], [0, 0, 1], "active medium ids must be one-dimensional"),
        ([0] * 9, [0, 0, 1], "At most 8 overlapping active turbid media are supported."),
        ([0], [0, 1], "direction must contain three values"),
        ([3], [0, 0, 1], "active medium ids contains an invalid id"),
    ):
        with pytest.raises(ValueError) as info:
            scene.sample_combined_free_path(ids, direction, 0.5, 0.5)
        assert str(info.value) == message


def test_hotspot_transmittance(scene):
    set_media(scene, [1.0], types=[0], lengths=[0.1])
    sigma = 0.5  # spherical leaves: G = 0.5 at every angle, density 1
    up = [0, 0, 1]
    assert scene.conditional_hotspot_transmittance(0, 9.0, 3.0, 1.0, up, up) == pytest.approx(math.exp(-2 * sigma))
    for b, c in ((0.0, 1.0), (3.0, 0.0)):
        assert scene.conditional_hotspot_transmittance(0, 0.7, b, c, up, up) == pytest.approx(math.exp(-0.7))
    assert scene.conditional_hotspot_transmittance(0, -0.5, 0.0, 1.0, up, up) == 1.0
    # Away from the hotspot the correlation lowers the optical depth, never below 0.
    t = scene.conditional_hotspot_transmittance(0, 1.0, 2.0, 2.0, up, [0, 0.6, 0.8])
    assert math.exp(-1.0) < t <= 1.0
    with pytest.raises(ValueError, match="source and observation directions need 3 values"):
        scene.conditional_hotspot_transmittance(0, 1.0, 1.0, 1.0, [0, 1], up)
