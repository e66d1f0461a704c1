import math

import numpy as np
import pytest

from backward_scenes import scattering_canopy_scene
from host_compiler import set_field_program_requirements
from tarn._runtime.backends.interfaces import BackendFeatureUnavailableError

NO_NORMALS = np.zeros((0, 3), np.float32)
SQUARE = [[0, 1, 2], [0, 2, 3]]
TILE = 10.0  # periodic tile and map extent, m
AREA = TILE * TILE


def box(lo, hi):
    v = [[hi[0] if k & 1 else lo[0], hi[1] if k & 2 else lo[1], hi[2] if k & 4 else lo[2]] for k in range(8)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    return np.array(v, np.float32), np.array([t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))], np.int32)


def scene(te, params, *, sun=(0.0, 0.0, 1.0), sky=None, periodic=True, turbid=False):
    """A scene with one band, solar irradiance 1 at spectral offset 0 and `params` from offset 1;
    a uniform sky of radiance `sky` when given. Geometry is added by the caller before build()."""
    s = te.EmbreeSceneManager()
    s.set_num_bands(1)
    s.upload_spectral_params([1.0] + list(params) + ([sky] if sky is not None else []))
    s.set_emitter(0, np.array(sun, np.float32), 0)
    if sky is not None:
        s.set_sky(1 + len(params))
    if periodic:
        s.set_repetitive(100, TILE, TILE)
    s.set_sensor(0, 8, 8, TILE, TILE, np.eye(4, dtype=np.float32).ravel())
    set_field_program_requirements(s, "optical_flux", turbid=turbid)
    return s


def add_quad(s, corners, material):
    return s.add_instance(s.add_mesh(np.array(corners, np.float32), NO_NORMALS, SQUARE, material))


def ground(te, reflectance=None, **kwargs):
    """Open ground over the whole tile: black (no registered model) or Lambertian."""
    s = scene(te, [] if reflectance is None else [reflectance], **kwargs)
    m = s.add_material(0, 0) if reflectance is None else s.add_material(14, 1, [], 0, "surface.lambertian")
    add_quad(s, [[0, 0, 0], [TILE, 0, 0], [TILE, TILE, 0], [0, TILE, 0]], m)
    s.build()
    return s


def test_black_ground_under_a_vertical_sun_receives_e_times_area(te, capfd):
    out = te.simulate_flux_cpu(ground(te), nx=2, ny=2, num_photons=20000, num_bands=1, decompose=True)
    assert capfd.readouterr().out.startswith(
        "Forward flux (CPU): 20000 photons, grid 2x2, 1 bands, max_bounces_record=0, ")
    assert list(out) == ["downwelling", "upwelling", "downwelling_direct", "downwelling_diffuse", "_execution"]
    assert out["downwelling"].shape == (2, 2, 1) and out["downwelling"].dtype == np.float32
    assert out["downwelling"].sum() == pytest.approx(AREA, rel=1e-5)
    # Each cell receives a binomial share of the photons.
    np.testing.assert_allclose(out["downwelling"], AREA / 4, rtol=4 * math.sqrt(3 / 20000))
    assert not out["upwelling"].any() and not out["downwelling_diffuse"].any()
    np.testing.assert_array_equal(out["downwelling_direct"], out["downwelling"])
    e = out["_execution"]
    assert (e["backend"], e["workflow"], e["executor"], e["native"]) == (
        "embree", "optical_flux", "embree.cpu.optical_flux", True)


def test_lambertian_ground_sends_up_rho_times_downwelling(te, monkeypatch, capfd):
    rho = 0.3
    s = ground(te, rho)
    out = te.simulate_flux_cpu(s, nx=3, ny=2, num_photons=20000, num_bands=1)
    # One hit per photon, and the cosine-sampled Lambertian weight is exactly rho: no noise.
    assert out["downwelling"].sum() == pytest.approx(AREA, rel=1e-5)
    np.testing.assert_allclose(out["upwelling"], rho * out["downwelling"], rtol=1e-5)
    # A photon that reaches max_depth right after scattering never tells where its power went.
    assert not te.simulate_flux_cpu(s, nx=3, ny=2, num_photons=1000, num_bands=1, max_depth=1)["upwelling"].any()
    monkeypatch.setenv("TARN_MAX_DEPTH", "1")
    capfd.readouterr()
    capped = te.simulate_flux_cpu(s, nx=3, ny=2, num_photons=1000, num_bands=1)
    assert capfd.readouterr().out.startswith("[CPU flux] TARN_MAX_DEPTH=1\n")
    assert not capped["upwelling"].any()


