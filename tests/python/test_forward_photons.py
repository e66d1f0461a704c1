import math

import numpy as np
import pytest

from forward_domain_scenes import (BLACK_CASES, CASES, LAYERS, black_plane, black_prob_sun, check_black,
                                   check_downwelling, check_grid, plane)
from host_compiler import set_field_program_requirements

GROUND = [[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0]]


def ground_scene(te, reflectance=None, sun=(0.0, 0.0, 1.0)):
    """A periodic 10 x 10 m tile of ground under a sun of irradiance 1; black ground when
    `reflectance` is None (a material that is no registered surface absorbs everything)."""
    s = te.EmbreeSceneManager()
    s.set_num_bands(1)
    s.upload_spectral_params([0.0 if reflectance is None else reflectance, 1.0])
    if reflectance is None:
        s.add_material(0, 0)
    else:
        s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_instance(s.add_mesh(GROUND, np.zeros((0, 3)), [[0, 1, 2], [0, 2, 3]], 0))
    s.set_emitter(0, np.array(sun, np.float32), 1)
    s.set_repetitive(4, 10.0, 10.0)
    s.set_sensor(0, 8, 8, 10.0, 10.0, np.eye(4, dtype=np.float32).ravel())
    set_field_program_requirements(s)
    s.build()
    return s


def test_black_ground_absorbs_everything(te, capfd):
    out = te.simulate_forward_cpu(ground_scene(te), nx=2, ny=2, layer_heights=[-1.0, 1.0], num_photons=20000,
                                  brf_directions=[0, 0, 1], num_brf_dirs=1, per_leaf=True)
    assert capfd.readouterr().out.startswith("Forward fPAR (CPU): 20000 photons, grid 2x2x1, 1 bands, ")
    assert out["grid"].shape == (1, 2, 2, 1)
    assert out["grid"].sum() == pytest.approx(100.0, rel=1e-5)
    assert out["albedo"][0] == 0.0 and out["brf"][0, 0] == 0.0
    assert out["_execution"]["workflow"] == "optical_brf"
    # Without a terrain instance the ground's two triangles take all of it, each about half.
    assert out["leaf"].shape == (2, 1) and (out["leaf"] > 0.0).all()
    assert out["leaf"].sum() == pytest.approx(out["grid"].sum(), rel=1e-6)


def test_lambertian_ground_conserves_energy_and_matches_the_backward_brf(te):
    rho, n = 0.3, 200000
    dirs = np.array([0, 0, 1, 0.5, 0, 0.866], np.float32)
    scene = ground_scene(te, reflectance=rho)
    out = te.simulate_forward_cpu(scene, layer_heights=[-1.0, 1.0], num_photons=n, brf_directions=dirs,
                                  num_brf_dirs=2, max_depth=8)
    # Each photon either stays (absorbed, 1 - rho) or leaves (rho): binomial error per photon.
    se = 100.0 * math.sqrt(rho * (1 - rho) / n)
    assert out["grid"].sum() == pytest.approx(100 * (1 - rho), abs=4 * se)
    assert out["albedo"][0] == pytest.approx(100 * rho, abs=4 * se)
    assert out["grid"].sum() + out["albedo"][0] == pytest.approx(100.0, rel=1e-5)
    for j, u in enumerate(dirs.reshape(-1, 3)):
        factor = math.pi * out["brf"][j, 0] / (1.0 * 1.0 * 100.0 * u[2])
        assert factor == pytest.approx(rho, rel=1e-4)  # every photon hits the ground once, deterministically
    backward = te.simulate_brf_cpu(scene, dirs, num_photons=32 * 1024, max_depth=2)["brf"]
    np.testing.assert_allclose(out["brf"], backward, rtol=1e-3)


@pytest.mark.parametrize("case", list(CASES))
def test_the_grid_holds_the_light_entering_the_area_the_scene_takes(te, case):
    n = 20000
    scene = plane(te.EmbreeSceneManager, case)
    check_grid(te.simulate_forward_cpu(scene, 2, 2, LAYERS, n)["grid"], case, n)
    check_downwelling(te.simulate_flux_cpu(scene, 2, 2, n, 1)["downwelling"], case, n)


