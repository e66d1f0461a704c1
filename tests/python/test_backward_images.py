import math

import numpy as np
import pytest

from backward_scenes import (NADIR_CAMERA, footprint_directions, footprint_factors, leaf_slab_scene, plane_scene,
                             scattering_canopy_scene, small_plane_under_footprint, stacked_slabs_scene)
from host_compiler import set_field_program_requirements
from scene_fixtures import add_quad, looking_down


def test_lambertian_plane_under_the_sun_matches_the_closed_form(te):
    out = te.simulate_cpu(plane_scene(te), spp=4, max_depth=4, outputs=["radiance", "standard_error"])
    assert list(out) == ["payload", "standard_error", "_execution"]
    assert out["payload"].shape == (8, 8, 1) and out["payload"].dtype == np.float32
    np.testing.assert_allclose(out["payload"], 0.5 * 1000 * math.cos(math.radians(30)) / math.pi, rtol=1e-6)
    assert out["standard_error"].max() < 1e-3
    ex = out["_execution"]
    assert (ex["workflow"], ex["executor"], ex["native"]) == ("optical_backward", "embree.cpu.optical_backward", True)
    assert ex["field_program_key"] == "embree:optical_surface:mesh:constant:2500:v1"


# Only the sun's direction counts, not the length of the vector given for it:
# (1, 0, 1) is the 45 degree sun.
@pytest.mark.parametrize("turn_the_sun", [
    lambda s: s.set_emitter(0, [1, 0, 1], 1),
    lambda s: s.update_emitter_direction(np.float32([0.25, 0, 0.25])),
], ids=["set_emitter", "update_emitter_direction"])
def test_a_sun_direction_of_any_length_is_its_unit_vector(te, turn_the_sun):
    scene = plane_scene(te, size=4)
    turn_the_sun(scene)
    out = te.simulate_cpu(scene, spp=4, max_depth=4)
    np.testing.assert_allclose(out["payload"], 0.5 * 1000 * math.cos(math.radians(45)) / math.pi, rtol=1e-6)


def test_row_zero_is_the_minimum_y_edge(te):
    # A bright patch in the +x, +y corner of a dark plane, under a camera looking down without rotation and a
    # vertical sun: it fills the last row's right half (imshow without origin="lower" shows +y at the bottom).
    s = te.EmbreeSceneManager()
    s.set_num_bands(1)
    s.upload_spectral_params([0.1, 0.9, 1.0])
    dark, bright = (s.add_material(14, offset, [], 0, "surface.lambertian") for offset in (0, 1))
    add_quad(s, [[0, 0, 0], [4, 0, 0], [4, 4, 0], [0, 4, 0]], dark)
    add_quad(s, [[2, 3, 0.1], [4, 3, 0.1], [4, 4, 0.1], [2, 4, 0.1]], bright)
    s.set_emitter(0, [0.0, 0.0, 1.0], 2)
    s.set_sensor(0, 4, 4, 4.0, 4.0, looking_down(2.0, 2.0))
    set_field_program_requirements(s)
    s.build()
    expected = np.full((4, 4), 0.1 / math.pi, np.float32)
    expected[3, 2:] = 0.9 / math.pi
    np.testing.assert_allclose(te.simulate_cpu(s, spp=4, max_depth=1)["payload"][..., 0], expected, rtol=1e-5)


def test_a_scene_without_a_sensor_gives_an_empty_image(te):
    # Products asked for are empty images too.
    out = te.simulate_cpu(plane_scene(te, size=None), spp=2, max_depth=1, outputs=("radiance", "standard_error"))
    assert out["payload"].shape == out["standard_error"].shape == (0, 0, 1)


def test_lambertian_plane_under_a_uniform_sky(te):
    # Sky L = 10 alone: the plane reflects rho L. Cosine sampling makes every sample
    # rho L exactly, so the standard error is zero up to rounding.
    scene = plane_scene(te, sun_irradiance=0.0, sky=10.0, size=16)
    out = te.simulate_cpu(scene, spp=64, max_depth=2, outputs=("radiance", "standard_error"))
    mean = out["payload"].mean()
    se = math.sqrt(np.sum(out["standard_error"].astype(np.float64) ** 2)) / out["payload"].size
    assert abs(mean - 5.0) <= 4 * se + 5.0 * 1e-6


