"""simulate_flux and simulate_forward_radiation on Vulkan beside the CPU module's
simulate_flux_cpu and simulate_forward_cpu on the same scenes, and their Python
surface: keys and shapes, argument refusals and the transport abort."""

import math

import numpy as np
import pytest

from forward_domain_scenes import (BLACK_CASES, CASES, E, LAYERS, black_plane, black_prob_sun, check_black,
                                   check_downwelling, check_grid, expected_cells, plane as lambertian_plane)
from host_compiler import set_field_program_requirements
from photon_scenes import AREA, TILE, UP4, textured_canopy, turbid_canopy, turbid_crown, turbid_scene
from scene_fixtures import add_quad
from tarn._runtime.backends.interfaces import BackendFeatureUnavailableError

def scene(make, reflectance, *, sun=(0.0, 0.0, 1.0), sky=None, bands=1, profile="constant"):
    """Per band: irradiance 1 at offset 0, the ground's reflectance, the leaves' 0.4,
    then a uniform sky of radiance `sky`; a 10 m sensor extent over a bounded scene."""
    s = make()
    s.set_num_bands(bands)
    table = [1.0] * bands + [reflectance] * bands + [0.4] * bands + ([sky] * bands if sky is not None else [])
    s.upload_spectral_params(table)
    s.set_emitter(0, np.array(sun, np.float32), 0)
    if sky is not None:
        s.set_sky(3 * bands)
    s.set_sensor(0, 8, 8, TILE, TILE, np.eye(4, dtype=np.float32).ravel())
    set_field_program_requirements(s, "optical_flux", profile)
    return s


def ground(make, reflectance=0.0, leaves=(), bands=1, **kwargs):
    """Lambertian ground over [0, 10]^2 (instance 0) and Lambertian leaf squares
    (x0, y0, size, height) above it."""
    s = scene(make, reflectance, bands=bands, **kwargs)
    soil = s.add_material(14, bands, [], 0, "surface.lambertian")
    leaf = s.add_material(14, 2 * bands, [], 0, "surface.lambertian")
    add_quad(s, [[0, 0, 0], [TILE, 0, 0], [TILE, TILE, 0], [0, TILE, 0]], soil, UP4)
    for x0, y0, size, z in leaves:
        add_quad(s, [[x0, y0, z], [x0 + size, y0, z], [x0 + size, y0 + size, z], [x0, y0 + size, z]], leaf, UP4)
    s.build()
    return s


def both(te, vk_scene, build):
    return build(te.EmbreeSceneManager), build(vk_scene)


def sigma_of_sum(total, photon_power):
    """Monte Carlo spread of a sum of equal photon contributions."""
    return math.sqrt(max(total, photon_power) * photon_power)


def test_black_ground_under_a_vertical_sun_receives_e_times_area(te, vk_scene):
    cpu, gpu = both(te, vk_scene, lambda make: ground(make))
    n = 4000
    out = gpu.simulate_flux(4, 4, n, 1, decompose=True)
    assert list(out) == ["downwelling", "upwelling", "downwelling_direct", "downwelling_diffuse", "grid", "leaf",
                         "terrain", "escaped", "incident", "grid_direct", "grid_diffuse", "_execution"]
    assert out["downwelling"].shape == (4, 4, 1) and out["downwelling"].dtype == np.float32
    assert out["downwelling"].sum() == pytest.approx(AREA, rel=1e-5)
    assert out["leaf"].shape == (2, 1)
    ref = te.simulate_flux_cpu(cpu, 4, 4, n, 1)
    sigma = np.sqrt(ref["downwelling"] * AREA / n)
    np.testing.assert_array_less(np.abs(out["downwelling"] - ref["downwelling"]), 4 * sigma + 1e-6)
    # All of it absorbed by the terrain (instance 0): nothing escapes.
    assert out["terrain"][0] == pytest.approx(AREA, rel=1e-5)
    assert out["incident"][0] == pytest.approx(AREA, rel=1e-6)
    assert out["escaped"][0] == pytest.approx(0.0, abs=1e-3)
    np.testing.assert_array_equal(out["downwelling_direct"], out["downwelling"])
    assert not out["downwelling_diffuse"].any()
    assert out["_execution"]["executor"] == "vulkan.ray_query.optical_flux"