def test_sun_and_sky_over_open_ground(te):
    # Downwelling = E cos(zenith) + pi L, split into its direct and diffuse parts.
    zenith, radiance, n = math.radians(30.0), 0.2, 100000
    s = ground(te, sun=(math.sin(zenith), 0.0, math.cos(zenith)), sky=radiance)
    out = te.simulate_flux_cpu(s, nx=4, ny=4, num_photons=n, num_bands=1, prob_sun=0.5, decompose=True)
    np.testing.assert_allclose(out["downwelling_direct"] + out["downwelling_diffuse"], out["downwelling"], rtol=1e-6)
    direct, diffuse = math.cos(zenith) * AREA, math.pi * radiance * AREA
    # Only the choice between sun and sky is random: binomial with p = 1/2.
    sigma = 1 / math.sqrt(n)
    assert out["downwelling_direct"].sum() == pytest.approx(direct, rel=4 * sigma)
    assert out["downwelling_diffuse"].sum() == pytest.approx(diffuse, rel=4 * sigma)
    assert out["downwelling"].sum() == pytest.approx(direct + diffuse, rel=4 * sigma * abs(direct - diffuse) /
                                                     (direct + diffuse))


@pytest.mark.parametrize("lai", [1.0, 3.0])
def test_downwelling_counts_every_arrival_and_the_ground_absorbs_its_own_share(te, lai):
    # A periodic 1 m slab of black spherical leaves under a vertical sun: over a black ground every photon arrives
    # once, at a leaf or at the ground, so downwelling adds up to the light entering at any leaf area, while the
    # light a ground of reflectance 0.2 sends up arrives again at the leaves. The ground's irradiance is the power
    # it absorbs over (1 - rho): exp(-LAI / 2) of E for spherical leaves.
    n = 20000
    reaching = math.exp(-0.5 * lai)
    for rho in (0.0, 0.2):
        s = scattering_canopy_scene(te, (0.0, 0.0, 1.0), "optical_flux", lai=lai, leaf=(0.0, 0.0), ground=rho)
        out = te.simulate_flux_cpu(s, 2, 2, n, 1)
        assert out["incident"][0] == pytest.approx(AREA, rel=1e-5)
        if rho == 0.0:
            assert out["downwelling"].sum() == pytest.approx(AREA, rel=1e-5)
        else:
            assert out["downwelling"].sum() > 1.01 * AREA
        # Each photon reaches the ground or not.
        ground = out["terrain"][0] / ((1.0 - rho) * AREA)
        assert ground == pytest.approx(reaching, abs=4 * math.sqrt(reaching * (1 - reaching) / n))


def test_an_open_scene_maps_the_photons_landing_in_the_sensor_extent(te):
    # Black open ground of 40 m x 40 m from the origin under a vertical sun: the photons enter over all of it, each
    # carrying E * 1600 m2 / n, and the map covers the sensor's extent from the origin. A 4 m sensor holds about
    # n * 16 / 1600 of them; the sensor given the ground's extent maps them all.
    n, footprint = 40000, 1600.0
    s = scene(te, [], periodic=False)
    add_quad(s, [[0, 0, 0], [40, 0, 0], [40, 40, 0], [0, 40, 0]], s.add_material(0, 0))
    s.set_sensor(0, 8, 8, 4.0, 4.0, np.eye(4, dtype=np.float32).ravel())
    s.build()
    mapped = te.simulate_flux_cpu(s, 2, 2, n, 1)["downwelling"].sum() / (footprint / n)
    assert mapped == pytest.approx(round(mapped), abs=1e-2)
    share = 16.0 / footprint
    assert abs(mapped - n * share) <= 4 * math.sqrt(n * share * (1 - share))
    s.set_sensor(0, 8, 8, 40.0, 40.0, np.eye(4, dtype=np.float32).ravel())
    s.build()
    assert te.simulate_flux_cpu(s, 20, 20, n, 1)["downwelling"].sum() == pytest.approx(footprint, rel=1e-5)


def test_max_bounces_limits_what_is_recorded_not_the_paths(te):
    # Lambertian ground half covered by a Lambertian roof at 1 m: paths bounce between the two.
    s = scene(te, [0.5])
    m = s.add_material(14, 1, [], 0, "surface.lambertian")
    add_quad(s, [[0, 0, 0], [TILE, 0, 0], [TILE, TILE, 0], [0, TILE, 0]], m)
    add_quad(s, [[0, 0, 1], [5, 0, 1], [5, TILE, 1], [0, TILE, 1]], m)
    s.build()
    runs = {b: te.simulate_flux_cpu(s, nx=2, ny=1, num_photons=20000, num_bands=1, max_bounces=b, rr_depth=100)
            for b in (-1, 0, 1)}
    assert runs[1]["downwelling"].sum() == pytest.approx(AREA, rel=1e-5)  # the first hit of every photon
    assert runs[0]["downwelling"].sum() > 1.01 * AREA
    assert not runs[-1]["downwelling"].any()
    # Escapes are booked at the last cell whatever is recorded; the first hit has no cell before it.
    np.testing.assert_array_equal(runs[1]["upwelling"], runs[-1]["upwelling"])
    assert runs[-1]["upwelling"].sum() > 0.0
    assert runs[0]["upwelling"].sum() > runs[-1]["upwelling"].sum()