def test_thermal_emission_of_a_black_body_plane(te):
    s = te.EmbreeSceneManager()
    s.set_num_bands(1)
    s.upload_spectral_params([1.0, 0.0])  # emissivity 1; no sun
    s.set_thermal_mode(True, [10000.0])
    s.add_material(14, 0, [0, 0, 300.0], 0, "surface.lambertian")
    s.add_instance(s.add_mesh([[-50, -50, 0], [50, -50, 0], [50, 50, 0], [-50, 50, 0]], np.zeros((0, 3)),
                              [[0, 1, 2], [0, 2, 3]], 0))
    s.set_emitter(0, [0, 0, 1], 1)
    s.set_sensor(0, 4, 4, 10.0, 10.0, NADIR_CAMERA)
    set_field_program_requirements(s, "thermal_surface")
    s.build()
    out = te.simulate_cpu(s, spp=2, max_depth=3)
    np.testing.assert_allclose(out["payload"], 9.9240e-3, rtol=1e-4)


def test_products_and_outputs(te):
    scene = plane_scene(te, sky=10.0, size=4)
    out = te.simulate_cpu(scene, spp=2, max_depth=3, outputs=["radiance", "event_aov", "scattering_order"],
                          max_output_order=0)
    assert list(out["event_aov"]) == ["surface", "medium", "environment", "emission"]
    assert out["scattering_order"].shape == (2, 4, 4, 1)
    total = sum(out["event_aov"][k].astype(np.float64) for k in out["event_aov"])
    np.testing.assert_allclose(total, out["payload"], rtol=1e-5)
    np.testing.assert_allclose(out["scattering_order"].sum(axis=0), out["payload"], rtol=1e-5)
    assert list(te.simulate_cpu(scene, spp=1, outputs=["radiance", "radiance"])) == ["payload", "_execution"]
    for kwargs, message in (
        (dict(outputs="radiance"), 'unknown optical output name: r (outputs is a list of names: pass ["radiance"], '
                                   'not "radiance")'),
        (dict(outputs=["scattering_order"], max_output_order=-1), "max_output_order must be non-negative"),
        (dict(spp=0), "spp must be positive"),
    ):
        with pytest.raises(ValueError) as info:
            te.simulate_cpu(scene, **kwargs)
        assert str(info.value) == message
    te.simulate_cpu(scene, spp=1, outputs=["event_aov"], max_output_order=-1)


def test_progress_calls_and_depth_override(te, capfd, monkeypatch):
    scene = plane_scene(te, size=4)
    calls = []
    te.simulate_cpu(scene, spp=4, progress=lambda d, t, e: calls.append((d, t, e)))
    assert [c[:2] for c in calls] == [(1, 4), (2, 4), (3, 4), (4, 4)]
    assert all(a[2] <= b[2] for a, b in zip(calls, calls[1:]))
    # Only a whole decimal integer in range counts: no prefix of a text is taken.
    for value, printed in (("7", "[CPU bwd] TARN_MAX_DEPTH=7\n"), (" 7 ", "[CPU bwd] TARN_MAX_DEPTH=7\n"), ("0", ""),
                           ("-3", ""), ("abc", ""), ("1e3", ""), ("7abc", ""), (str(2**32 + 1), "")):
        monkeypatch.setenv("TARN_MAX_DEPTH", value)
        capfd.readouterr()
        te.simulate_cpu(scene, spp=1)
        assert capfd.readouterr().out == printed
    with pytest.raises(ZeroDivisionError):
        te.simulate_cpu(scene, spp=3, progress=lambda d, t, e: 1 / 0)


def test_scenes_without_field_program_requirements_are_refused(te):
    scene = te.EmbreeSceneManager()
    scene.set_sensor(0, 2, 2, 1.0, 1.0, NADIR_CAMERA)
    scene.build()
    with pytest.raises(RuntimeError) as info:
        te.simulate_cpu(scene)
    assert str(info.value) == ("Field program requirement mismatch: native scene has no compiler Field "
                               "requirements. No fallback was performed.")