def test_lambertian_ground_sends_up_rho_times_what_comes_down(vk_scene):
    s = ground(vk_scene, 0.3, bands=2)
    out = s.simulate_flux(2, 2, 2000, 2)
    assert set(out) >= {"downwelling", "upwelling", "_execution"}
    np.testing.assert_allclose(out["upwelling"], 0.3 * out["downwelling"], rtol=1e-5)
    assert out["leaf"].shape == (2, 2)  # one row of bands per primitive
    assert out["downwelling"].sum() == pytest.approx(2 * AREA, rel=1e-5)


# Without a tally of its own the budget counts only the sources photons start
# from: the sun alone at prob_sun 1, the sky alone at 0; what escaped is the rest.
@pytest.mark.parametrize("prob_sun, incident", [(1.0, AREA * 0.8), (0.0, AREA * math.pi * 0.1)])
def test_the_budget_counts_the_sources_photons_start_from(vk_scene, prob_sun, incident):
    s = ground(vk_scene, 0.0, sun=(0.6, 0.0, 0.8), sky=0.1)
    flux = s.simulate_flux(2, 2, 4000, 1, prob_sun=prob_sun)
    forward = s.simulate_forward_radiation(2, 2, np.float32([-1, 1]), 4000, 1, prob_sun=prob_sun)
    for out in (flux, forward):
        assert out["incident"][0] == pytest.approx(incident, rel=1e-6)
    assert flux["escaped"][0] == pytest.approx(max(0.0, incident - flux["terrain"][0]), abs=1e-5 * incident)


def test_sun_and_sky_split_into_direct_and_diffuse(te, vk_scene):
    n = 6000
    build = lambda make: ground(make, 0.2, sun=(0.6, 0.0, 0.8), sky=0.1)
    cpu, gpu = both(te, vk_scene, build)
    out = gpu.simulate_flux(2, 2, n, 1, prob_sun=0.6, decompose=True)
    np.testing.assert_allclose(out["downwelling_direct"] + out["downwelling_diffuse"], out["downwelling"],
                               rtol=1e-5)
    ref = te.simulate_flux_cpu(cpu, 2, 2, n, 1, prob_sun=0.6, decompose=True)
    for key in ("downwelling", "downwelling_direct", "downwelling_diffuse", "upwelling"):
        total, expected = out[key].sum(), ref[key].sum()
        # Photon power: at most the larger source's share over its probability.
        power = AREA * max(0.8 / 0.6, math.pi * 0.1 / 0.4) / n
        assert abs(total - expected) < 4 * sigma_of_sum(expected, power), key
    # Without a sky table the host finishes the budget.
    incident = np.float32(AREA * (np.float32(3.1415927) * np.float32(0.1) + np.float32(0.8)))
    assert out["incident"][0] == incident
    absorbed = np.float32(out["terrain"][0] + out["grid"].sum(dtype=np.float64))
    assert out["escaped"][0] == pytest.approx(max(0.0, incident - absorbed), rel=1e-6)