@pytest.mark.parametrize("case", list(BLACK_CASES))
def test_a_black_plane_absorbs_the_light_entering_at_every_angle(te, case):
    n = 20000
    scene, p = black_plane(te.EmbreeSceneManager, case), black_prob_sun(case)
    check_black(case, n, te.simulate_forward_cpu(scene, 2, 2, LAYERS, n, prob_sun=p)["grid"],
                te.simulate_flux_cpu(scene, 2, 2, n, 1, prob_sun=p)["downwelling"])


def test_fewer_bands_are_the_scenes_first(te):
    """Bands beyond the first of a two-band scene (irradiance 1 and 3 over black ground): the default one band, or
    both; more than the scene has are refused."""
    s = te.EmbreeSceneManager()
    s.set_num_bands(2)
    s.upload_spectral_params([0.0, 0.0, 1.0, 3.0])
    s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_instance(s.add_mesh(GROUND, np.zeros((0, 3)), [[0, 1, 2], [0, 2, 3]], 0))
    s.set_emitter(0, np.float32([0, 0, 1]), 2)
    s.set_repetitive(4, 10.0, 10.0)
    set_field_program_requirements(s)
    s.build()
    assert te.simulate_forward_cpu(s, layer_heights=[-1.0, 1.0], num_photons=100)["grid"].sum() == \
        pytest.approx(100.0, rel=1e-5)
    for bands in (1, 2):
        out = te.simulate_flux_cpu(s, 1, 1, 100, bands)["downwelling"]
        np.testing.assert_allclose(out[0, 0], [100.0, 300.0][:bands], rtol=1e-5)
    with pytest.raises(ValueError,
                       match=r"^num_bands must not exceed the scene's band count \(num_bands 3, scene bands 2\)$"):
        te.simulate_flux_cpu(s, 1, 1, 100, 3)


def test_forward_arguments_and_batches(te):
    scene = ground_scene(te)
    calls = []
    te.simulate_forward_cpu(scene, layer_heights=[-1.0, 1.0], num_photons=1_000_001,
                            progress=lambda d, t, e: calls.append((d, t)))
    assert calls == [(1_000_000, 1_000_001), (1_000_001, 1_000_001)]
    for kwargs, exc, message in (
        (dict(layer_heights=[0.0]), RuntimeError, "layer_heights must have at least 2 entries"),
        (dict(layer_heights=[0.0, 1.0], nx=0), ValueError, "forward grid size and band count must be at least 1"),
        (dict(layer_heights=[0.0, 1.0], brf_directions=[0, 0, 1], num_brf_dirs=2), ValueError,
         "brf_directions must hold num_brf_dirs (x, y, z) triples: num_brf_dirs is 2 but brf_directions holds 3 values"),
        # Asked-for BRF directions that are missing are refused instead of silently dropped.
        (dict(layer_heights=[0.0, 1.0], num_brf_dirs=1), ValueError,
         "brf_directions must hold num_brf_dirs (x, y, z) triples: num_brf_dirs is 1 but brf_directions holds 0 values"),
        (dict(layer_heights=np.zeros((2, 2))), ValueError, None),
        # Directions one per row: the refusal says how to pass them.
        (dict(layer_heights=[0.0, 1.0], brf_directions=np.float32([[0, 0, 1], [0, 0.5, 1]]), num_brf_dirs=2),
         ValueError, "array has incorrect number of dimensions: 2; expected 1; pass an (n, 3) array flattened: "
                     "brf_directions.ravel()"),
        (dict(layer_heights=[0.0, 1.0], num_bands=2), ValueError,
         "num_bands must not exceed the scene's band count (num_bands 2, scene bands 1)"),
    ):
        with pytest.raises(exc) as info:
            te.simulate_forward_cpu(scene, num_photons=10, **kwargs)
        if message:
            assert str(info.value) == message
    out = te.simulate_forward_cpu(scene, layer_heights=[-1.0, 1.0], num_photons=10, terrain_instance_id=0,
                                  per_leaf=True)
    assert list(out) == ["grid", "leaf", "terrain", "_execution"] and out["grid"].sum() == 0.0
    assert out["leaf"].sum() == 0.0 and out["terrain"][0] > 0.0
    assert out["_execution"]["workflow"] == "optical_forward"
    # Forward and flux runs share their set-up: both time their photons.
    assert out["_execution"]["pipeline_create_jit_seconds"] == 0.0 and out["_execution"]["dispatch_seconds"] >= 0.0