@pytest.mark.parametrize("make, turbid, detail", [
    (leaf_slab_scene, False, "(expected=0x1, observed=0x3): the scene holds optical turbid media, declare "
                             "domains=0x3 (host_compiler.set_field_program_requirements(scene, turbid=True))"),
    (plane_scene, True, "(expected=0x3, observed=0x1): the scene holds no optical turbid media, declare "
                        "domains=0x1 (host_compiler.set_field_program_requirements(scene, turbid=False))"),
], ids=["media undeclared", "media declared but absent"])
def test_event_domain_refusal_names_what_to_declare(te, make, turbid, detail):
    scene = make(te, size=2)
    set_field_program_requirements(scene, turbid=turbid)
    with pytest.raises(RuntimeError) as info:
        te.simulate_cpu(scene, spp=1)
    assert str(info.value) == (f"Field program requirement mismatch: compiler and native event domains differ {detail}"
                               ". No fallback was performed.")
    set_field_program_requirements(scene, turbid=not turbid)
    te.simulate_cpu(scene, spp=1)


def test_clear_for_reuse_drops_the_requirements_with_the_materials(te):
    scene = plane_scene(te, size=2)
    before = te.simulate_cpu(scene, spp=1)["payload"]
    scene.clear_for_reuse()
    scene.set_num_bands(1)
    scene.upload_spectral_params([0.5, 1000.0, 0.0])
    scene.add_material(14, 0, [], 0, "surface.lambertian")
    scene.set_emitter(0, [math.sin(math.radians(30)), 0, math.cos(math.radians(30))], 1)
    scene.build_reuse_geometry()
    with pytest.raises(RuntimeError) as info:
        te.simulate_cpu(scene, spp=1)
    assert str(info.value) == ("Field program requirement mismatch: native scene has no compiler Field "
                               "requirements. No fallback was performed.")
    set_field_program_requirements(scene)
    np.testing.assert_allclose(te.simulate_cpu(scene, spp=1)["payload"], before, rtol=1e-6)  # the sensor stayed


def image_mean_and_error(out):
    """Mean over the image and its standard error (pixels are independent)."""
    radiance = out["payload"].astype(np.float64)
    se = math.sqrt(np.sum(out["standard_error"].astype(np.float64) ** 2)) / radiance.size
    return radiance.mean(), se


@pytest.mark.parametrize("sun_zenith_deg, leaf_length, sun_optical_depth", [
    (0.0, 0.0, 1.0),
    (60.0, 0.0, 2.0),  # across the periodic tile walls
    (0.0, 0.05, 0.0),  # hotspot: the sun path goes through the gaps the view path found
])
def test_black_leaf_slab_attenuates_the_sun_and_view_paths(te, sun_zenith_deg, leaf_length, sun_optical_depth):
    # Sunlit ground seen through the slab: rho E cos(s) / pi, attenuated by exp(-G LAI / cos) along the
    # sun path (uncorrelated leaves) and along the nadir view path.
    scene = leaf_slab_scene(te, sun_zenith_deg, leaf_length)
    out = te.simulate_cpu(scene, spp=16, max_depth=4, outputs=["radiance", "standard_error", "event_aov"])
    mu = math.cos(math.radians(sun_zenith_deg))
    expected = 0.5 * 1000.0 * mu / math.pi * math.exp(-sun_optical_depth) * math.exp(-0.5 * 2.0)
    mean, se = image_mean_and_error(out)
    assert se < 0.03 * expected
    assert abs(mean - expected) < 4 * se
    # Black leaves reflect nothing: all light is the ground's.
    np.testing.assert_array_equal(out["event_aov"]["surface"], out["payload"])
    assert out["_execution"]["field_program_key"] == "embree:optical_surface:turbid:constant:2500:v1"


def test_canopy_albedo_agrees_with_the_flux_photons(te):
    # Multiple scattering by leaves and ground: the upwelling irradiance the backward paths see from above
    # the canopy equals the share of forward photons that escape (two independent tracers).
    sun = (0.5, 0.0, math.sqrt(0.75))
    out = te.simulate_cpu(scattering_canopy_scene(te, sun), spp=64, max_depth=32,
                          outputs=["radiance", "standard_error"])
    backward, se = image_mean_and_error(out)
    n = 200000
    # Escaping photons wrap until their repetitions are used up: fewer keep the reference fast.
    flux = te.simulate_flux_cpu(scattering_canopy_scene(te, sun, "optical_flux", repetitions=50), nx=1, ny=1,
                                num_photons=n, num_bands=1, max_depth=32)
    albedo = flux["escaped"][0] / flux["incident"][0]
    assert 0.2 < albedo < 0.35
    assert abs(backward / sun[2] - albedo) < 4 * math.hypot(se / sun[2], math.sqrt(albedo * (1 - albedo) / n))