def test_forward_layers_agree_with_the_processor(te, vk_scene):
    n = 6000
    leaves = [(1, 1, 3, 1.5), (5, 2, 4, 2.5), (2, 6, 3, 0.5)]
    build = lambda make: ground(make, 0.4, leaves=leaves, sun=(0.2, 0.1, 0.95))
    cpu, gpu = both(te, vk_scene, build)
    heights = np.array([0.0, 1.0, 2.0, 3.0], np.float32)
    out = gpu.simulate_forward_radiation(2, 2, heights, n, 1, per_leaf=True, terrain_instance_id=0)
    assert list(out) == ["grid", "leaf", "terrain", "escaped", "incident", "grid_direct", "grid_diffuse",
                         "_execution"]
    assert out["grid"].shape == (3, 2, 2, 1)
    assert out["leaf"].shape == (8, 1)
    ref = te.simulate_forward_cpu(cpu, 2, 2, heights, n, 1, per_leaf=True, terrain_instance_id=0)
    power = AREA / n
    for layer in range(3):
        got, expected = out["grid"][layer].sum(), ref["grid"][layer].sum()
        assert expected > 0
        assert abs(got - expected) < 4 * sigma_of_sum(expected, power), layer
    assert abs(out["terrain"][0] - ref["terrain"][0]) < 4 * sigma_of_sum(ref["terrain"][0], power)
    assert out["_execution"]["executor"] == "vulkan.ray_query.optical_forward"


def test_a_leaning_shading_normal_keeps_the_side_of_its_face_as_on_the_processor(te, vk_scene):
    # Leaves whose vertex normals lean 60 degrees from their faces, each another way: a photon meeting a face at a
    # grazing angle may come from behind the shading normal, which still takes the side of the face the photon came
    # from, as the processor's hit does. Without roulette both modules follow the same photons, cell by cell.
    def leaning(make):
        s = scene(make, 0.3, sun=(0.5, 0.2, 0.84), sky=0.1)
        soil = s.add_material(14, 1, [], 0, "surface.lambertian")
        leaf = s.add_material(14, 2, [], 0, "surface.lambertian")
        add_quad(s, [[0, 0, 0], [TILE, 0, 0], [TILE, TILE, 0], [0, TILE, 0]], soil, UP4)
        for k, (x0, y0, size, z) in enumerate([(1, 1, 3, 1.5), (5, 2, 4, 2.5), (2, 6, 3, 0.5)]):
            phi = 2.0 * math.pi * k / 3.0
            lean = np.float32([[math.sin(1.05) * math.cos(phi), math.sin(1.05) * math.sin(phi), math.cos(1.05)]] * 4)
            add_quad(s, [[x0, y0, z], [x0 + size, y0, z], [x0 + size, y0 + size, z], [x0, y0 + size, z]], leaf, lean)
        s.build()
        return s

    cpu, gpu = both(te, vk_scene, leaning)
    arguments = dict(prob_sun=0.6, max_depth=8, rr_depth=8)
    out, ref = gpu.simulate_flux(4, 4, 4000, 1, **arguments), te.simulate_flux_cpu(cpu, 4, 4, 4000, 1, **arguments)
    for key in ("downwelling", "upwelling"):
        np.testing.assert_allclose(out[key], ref[key], rtol=1e-5, atol=1e-5 * ref[key].max(), err_msg=key)


@pytest.mark.parametrize("case", list(CASES))
def test_the_grid_holds_the_light_entering_the_area_the_scene_takes(vk_scene, case):
    n = 20000
    s = lambertian_plane(vk_scene, case)
    forward, flux = s.simulate_forward_radiation(2, 2, LAYERS, n, 1), s.simulate_flux(2, 2, n, 1)
    check_grid(forward["grid"], case, n)
    check_downwelling(flux["downwelling"], case, n)
    # Without a tally of its own the pass's incident is what the photons bring in: E S here.
    area, _ = expected_cells(case)
    assert forward["incident"][0] == flux["incident"][0] == pytest.approx(E * area, rel=1e-6)


@pytest.mark.parametrize("case", list(BLACK_CASES))
def test_a_black_plane_absorbs_the_light_entering_at_every_angle(vk_scene, case):
    n = 20000
    s, p = black_plane(vk_scene, case), black_prob_sun(case)
    forward = s.simulate_forward_radiation(2, 2, LAYERS, n, 1, prob_sun=p)
    flux = s.simulate_flux(2, 2, n, 1, prob_sun=p)
    check_black(case, n, forward["grid"], flux["downwelling"], forward["incident"])
    # The budget the host finishes: the same light came in, and what the plane did not absorb left.
    assert flux["incident"][0] == forward["incident"][0]
    assert forward["escaped"][0] == pytest.approx(forward["incident"][0] - forward["grid"].sum(), abs=1e-3)


