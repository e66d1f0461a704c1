"""simulate_backward on Vulkan from Python: the outputs turned into products
before any device work, the image dictionary, progress and a thermal image.
(Images are compared with the CPU module's in the C++ suite.)"""

import math

import numpy as np
import pytest

from host_compiler import set_field_program_requirements
from backward_scenes import footprint_directions, footprint_factors, small_plane_under_footprint, stacked_slabs_scene

CAMERA = np.array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1], np.float32)


def sunlit_plane(vk_scene, rho=0.5, sun=1000.0, sensor=True, build=True):
    s = vk_scene()
    s.set_num_bands(1)
    s.upload_spectral_params([rho, sun])
    s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_instance(s.add_mesh(np.array([[-5, -5, 0], [5, -5, 0], [5, 5, 0], [-5, 5, 0]], np.float32),
                              np.array([[0, 0, 1]] * 4, np.float32), [[0, 1, 2], [0, 2, 3]], 0), 0.0, 0.0, 0.0)
    s.set_emitter(0, [0.5, 0.0, math.sqrt(0.75)], 1)
    if sensor:
        s.set_sensor(0, 3, 2, 2.0, 1.0, CAMERA)
    set_field_program_requirements(s)
    if build:
        s.build()
    return s


def test_defaults_give_the_radiance_and_the_record(vk_scene):
    out = sunlit_plane(vk_scene).simulate_backward(spp=2, max_depth=2)
    assert list(out) == ["payload", "_execution"]
    assert out["payload"].shape == (2, 3, 1) and out["payload"].dtype == np.float32
    np.testing.assert_allclose(out["payload"], 0.5 * 1000.0 * math.sqrt(0.75) / math.pi, rtol=1e-4)
    assert out["_execution"]["executor"] == "vulkan.wavefront.optical_backward"


# Only the sun's direction counts, not the length of the vector given for it:
# (1, 0, 1) is the 45 degree sun.
@pytest.mark.parametrize("turn_the_sun", [
    lambda s: (s.set_emitter(0, [1, 0, 1], 1), s.build()),
    lambda s: s.update_emitter_direction(np.float32([0.25, 0, 0.25])),
], ids=["set_emitter", "update_emitter_direction"])
def test_a_sun_direction_of_any_length_is_its_unit_vector(vk_scene, turn_the_sun):
    s = sunlit_plane(vk_scene)
    turn_the_sun(s)
    out = s.simulate_backward(spp=2, max_depth=2)
    np.testing.assert_allclose(out["payload"], 0.5 * 1000.0 * math.cos(math.radians(45)) / math.pi, rtol=1e-4)


def test_products_in_table_order(vk_scene):
    out = sunlit_plane(vk_scene).simulate_backward(
        spp=2, max_depth=2, outputs=["radiance", "radiance", "standard_error", "event_aov", b"scattering_order"],
        max_output_order=1)
    assert list(out) == ["payload", "standard_error", "event_aov", "scattering_order", "_execution"]
    assert list(out["event_aov"]) == ["surface", "medium", "environment", "emission"]
    assert out["scattering_order"].shape == (3, 2, 3, 1)
    np.testing.assert_allclose(out["event_aov"]["surface"], out["payload"], rtol=1e-6)
    assert out["_execution"]["executor"] == "vulkan.ray_query.optical_backward"


@pytest.mark.parametrize("outputs, order, message", [
    ("radiance", 0, r'^unknown optical output name: r \(outputs is a list of names: pass \["radiance"\], '
                    r'not "radiance"\)$'),
    (["radiance", "depth"], 0, "unknown optical output name: depth"),
    (["scattering_order"], -1, "max_output_order must be non-negative"),
])
def test_outputs_refused_before_any_work(vk_scene, outputs, order, message):
    calls = []
    with pytest.raises(ValueError, match=message):
        sunlit_plane(vk_scene).simulate_backward(spp=1, outputs=outputs, max_output_order=order,
                                                 progress=lambda *a: calls.append(a))
    assert calls == []


def test_negative_order_without_orders_is_accepted(vk_scene):
    out = sunlit_plane(vk_scene).simulate_backward(spp=1, max_depth=1, outputs=["radiance"], max_output_order=-1)
    assert list(out) == ["payload", "_execution"]


def test_progress_reports_each_sample_batch(vk_scene):
    calls = []
    sunlit_plane(vk_scene).simulate_backward(spp=17, max_depth=1, progress=lambda *a: calls.append(a))
    assert [(done, total) for done, total, _ in calls] == [(16, 17), (17, 17)]
    assert all(type(done) is int and type(ms) is float for done, _, ms in calls)


def test_a_progress_error_ends_the_render(vk_scene):
    def fail(*_):
        raise KeyError("stop")

    with pytest.raises(KeyError, match="stop"):
        sunlit_plane(vk_scene).simulate_backward(spp=2, max_depth=1, progress=fail)