def test_boundary_query_overflow_aborts_the_render(te):
    from tarn._runtime.backends.interfaces import BackendFeatureUnavailableError

    te.simulate_cpu(stacked_slabs_scene(te.EmbreeSceneManager, 128), spp=1)  # 128 instances along the ray still fit
    with pytest.raises(BackendFeatureUnavailableError) as info:
        te.simulate_cpu(stacked_slabs_scene(te.EmbreeSceneManager, 129), spp=1)
    assert str(info.value) == "native transport aborted; boundary query capacity (128 instances) exceeded"
    assert info.value.native_error_flags == 1
    assert info.value.backend == "embree"


@pytest.mark.parametrize("direction", [(0, 0, 1), (0.5, 0, 0.866), (-0.3, 0.4, 0.866), (0, -0.8, 0.6)])
def test_brf_of_a_lambertian_plane_is_its_reflectance(te, direction):
    scene = plane_scene(te, reflectance=0.3)
    scene.set_repetitive(0, 10.0, 10.0)
    out = te.simulate_brf_cpu(scene, np.array(direction, np.float32), num_photons=16 * 1024, max_depth=2)
    u = np.array(direction) / np.linalg.norm(direction)
    factor = math.pi * out["brf"][0, 0] / (1000 * math.cos(math.radians(30)) * 100 * u[2])
    assert factor == pytest.approx(0.3, rel=1e-4)
    assert out["_execution"]["workflow"] == "optical_brf"
    np.testing.assert_array_equal(scene.sensor_config()["camera_to_world"], NADIR_CAMERA)


@pytest.mark.parametrize("plane_height", [0.0, 0.5])
def test_the_brf_footprint_lies_on_the_measurement_plane(te, plane_height):
    # Oblique views of a target below a raised plane lose the rays that miss it; with the plane at the target, none.
    scene = small_plane_under_footprint(te.EmbreeSceneManager(), plane_height)
    out = te.simulate_brf_cpu(scene, footprint_directions(), num_photons=3 * 16 * 1024, max_depth=2)
    got, expected = footprint_factors(out["brf"], plane_height)
    np.testing.assert_allclose(got, expected, atol=0.003)


def test_brf_refusals_restore_the_sensor(te):
    scene = plane_scene(te)
    before = scene.sensor_config()
    for args, message in (
        ((np.zeros(4, np.float32), 1000), "directions must be a nonempty flat float3 array"),
        # Directions one per row: the refusal says how to pass them.
        ((np.zeros((2, 3), np.float32), 1000),
         "directions must be a nonempty flat float3 array; pass an (n, 3) array flattened: directions.ravel()"),
        ((np.zeros((3, 2), np.float32), 1000), "directions must be a nonempty flat float3 array"),
        ((np.array([0, 0, 1], np.float32), 0), "BRF photon count and maximum depth must be positive"),
        ((np.array([0, 0, 1, 1, 0, 0.0005], np.float32), 1000), "BRF observation directions must point upward"),
        ((np.array([0, 0, 0], np.float32), 1000), "BRF observation directions must be nonzero"),
    ):
        with pytest.raises(ValueError) as info:
            te.simulate_brf_cpu(scene, *args)
        assert str(info.value) == message
        after = scene.sensor_config()
        assert after["width"] == before["width"]
        np.testing.assert_array_equal(after["camera_to_world"], before["camera_to_world"])
    # Neither a tile nor an orthographic sensor: no footprint, and the refusal names the calls that give one.
    with pytest.raises(ValueError) as info:
        te.simulate_brf_cpu(plane_scene(te, size=None), np.float32([0, 0, 1]), 1000)
    assert str(info.value) == ("simulate_brf_cpu needs a footprint: the repetition sizes, else the sensor's "
                               "orthographic extent, must be positive; give the scene a tile (set_repetitive) or the "
                               "sensor an orthographic extent (set_sensor's ortho_w and ortho_h)")
    # Every direction is checked before the first view renders.
    views = []
    with pytest.raises(ValueError, match="must point upward"):
        te.simulate_brf_cpu(scene, np.array([0, 0, 1, 0, 0, 1, 1, 0, 0], np.float32), 1000,
                            progress=lambda *a: views.append(a))
    assert views == []