def test_repeat_runs_are_bit_identical(vk_scene):
    s = ground(vk_scene, 0.5, leaves=[(2, 2, 4, 1.0)], sun=(0.4, 0.0, 0.8), sky=0.2, bands=2)
    one = s.simulate_flux(3, 3, 3000, 2, decompose=True)
    two = s.simulate_flux(3, 3, 3000, 2, decompose=True)
    for key in one:
        if key != "_execution":
            np.testing.assert_array_equal(one[key], two[key])


SAMPLED = dict(value_types=0b10, representations=0b1, mappings=0b1, filters=0b1, wraps=0b1, quantities=0b10)


@pytest.mark.parametrize("profile, kwargs", [("constant", {}), ("sampled", SAMPLED)])
def test_a_photon_carries_each_band_as_if_alone(vk_scene, profile, kwargs):
    """Nine bands: the first eight share a photon path, the ninth has one of its own. The ninth band's sun,
    sky and optics are the first's, so its tallies are the first band's to the bit, whatever the other
    bands' weights and roulettes did on the shared path (roulette from the first bounce on)."""
    b = 9
    soil = [0.2, 0.05, 0.9, 0.5, 0.3, 0.7, 0.1, 0.6, 0.2]
    leaf = [0.45, 0.9, 0.05, 0.3, 0.8, 0.6, 0.15, 0.95, 0.45]
    sky = [0.1, 0.3, 0.0, 0.2, 0.05, 0.4, 0.1, 0.25, 0.1]
    s = vk_scene()
    s.set_num_bands(b)
    s.upload_spectral_params([1.0] * b + soil + leaf + sky)
    s.set_emitter(0, np.array([0.3, 0.1, 0.95], np.float32), 0)
    s.set_sky(3 * b)
    s.set_sensor(0, 8, 8, TILE, TILE, np.eye(4, dtype=np.float32).ravel())
    set_field_program_requirements(s, "optical_flux", profile, **kwargs)
    ground_material = s.add_material(14, b, [], 0, "surface.lambertian")
    leaf_material = s.add_material(14, 2 * b, [], 0, "surface.lambertian")
    corners = np.array([[0, 0, 0], [TILE, 0, 0], [TILE, TILE, 0], [0, TILE, 0]], np.float32)
    if profile == "sampled":  # the ground's reflectance a texture, 0.1 on x < 5 and 0.6 beyond, in every band
        s.bind_material_texture(ground_material, 1, s.add_texture2d(2, 1, 1, [0.1, 0.6], [550.0], 0, 0, 0, -1.0))
    uv = np.array([[0, 0], [1, 0], [1, 1], [0, 1]], np.float32)
    s.add_instance(s.add_mesh(corners, UP4, [[0, 1, 2], [0, 2, 3]], ground_material, uv), 0, 0, 0)
    for x0, y0, size, z in [(1, 1, 3, 1.5), (5, 2, 4, 2.5), (2, 6, 3, 0.5)]:
        add_quad(s, [[x0, y0, z], [x0 + size, y0, z], [x0 + size, y0 + size, z], [x0, y0 + size, z]],
                 leaf_material, UP4)
    s.build()
    heights = np.array([0.0, 1.0, 2.0, 3.0], np.float32)
    runs = [s.simulate_flux(3, 3, 4000, b, prob_sun=0.7, rr_depth=1, decompose=True),
            s.simulate_forward_radiation(2, 2, heights, 4000, b, per_leaf=True, prob_sun=0.7, rr_depth=1,
                                         terrain_instance_id=0)]
    for out in runs:
        for key, value in out.items():
            if key != "_execution" and value.shape[-1] == b:
                np.testing.assert_array_equal(value[..., 8], value[..., 0], err_msg=key)
        assert out["escaped"][0] > 0 and out["escaped"][1] != out["escaped"][0]