@pytest.mark.parametrize("wall_x, recorded", [(TILE, True), (TILE + 1e-4, False)])
def test_hits_on_the_far_border_lie_in_the_last_column(te, wall_x, recorded):
    # A bounded scene under an oblique sun: black ground on x in [-5, 9] and a black wall facing
    # the sun at x = wall_x; the map is the sensor's 10 x 10 m, so only the wall reaches column 9.
    sun = (-0.6, 0.0, 0.8)
    s = scene(te, [], sun=sun, periodic=False)
    m = s.add_material(0, 0)
    add_quad(s, [[-5, 0, 0], [9, 0, 0], [9, TILE, 0], [-5, TILE, 0]], m)
    add_quad(s, [[wall_x, 0, 0], [wall_x, TILE, 0], [wall_x, TILE, 1], [wall_x, 0, 1]], m)
    s.build()
    n = 40000
    out = te.simulate_flux_cpu(s, nx=10, ny=2, num_photons=n, num_bands=1)
    column = out["downwelling"][:, 9, 0].sum()
    if not recorded:
        assert column == 0.0
        return
    # The wall intercepts E |s.x| times its area; the photons that do carry 126 / n each.
    wall = 0.6 * TILE * 1.0
    p = wall / (0.8 * 15 * TILE + wall)
    assert column == pytest.approx(wall, rel=4 * math.sqrt((1 - p) / (p * n)))


def turbid_canopy(te):
    """Black terrain (instance 0) under a 1 m slab of spherical scattering leaves, LAI 2, in a periodic tile."""
    s = scene(te, [0.4, 0.4, 0.3], sun=(0.3, 0.1, 0.9486833), sky=0.1, turbid=True)
    black = s.add_material(0, 0)
    leaf = s.add_material(14, 1, [], 1, "surface.diffuse_transmitter")
    s.set_optical_turbid_media([2.0], [0], [1], [0.0], [-1, 0])
    add_quad(s, [[0, 0, 0], [TILE, 0, 0], [TILE, TILE, 0], [0, TILE, 0]], black)
    v, t = box((-1, -1, 0.5), (11, 11, 1.5))
    s.add_instance(s.add_mesh(v, NO_NORMALS, t, leaf))
    s.set_measurement_plane(2.0)
    s.build()
    return s


def test_turbid_canopy_budget(te):
    # Roulette only from depth 64: every photon ends absorbed or escaped with its weight intact.
    out = te.simulate_flux_cpu(turbid_canopy(te), nx=2, ny=2, num_photons=20000, num_bands=1, prob_sun=0.7,
                               max_depth=64, rr_depth=64)
    assert list(out) == ["downwelling", "upwelling", "grid", "leaf", "terrain", "escaped", "incident",
                         "grid_direct", "grid_diffuse", "_execution"]
    grid = out["grid"].sum()
    assert grid > 0.0 and out["terrain"][0] > 0.0 and out["escaped"][0] > 0.0
    # Closes up to the rare photon that ends without a tally (a few 1e-6 here, shrinking with
    # the photon count); photons pushed across a tile wall are wrapped back into the map.
    assert grid + out["terrain"][0] + out["escaped"][0] == pytest.approx(out["incident"][0], rel=2e-5)
    np.testing.assert_allclose(out["grid_direct"] + out["grid_diffuse"], out["grid"], rtol=1e-6)
    # 2 ground and 12 boundary triangles, then the medium: all vegetation absorption is in the medium.
    assert out["leaf"].shape == (15, 1)
    assert not out["leaf"][:14].any() and out["leaf"][14, 0] == pytest.approx(grid, rel=1e-5)
    assert out["_execution"]["field_program_key"].startswith("embree:optical_flux:turbid:")