def test_thermal_emission_of_a_black_body_plane(vk_scene):
    s = vk_scene()
    s.set_num_bands(1)
    s.upload_spectral_params([1.0, 0.0])  # emissivity 1; no sun
    s.set_thermal_mode(True, [10000.0])
    s.add_material(14, 0, [0, 0, 300.0], 0, "surface.lambertian")
    s.add_instance(s.add_mesh(np.array([[-50, -50, 0], [50, -50, 0], [50, 50, 0], [-50, 50, 0]], np.float32),
                              np.array([[0, 0, 1]] * 4, np.float32), [[0, 1, 2], [0, 2, 3]], 0), 0.0, 0.0, 0.0)
    s.set_emitter(0, [0, 0, 1], 1)
    s.set_sensor(0, 3, 2, 2.0, 1.0, CAMERA)
    set_field_program_requirements(s, "thermal_surface")
    s.build()
    out = s.simulate_backward(spp=2, max_depth=3)
    np.testing.assert_allclose(out["payload"], 9.9240e-3, rtol=1e-4)
    assert out["_execution"]["executor"] == "vulkan.ray_query.optical_backward"


def test_brf_of_two_directions(vk_scene):
    out = sunlit_plane(vk_scene).simulate_brf(np.array([0, 0, 1, 0.2, 0, 1], np.float32), 1000, max_depth=2)
    assert list(out) == ["brf", "_execution"]
    assert out["brf"].shape == (2, 1)
    assert out["_execution"]["executor"] == "vulkan.ray_query.optical_brf"
    # pi brf / (E cos(sun) X Y vz) is the plane's reflectance.
    vz = np.array([1.0, 1.0 / math.hypot(0.2, 1.0)])
    np.testing.assert_allclose(math.pi * out["brf"][:, 0] / (1000.0 * math.sqrt(0.75) * 2.0 * 1.0 * vz), 0.5,
                               rtol=1e-4)


@pytest.mark.parametrize("plane_height", [0.0, 0.5])
def test_the_brf_footprint_lies_on_the_measurement_plane(vk_scene, plane_height):
    # As on the CPU: oblique views of a target below a raised plane lose the rays that miss it.
    out = small_plane_under_footprint(vk_scene(), plane_height).simulate_brf(footprint_directions(), 3 * 16 * 1024,
                                                                             max_depth=2)
    got, expected = footprint_factors(out["brf"], plane_height)
    np.testing.assert_allclose(got, expected, atol=0.003)


@pytest.mark.parametrize("directions, message", [
    (np.zeros(4, np.float32), "directions must be a flat float3 array"),
    (np.zeros((2, 3), np.float32),
     "directions must be a flat float3 array; pass an (n, 3) array flattened: directions.ravel()"),
])
def test_brf_directions_must_be_flat_triples(vk_scene, directions, message):
    with pytest.raises(ValueError) as refused:
        sunlit_plane(vk_scene).simulate_brf(directions, 1000)
    assert str(refused.value) == message


def test_brf_directions_follow_the_direction_rule_of_every_module(vk_scene):
    # A component beyond the bound every direction keeps to (the CPU module refuses the same view).
    with pytest.raises(ValueError, match="^BRF observation directions must be a finite non-zero vector"):
        sunlit_plane(vk_scene).simulate_brf(np.float32([0, 0, 2**63]), 1000)


def test_a_transport_abort_raises_for_the_image_and_for_brf(vk_scene):
    from tarn._runtime.backends.interfaces import BackendFeatureUnavailableError

    s = stacked_slabs_scene(vk_scene, 129)  # one boundary instance more than a query holds
    sensor = s.sensor_config()
    for render in (lambda: s.simulate_backward(spp=1, max_depth=2),
                   lambda: s.simulate_brf(np.array([0, 0, 1], np.float32), 1000, max_depth=2)):
        with pytest.raises(BackendFeatureUnavailableError) as info:
            render()
        assert str(info.value) == "native transport aborted; boundary query capacity (128 instances) exceeded"
        assert (info.value.backend, info.value.native_error_flags) == ("vulkan", 1)
    after = s.sensor_config()
    assert list(after) == list(sensor) and all(np.array_equal(after[k], sensor[k]) for k in sensor)


IMAGE = lambda s: s.simulate_backward(spp=1, max_depth=1)
BRF = lambda s: s.simulate_brf(np.float32([0, 0, 1]), 1000, max_depth=1)


@pytest.mark.parametrize("missing, render, error, message", [
    ("sensor", IMAGE, ValueError, "Vulkan: sensor image dimensions must be positive; call set_sensor"),
    ("build", IMAGE, RuntimeError, "Vulkan: build the scene before simulating an image"),
    # Neither a tile nor an orthographic extent: no area to take the BRF over.
    ("sensor", BRF, RuntimeError, r"Vulkan BRF scene extent is unknown; give the scene a tile \(set_repetitive\) or "
                                  r"the sensor an orthographic extent \(set_sensor's ortho_w and ortho_h\)$"),
])
def test_a_render_of_an_unfinished_scene_is_refused_naming_the_call(vk_scene, missing, render, error, message):
    with pytest.raises(error, match=message):
        render(sunlit_plane(vk_scene, **{missing: False}))