def test_arguments_and_refusals(vk_scene):
    s = ground(vk_scene, 0.5)
    with pytest.raises(ValueError, match=r"^layer_heights must be 1D \(layer_heights shape \(4, 1\)\)$"):
        s.simulate_forward_radiation(1, 1, np.zeros((4, 1), np.float32), 0, 1)
    with pytest.raises(ValueError, match=r"^Vulkan radiation-field layer heights must be strictly increasing "
                                         r"\(layer_heights\[1\] 1, layer_heights\[2\] 1\)$"):
        s.simulate_forward_radiation(1, 1, [0.0, 1.0, 1.0], 10, 1)
    with pytest.raises(ValueError, match=r"^Vulkan radiation-field grid is invalid: .*\(nx 1, ny 1, layer heights 1\)$"):
        s.simulate_forward_radiation(1, 1, [0.0], 10, 1)  # a single height
    with pytest.raises(ValueError, match=r"^Vulkan flux photon count must be positive \(num_photons 0\)$"):
        s.simulate_flux(1, 1, 0, 1)
    with pytest.raises(OverflowError, match="^irradiance-map grid element count exceeds signed device index range$"):
        s.simulate_flux(65536, 32768, 1, 1)
    without = s.simulate_flux(1, 1, 10, 1)
    assert "downwelling_direct" not in without and "downwelling_diffuse" not in without
    reports = []
    s.simulate_forward_radiation(1, 1, [0.0, 5.0], 10, 1, progress=lambda *a: reports.append(a))
    assert [r[:2] for r in reports] == [(10, 10)]


def test_turbid_canopy_closes_its_budget_as_the_processor_does(te, vk_scene):
    n = 4000
    cpu, gpu = both(te, vk_scene, turbid_canopy)
    kwargs = dict(prob_sun=0.7, max_depth=64, rr_depth=64)
    out = gpu.simulate_flux(2, 2, n, 1, **kwargs)
    ref = te.simulate_flux_cpu(cpu, 2, 2, n, 1, **kwargs)
    grid, terrain, escaped, incident = out["grid"].sum(), out["terrain"][0], out["escaped"][0], out["incident"][0]
    assert grid > 0.0 and terrain > 0.0 and escaped > 0.0
    assert grid + terrain + escaped == pytest.approx(incident, rel=2e-5)
    np.testing.assert_allclose(out["grid_direct"] + out["grid_diffuse"], out["grid"], rtol=1e-5)
    # Ground and boundary triangles absorb nothing: all vegetation absorption is the medium's row.
    assert out["leaf"].shape == (15, 1)
    assert not out["leaf"][:14].any() and out["leaf"][14, 0] == pytest.approx(grid, rel=1e-5)
    # Photon power: at most the larger source's share over its probability.
    power = AREA * max(0.9486833 / 0.7, math.pi * 0.1 / 0.3) / n
    for key in ("grid", "terrain", "escaped", "incident", "downwelling", "upwelling"):
        got, expected = out[key].sum(), ref[key].sum()
        assert abs(got - expected) < 4 * math.sqrt(2) * sigma_of_sum(expected, power), key
    assert out["_execution"]["field_program_profile"] == "reconstructed"
    again = gpu.simulate_flux(2, 2, n, 1, **kwargs)
    for key in ("grid", "leaf", "terrain", "escaped", "downwelling", "upwelling"):
        np.testing.assert_array_equal(again[key], out[key])
    # Forward layers through the same photons.
    heights = np.array([0.0, 0.75, 1.5, 3.0], np.float32)
    fwd = gpu.simulate_forward_radiation(2, 2, heights, n, 1, per_leaf=True, terrain_instance_id=0, prob_sun=0.7)
    fref = te.simulate_forward_cpu(cpu, 2, 2, heights, n, 1, per_leaf=True, terrain_instance_id=0, prob_sun=0.7)
    for layer in range(3):
        got, expected = fwd["grid"][layer].sum(), fref["grid"][layer].sum()
        assert abs(got - expected) < 4 * math.sqrt(2) * sigma_of_sum(expected, power), layer