def box(lo, hi):
    v = [[hi[0] if k & 1 else lo[0], hi[1] if k & 2 else lo[1], hi[2] if k & 4 else lo[2]] for k in range(8)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    return np.array(v, np.float32), np.array([t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))], np.int32)


def black_slab(te, zenith_deg, orientation=1, plane=2.0):
    """A 1 m slab of spherical black leaves (LAI 2, G = 0.5) over black ground in a periodic 10 m tile, its
    boundary's normals pointing out and declared with `orientation`, under the measurement plane at `plane`."""
    s = te.EmbreeSceneManager()
    s.set_num_bands(1)
    s.upload_spectral_params([0.0, 1.0])
    ground_m = s.add_material(0, 0)
    leaf_m = s.add_material(0, 0)
    s.set_optical_turbid_media([2.0], [0], [orientation], [0.0], [-1, 0])
    s.add_instance(s.add_mesh(GROUND, np.zeros((0, 3)), [[0, 1, 2], [0, 2, 3]], ground_m))
    bv, bt = box((-1, -1, 0.5), (11, 11, 1.5))
    s.add_instance(s.add_mesh(bv, np.zeros((0, 3)), bt, leaf_m))
    th = math.radians(zenith_deg)
    s.set_emitter(0, [math.sin(th), 0, math.cos(th)], 1)
    s.set_repetitive(50, 10.0, 10.0)
    s.set_measurement_plane(plane)  # periodic photons start just above it
    s.set_sensor(0, 8, 8, 10.0, 10.0, np.eye(4, dtype=np.float32).ravel())
    set_field_program_requirements(s, turbid=True)
    s.build()
    return s


@pytest.mark.parametrize("zenith_deg, expected", [(0.0, math.exp(-1.0)), (60.0, math.exp(-2.0))])
def test_turbid_slab_transmits_beer_lambert(te, zenith_deg, expected):
    # The direct beam reaches the ground with probability exp(-G LAI / cos(zenith)).
    n = 40000
    out = te.simulate_forward_cpu(black_slab(te, zenith_deg), nx=2, ny=2, layer_heights=[0.0, 0.5, 2.0],
                                  num_photons=n, terrain_instance_id=0)
    incident = out["incident"][0]
    share = out["terrain"][0] / incident
    assert share == pytest.approx(expected, abs=4 * math.sqrt(expected * (1 - expected) / n))
    np.testing.assert_allclose(out["grid_direct"] + out["grid_diffuse"], out["grid"], rtol=1e-6)
    budget = out["grid"].sum() + out["terrain"][0] + out["escaped"][0]
    assert budget == pytest.approx(incident, rel=1e-5)


def test_a_wrong_orientation_sign_is_taken_and_absorbs_a_wrong_share(te):
    # The slab's boundary declared as facing into the medium: nothing refuses it, its crossings are read the wrong
    # way round, and under a sun at 30 degrees the photons, which start just above the plane 1 m over the slab, meet
    # leaves from there to the slab and from the slab to the ground instead of inside it: the leaves absorb
    # 1 - exp(-G LAI (1 m + 0.5 m) / cos(zenith)) = 0.82 of the light entering instead of 1 - exp(-G LAI / cos(zenith))
    # = 0.68.
    n = 40000
    shares = {}
    for orientation in (1, -1):
        out = te.simulate_forward_cpu(black_slab(te, 30.0, orientation, plane=2.5), nx=1, ny=1,
                                      layer_heights=[0.0, 2.0], num_photons=n, terrain_instance_id=0)
        shares[orientation] = out["grid"].sum() / out["incident"][0]
    right = 1 - math.exp(-1.0 / math.cos(math.radians(30.0)))
    wrong = 1 - math.exp(-1.5 / math.cos(math.radians(30.0)))
    spread = 4 * math.sqrt(right * (1 - right) / n)
    assert shares[1] == pytest.approx(right, abs=spread)
    assert shares[-1] == pytest.approx(wrong, abs=spread)