def test_foliage_against_a_tile_wall_absorbs_only_where_it_is(te):
    # A dense sheet of foliage (x from 9.9 to 10) against the tile wall it does not cross. A photon that
    # a leaf scatters across the wall moves back into the tile, where no medium is: no map cell but the
    # sheet's own may absorb (a path that kept the sheet's medium would collide in the empty first cell).
    s = scene(te, [0.45, 0.45, 0.45], turbid=True)
    black = s.add_material(0, 0)
    leaf = s.add_material(14, 1, [], 1, "surface.diffuse_transmitter")
    s.set_optical_turbid_media([40.0], [0], [1], [0.0], [-1, 0])
    add_quad(s, [[0, 0, 0], [TILE, 0, 0], [TILE, TILE, 0], [0, TILE, 0]], black)
    v, t = box((9.9, 0, 0.5), (TILE, TILE, 2.5))
    s.add_instance(s.add_mesh(v, NO_NORMALS, t, leaf))
    s.set_measurement_plane(3.0)
    s.build()
    out = te.simulate_flux_cpu(s, nx=4, ny=1, num_photons=400_000, num_bands=1, max_depth=64, rr_depth=64)
    grid = out["grid"][0, :, 0]
    assert grid[3] > 0.0
    assert not grid[:3].any(), grid


@pytest.mark.parametrize("z_range", [lambda k: (0.5 - 0.01 * k, 1.5 + k), lambda k: (0.5 - 0.04 * k, 0.6 + 0.04 * k)],
                         ids=["around_start", "crossed_into"])
def test_transport_failure_in_a_worker_reaches_python(te, z_range):
    # Nine nested media, more than the eight a path can hold: around every start point, or all below
    # the start (measurement plane 1) so that photons cross into the ninth.
    s = scene(te, [0.4, 0.4, 0.3], turbid=True)
    s.add_material(0, 0)
    leaf = s.add_material(14, 1, [], 1, "surface.diffuse_transmitter")
    s.set_optical_turbid_media([0.1], [0], [1], [0.0], [-1, 0])
    for k in range(9):
        lo, hi = z_range(k)
        v, t = box((-1 - k, -1 - k, lo), (11 + k, 11 + k, hi))
        s.add_instance(s.add_mesh(v, NO_NORMALS, t, leaf))
    s.set_measurement_plane(1.0)
    s.build()
    with pytest.raises(BackendFeatureUnavailableError) as info:
        te.simulate_flux_cpu(s, nx=1, ny=1, num_photons=100, num_bands=1)
    assert str(info.value) == "native transport aborted; active region capacity (8 regions) exceeded"
    assert info.value.native_error_flags == 2


def test_flux_argument_errors_in_order(te):
    s = ground(te)
    for kwargs, exc, message in (
        (dict(nx=0, num_photons=0), ValueError, "irradiance-map grid dimensions and band count must be positive"),
        (dict(num_bands=0), ValueError, "irradiance-map grid dimensions and band count must be positive"),
        (dict(nx=65536, ny=32768, num_photons=0), OverflowError,
         "irradiance-map grid element count exceeds signed device index range"),
        # The largest grid that fits passes the size check and fails on the photon count.
        (dict(nx=65535, ny=32768, num_photons=0), ValueError, "Embree flux photon count must be positive"),
        # A band the scene does not have would read the next entries of the spectral table as its light: refused
        # before the grid's size, so that any count past the scene's gets the same refusal.
        (dict(num_bands=2), ValueError,
         "num_bands must not exceed the scene's band count (num_bands 2, scene bands 1)"),
        (dict(nx=2, ny=2, num_bands=2**30), ValueError,
         "num_bands must not exceed the scene's band count (num_bands 1073741824, scene bands 1)"),
    ):
        args = dict(nx=1, ny=1, num_photons=10, num_bands=1) | kwargs
        with pytest.raises(exc) as info:
            te.simulate_flux_cpu(s, **args)
        assert str(info.value) == message
    calls = []
    te.simulate_flux_cpu(s, 1, 1, 10, 1, progress=lambda d, t, e: calls.append((d, t)))
    assert calls == [(10, 10)]

    # Without a tile the map takes the sensor's orthographic extent, here none (a perspective camera).
    unbounded = ground(te, periodic=False)
    unbounded.set_sensor(1, 8, 8, 0.0, 0.0, np.eye(4, dtype=np.float32).ravel())
    with pytest.raises(ValueError) as info:
        te.simulate_flux_cpu(unbounded, 1, 1, 10, 1)
    assert str(info.value) == ("irradiance-map scene extent must be at least the minimum normalized float; give the "
                               "scene a tile (set_repetitive) or the sensor an orthographic extent (set_sensor's "
                               "ortho_w and ortho_h)")
    # The field-program contract comes before any argument.
    bare = te.EmbreeSceneManager()
    bare.upload_spectral_params([0.0])
    add_quad(bare, [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], bare.add_material(0, 0))
    bare.build()
    with pytest.raises(RuntimeError, match="native scene has no compiler Field requirements"):
        te.simulate_flux_cpu(bare, 0, 0, 0, 0)