# A crown lifted to 2 m, turned or mirrored in x: the mirror winds its outward box inward in the world,
# so its medium has orientation -1 and fills the same crown.
TURN = [0.8, -0.6, 0, 5, 0.6, 0.8, 0, 5, 0, 0, 1, 2]
MIRROR = [-0.8, -0.6, 0, 5, -0.6, 0.8, 0, 5, 0, 0, 1, 2]


@pytest.mark.parametrize("place, orientation", [(TURN, 1), (MIRROR, -1)], ids=["turned", "mirrored"])
def test_a_placed_crown_bounds_its_medium_as_the_processor_does(te, vk_scene, place, orientation):
    n = 4000
    cpu, gpu = both(te, vk_scene, lambda make: turbid_crown(make, place, orientation))
    out = gpu.simulate_flux(2, 2, n, 1, prob_sun=0.7)
    ref = te.simulate_flux_cpu(cpu, 2, 2, n, 1, prob_sun=0.7)
    # The crown absorbs a share of the light as on the processor, not none nor the whole sky's.
    assert 0.05 * AREA < ref["grid"].sum() < 0.5 * AREA
    power = AREA * max(0.9486833 / 0.7, math.pi * 0.1 / 0.3) / n
    for key in ("grid", "terrain", "escaped", "downwelling", "upwelling"):
        got, expected = out[key].sum(), ref[key].sum()
        assert abs(got - expected) < 4 * math.sqrt(2) * sigma_of_sum(expected, power), key
    heights = np.array([0.0, 1.5, 3.0], np.float32)
    fwd = gpu.simulate_forward_radiation(2, 2, heights, n, 1, per_leaf=True, terrain_instance_id=0, prob_sun=0.7)
    fref = te.simulate_forward_cpu(cpu, 2, 2, heights, n, 1, per_leaf=True, terrain_instance_id=0, prob_sun=0.7)
    for layer in range(2):
        got, expected = fwd["grid"][layer].sum(), fref["grid"][layer].sum()
        assert abs(got - expected) < 4 * math.sqrt(2) * sigma_of_sum(expected, power), layer


# Nine nested media, more than the eight a path can hold: around every start point, or all below the
# start (measurement plane 1) so that photons cross into the ninth.
NINE_AROUND = [((-1 - k, -1 - k, 0.5 - 0.01 * k), (11 + k, 11 + k, 1.5 + k)) for k in range(9)]
NINE_BELOW = [((-1 - k, -1 - k, 0.5 - 0.04 * k), (11 + k, 11 + k, 0.6 + 0.04 * k)) for k in range(9)]


@pytest.mark.parametrize("boxes", [NINE_AROUND, NINE_BELOW], ids=["around_start", "crossed_into"])
def test_a_ninth_nested_medium_aborts_the_turbid_photons_on_both_modules(te, vk_scene, boxes):
    cpu, gpu = both(te, vk_scene, lambda make: turbid_scene(make, boxes))
    heights = np.array([0.0, 1.0], np.float32)
    calls = [lambda: gpu.simulate_flux(1, 1, 100, 1), lambda: te.simulate_flux_cpu(cpu, 1, 1, 100, 1),
             lambda: gpu.simulate_forward_radiation(1, 1, heights, 100, 1),
             lambda: te.simulate_forward_cpu(cpu, 1, 1, heights, 100, 1)]
    for call in calls:
        with pytest.raises(BackendFeatureUnavailableError) as info:
            call()
        assert str(info.value).endswith("native transport aborted; active region capacity (8 regions) exceeded")
        assert info.value.native_error_flags == 2


@pytest.mark.parametrize("tile", [(0.0, 0.0), (6.0, 0.0)], ids=["both_zero", "one_zero"])
def test_a_zero_tile_size_bounds_the_scene_as_the_processor_does(te, vk_scene, tile):
    # A repetition count with a tile size 0: no tile, the scene is bounded and the map spans the sensor.
    n = 4000

    def bounded_canopy(make):
        s = turbid_canopy(make)
        s.set_repetitive(100, *tile)
        return s

    cpu, gpu = both(te, vk_scene, bounded_canopy)
    out = gpu.simulate_flux(2, 2, n, 1, prob_sun=0.7)
    ref = te.simulate_flux_cpu(cpu, 2, 2, n, 1, prob_sun=0.7)
    # The bounded source lights the 12 m canopy box, top and sides, not the 10 m tile.
    assert ref["incident"][0] > 1.3 * AREA
    power = 12.0 * 12.0 * max(1.5 / 0.7, math.pi * 0.1 * 3.0 / 0.3) / n
    for key in ("grid", "terrain", "escaped", "incident", "downwelling", "upwelling"):
        got, expected = out[key].sum(), ref[key].sum()
        assert abs(got - expected) < 4 * math.sqrt(2) * sigma_of_sum(expected, power), key


def test_textured_ground_under_leaves_agrees_with_the_processor(te, vk_scene):
    n = 6000
    cpu, gpu = both(te, vk_scene, textured_canopy)
    out = gpu.simulate_flux(2, 1, n, 1, prob_sun=0.7)
    ref = te.simulate_flux_cpu(cpu, 2, 1, n, 1, prob_sun=0.7)
    assert out["_execution"]["field_program_profile"] == "reconstructed"
    power = AREA * max(0.95 / 0.7, math.pi * 0.1 / 0.3) / n
    # Each half of the map sends up its own texel's share: the texture is read where the photon lands.
    for key in ("downwelling", "upwelling"):
        for cell in range(2):
            got, expected = out[key][0, cell, 0], ref[key][0, cell, 0]
            assert abs(got - expected) < 4 * math.sqrt(2) * sigma_of_sum(expected, power), (key, cell)
    assert out["upwelling"][0, 1, 0] > 2 * out["upwelling"][0, 0, 0]
    heights = np.array([0.0, 1.0, 2.0, 3.0], np.float32)
    fwd = gpu.simulate_forward_radiation(2, 1, heights, n, 1, per_leaf=True, terrain_instance_id=0, prob_sun=0.7)
    fref = te.simulate_forward_cpu(cpu, 2, 1, heights, n, 1, per_leaf=True, terrain_instance_id=0, prob_sun=0.7)
    for layer in range(3):
        got, expected = fwd["grid"][layer].sum(), fref["grid"][layer].sum()
        assert expected > 0
        assert abs(got - expected) < 4 * math.sqrt(2) * sigma_of_sum(expected, power), layer
    got, expected = fwd["terrain"][0], fref["terrain"][0]
    assert abs(got - expected) < 4 * math.sqrt(2) * sigma_of_sum(expected, power)


def test_transport_abort_raises_the_host_error(vk_scene, shader_directory, probe_shader, tv, vk_context):
    shader_directory.put(probe_shader("flux_probe_constant.spv"), "forward_flux_constant.spv")
    s = ground(lambda: tv.VulkanSceneManager(vk_context, shader_directory.trace), 0.5)
    with pytest.raises(BackendFeatureUnavailableError) as info:
        s.simulate_flux(1, 1, 10, 1, rr_depth=99)
    assert str(info.value).endswith("native transport aborted; active region capacity (8 regions) exceeded")
    assert info.value.native_error_flags == 2
    with pytest.raises(BackendFeatureUnavailableError):
        s.simulate_forward_radiation(1, 1, [0.0, 5.0], 10, 1, rr_depth=99)
