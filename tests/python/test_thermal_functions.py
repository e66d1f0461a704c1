"""Energy-balance radiation (single band and multiband) and turbid leaf radiative transfer."""

import math

import numpy as np
import pytest

from child_process import run_child
from host_compiler import MODEL_RPV, MODEL_WATER, set_field_program_requirements
from thermal_argument_cases import check_outcomes, child_code

SIGMA = 5.6703744e-8
NO_REQUIREMENTS = ("Field program requirement mismatch: native scene has no compiler Field requirements. "
                   "No fallback was performed.")
QUAD = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]
QUAD_TRIANGLES = [[0, 1, 2], [0, 2, 3]]


def assert_close(actual, expected, **tolerance):
    """assert_allclose with the expected value broadcast to the actual shape."""
    np.testing.assert_allclose(actual, np.broadcast_to(expected, np.shape(actual)), **tolerance)


def box(lo, hi):
    v = [[hi[0] if k & 1 else lo[0], hi[1] if k & 2 else lo[1], hi[2] if k & 4 else lo[2]] for k in range(8)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    return np.array(v, np.float32), np.array([t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))], np.int32)


def add_quad(s, material, size=1.0, z=0.0):
    """A horizontal square [0, size]^2 at height z, facing +z; returns its instance."""
    v = np.array(QUAD, np.float32) * [size, size, 1] + [0, 0, z]
    return s.add_instance(s.add_mesh(v, np.zeros((0, 3)), QUAD_TRIANGLES, material))


def add_box(s, material, lo, hi):
    v, t = box(lo, hi)
    return s.add_instance(s.add_mesh(v, np.zeros((0, 3)), t, material))


def built(s, **requirements):
    set_field_program_requirements(s, **requirements)
    s.build()
    return s


def quad_scene(te, bands=1, params=None, material=(0, 0)):
    s = te.EmbreeSceneManager()
    s.set_num_bands(bands)
    s.upload_spectral_params([0.5] * bands if params is None else list(params))
    add_quad(s, s.add_material(*material))
    return s


def sun(zenith_deg):
    t = math.radians(zenith_deg)
    return dict(sun_dir_x=math.sin(t), sun_dir_y=0.0, sun_dir_z=math.cos(t))


# --- single band --------------------------------------------------------------------------------


def test_single_band_longwave_sky_walls_and_primitive_temperatures(te):
    top, bottom = te.run_energy_balance_cpu(built(quad_scene(te)), n_samples=16, band_type=1, sky_lw_radiance=100.0)
    assert_close(top, math.pi * 100.0, rtol=1e-6)
    assert_close(bottom, math.pi * 100.0, rtol=1e-6)

    # A face inside a closed box whose material holds 300 K (third scalar parameter).
    s = te.EmbreeSceneManager()
    s.upload_spectral_params([0.5])
    face, wall = s.add_material(0, 0), s.add_material(0, 0, [0.0, 0.0, 300.0])
    s.add_instance(s.add_mesh(np.array(QUAD, np.float32) * 0.5 + [0.2, 0.2, 0.5], np.zeros((0, 3)),
                              QUAD_TRIANGLES, face))
    add_box(s, wall, (-1, -1, 0), (2, 2, 1))
    built(s)
    top, bottom = te.run_energy_balance_cpu(s, n_samples=16, band_type=1, sky_lw_radiance=1e4)
    assert 0.97 * SIGMA * 300.0**4 == pytest.approx(445.52, abs=0.005)
    assert_close(top[:2], 0.97 * SIGMA * 300.0**4, rtol=1e-5)
    assert_close(bottom[:2], 0.97 * SIGMA * 300.0**4, rtol=1e-5)
    # Per-primitive temperatures and emissivities replace the material's and the default.
    n = len(top)
    s.set_primitive_temperatures(np.full(n, 320.0, np.float32))
    top, _ = te.run_energy_balance_cpu(s, n_samples=16, band_type=1)
    assert_close(top[:2], 0.97 * SIGMA * 320.0**4, rtol=1e-5)
    s.set_primitive_emissivities(np.full(n, 0.5, np.float32))
    top, _ = te.run_energy_balance_cpu(s, n_samples=16, band_type=1)
    assert_close(top[:2], 0.5 * SIGMA * 320.0**4, rtol=1e-5)


def test_single_band_runs_without_field_program_requirements(te):
    s = quad_scene(te)
    s.build()
    top, _ = te.run_energy_balance_cpu(s, n_samples=4, band_type=1, sky_lw_radiance=100.0)
    assert_close(top, math.pi * 100.0, rtol=1e-6)


@pytest.mark.parametrize("band_type, direct", [(0, True), (2, False)])
def test_single_band_shortwave_open_face(te, band_type, direct):
    s = built(quad_scene(te))
    e, sky = 800.0, 40.0
    top, bottom = te.run_energy_balance_cpu(s, n_samples=16, band_type=band_type, sun_irradiance=[e],
                                            sky_diffuse_radiance=[sky], two_sided=False, **sun(30.0))
    expected = math.pi * sky + (e * math.cos(math.radians(30.0)) if direct else 0.0)
    assert_close(top, expected, rtol=1e-5)
    assert bottom.shape == (0,) and top.dtype == np.float32
    # Every default: no sun, no sky.
    top, bottom = te.run_energy_balance_cpu(s)
    assert top.tolist() == [0.0, 0.0] and bottom.tolist() == [0.0, 0.0]


# --- multiband ----------------------------------------------------------------------------------

RHO, SKY, E = np.array([0.2, 0.5]), np.array([40.0, 20.0]), np.array([900.0, 600.0])


def multiband(te, s, **kwargs):
    args = dict(n_samples=16, sun_irradiance=E, sky_diffuse_radiance=SKY, **sun(30.0))
    args.update(kwargs)
    return te.run_energy_balance_multiband_cpu(s, 2, **args)


def test_multiband_open_face_and_full_shadow(te):
    cos = math.cos(math.radians(30.0))
    out = multiband(te, built(quad_scene(te, bands=2)), sw_albedos=np.repeat(RHO, 2))
    top, bottom, direct_top, direct_bottom, sunlit, *partitioned, valid = out["payload"]
    absorbed = (1 - RHO)[:, None]
    assert_close(top, absorbed * (math.pi * SKY + E * cos)[:, None], rtol=1e-5)
    assert_close(direct_top, absorbed * (E * cos)[:, None], rtol=1e-5)
    assert_close(bottom, absorbed * (math.pi * SKY)[:, None], rtol=1e-5)  # isotropic sky below too
    assert direct_bottom.tolist() == [[0.0, 0.0], [0.0, 0.0]]
    assert_close(sunlit, 1.0, rtol=1e-6)
    assert [p.shape for p in partitioned] == [(0, 0)] * 4
    assert valid.dtype == np.uint8 and valid.tolist() == [0, 0]
    e = out["_execution"]
    assert (e["workflow"], e["executor"], e["native"]) == (
        "radiation_field_process", "embree.cpu.radiation_field_process", True)
    assert e["pipeline_create_jit_seconds"] == 0.0 and e["dispatch_seconds"] >= 0.0

    one_sided = multiband(te, built(quad_scene(te, bands=2)), two_sided=False)["payload"]
    assert one_sided[1].shape == (0, 0) and one_sided[3].shape == (0, 0)
    assert_close(one_sided[0][:, 0], math.pi * SKY + E * cos, rtol=1e-5)  # no optics: absorbs all

    # A wide black roof: the face keeps its unshadowed direct term but is never sunlit.
    s = quad_scene(te, bands=2)
    roof = s.add_material(0, 0)
    v = np.array(QUAD, np.float32) * [2000, 2000, 1] + [-1000, -1000, 1]
    s.add_instance(s.add_mesh(v, np.zeros((0, 3)), QUAD_TRIANGLES, roof))
    albedos = np.array([[r, r, 0.0, 0.0] for r in RHO], np.float32)
    top, _, direct_top, _, sunlit, *_ = multiband(te, built(s), sw_albedos=albedos)["payload"]
    assert sunlit[:2].tolist() == [0.0, 0.0]
    assert_close(direct_top[:, :2], absorbed * (E * cos)[:, None], rtol=1e-5)
    assert_close(top[:, :2], 0.0, atol=1e-3)


@pytest.mark.parametrize(
    "surface, params, models, albedo",
    [("surface.rpv", [0.3, 0.8, -0.1, 0.3], MODEL_RPV, 0.3),
     ("surface.water", [0.05, 0.01, 0.01, 0.0, 1.33], MODEL_WATER, 0.05)],
)
def test_multiband_rpv_and_water_absorb_by_their_albedo(te, surface, params, models, albedo):
    s = built(quad_scene(te, params=params, material=(14, 0, [], 0, surface)), models=models)
    out = te.run_energy_balance_multiband_cpu(s, 1, n_samples=8, sun_irradiance=[E[0]], sky_diffuse_radiance=[SKY[0]],
                                              sw_albedos=np.full(2, 0.9), **sun(30.0))
    top = out["payload"][0]
    assert_close(top, (1 - albedo) * (math.pi * SKY[0] + E[0] * math.cos(math.radians(30.0))),
                               rtol=1e-5)


def test_multiband_absorption_partition_is_filled_when_requested(te):
    s = te.EmbreeSceneManager()
    s.set_num_bands(1)
    s.set_thermal_mode(False, [550.0])
    s.upload_spectral_params([0.2])
    m = s.add_material(14, 0, [], 0, "surface.lambertian")
    tex = s.add_texture2d(width=2, height=2, channels=1, values=np.full(4, 0.25, np.float32), wavelengths=[550.0],
                          mapping=0, filter=0, wrap=0, outside_spectral_value=0.0)
    s.bind_material_texture(m, 6, tex)  # the absorption partition
    s.add_instance(s.add_mesh(QUAD, np.zeros((0, 3)), QUAD_TRIANGLES, m, np.array(QUAD, np.float32)[:, :2]))
    built(s, profile="sampled", value_types=2, representations=1, mappings=1, filters=1, wraps=1, quantities=0x40)
    out = te.run_energy_balance_multiband_cpu(s, 1, n_samples=4, sun_irradiance=[100.0], sky_diffuse_radiance=[10.0])
    top, bottom, direct_top, direct_bottom, _, p_top, p_bottom, p_direct_top, p_direct_bottom, valid = out["payload"]
    assert_close(top, 0.8 * (10 * math.pi + 100), rtol=1e-5)
    for whole, part in ((top, p_top), (bottom, p_bottom), (direct_top, p_direct_top),
                        (direct_bottom, p_direct_bottom)):
        assert_close(part, 0.25 * whole, rtol=1e-6)
    assert valid.tolist() == [1, 1]


def test_energy_balance_arguments_are_checked_before_any_work(te):
    s = built(quad_scene(te, bands=2))  # two primitives
    for kwargs, message in (
        (dict(sun_irradiance=[1.0]), "sun_irradiance buffer length mismatch"),
        (dict(sky_diffuse_radiance=[1.0, 2.0, 3.0]), "sky_diffuse_radiance buffer length mismatch"),
        (dict(sw_albedos=np.zeros(2)), "sw_albedos buffer length mismatch"),
        (dict(sw_reflectance=np.zeros(4), sw_back_reflectance=np.zeros(4), sw_transmittance=np.zeros(5)),
         "sw_transmittance buffer length mismatch"),
        (dict(sun_irradiance=[1.0, 0.0], sun_dir_z=0.0), "sun direction must be a finite non-zero vector"),
    ):
        with pytest.raises(ValueError) as info:
            te.run_energy_balance_multiband_cpu(s, 2, **kwargs)
        assert str(info.value) == message
    with pytest.raises(ValueError, match="^sun direction must be a finite non-zero vector$"):
        te.run_energy_balance_cpu(s, sun_irradiance=[1.0], sun_dir_z=float("nan"))
    # A run without the sun reads no sun direction: longwave, or shortwave without sun irradiance.
    lw = dict(band_type=1, sky_lw_radiance=5.0, sun_irradiance=[1.0])
    np.testing.assert_array_equal(te.run_energy_balance_cpu(s, sun_dir_z=0.0, **lw)[0],
                                  te.run_energy_balance_cpu(s, **lw)[0])
    te.run_energy_balance_multiband_cpu(s, 2, sun_dir_z=0.0, sky_diffuse_radiance=[1.0, 2.0])
    with pytest.raises(ValueError, match="^n_bands must be at least 0$"):
        te.run_energy_balance_multiband_cpu(s, -1)
    with pytest.raises(ValueError, match="^sw_albedos buffer length mismatch$"):
        te.run_energy_balance_cpu(s, sw_albedos=np.zeros(4))
    # An empty array is the same as None.
    a = te.run_energy_balance_cpu(s, sun_irradiance=[], sw_albedos=np.zeros(0), band_type=1, sky_lw_radiance=5.0)
    assert_close(a[0], 5.0 * math.pi, rtol=1e-6)

    unset = quad_scene(te)
    unset.build()
    with pytest.raises(RuntimeError) as info:
        te.run_energy_balance_multiband_cpu(unset, 1)
    assert str(info.value) == NO_REQUIREMENTS


ARGUMENTS_PRELUDE = """
import _trace_embree as te
new_scene = te.EmbreeSceneManager

def eb(scene, sun_irradiance=0.0, sky_diffuse_radiance=0.0, **arguments):
    return te.run_energy_balance_cpu(scene, n_samples=2, sun_irradiance=[sun_irradiance],
                                     sky_diffuse_radiance=[sky_diffuse_radiance], **arguments)

def ebm(scene, n_bands, **arguments):
    return te.run_energy_balance_multiband_cpu(scene, n_bands, n_samples=2, **arguments)

def forward(scene, layer_heights):
    return te.simulate_forward_cpu(scene, layer_heights=layer_heights, num_bands=2, num_photons=10)
"""


def test_arguments_every_module_refuses_alike():
    check_outcomes(run_child(child_code(ARGUMENTS_PRELUDE)))


SKY_TABLE_SHAPE = "sky_directional_table must have shape [n_bands, 16, 32]"


@pytest.mark.parametrize("shape", [(2, 32, 16), (2, 512), (1, 16, 32), (3, 16, 32), (2, 16, 31), (0, 16, 32)],
                         ids=["transposed", "2-D", "a band short", "a band more", "a column short", "empty"])
def test_multiband_sky_table_is_bands_by_16_by_32(te, shape):
    """A table of another shape is refused, even one of n_bands x 512 values (a transposed table would be read
    as a wrong sky); None is no table."""
    s = built(quad_scene(te, bands=2))
    with pytest.raises(RuntimeError) as info:
        te.run_energy_balance_multiband_cpu(s, 2, n_samples=2, sky_directional_table=np.ones(shape))
    assert str(info.value) == SKY_TABLE_SHAPE
    te.run_energy_balance_multiband_cpu(s, 2, n_samples=2, sky_directional_table=None)


def test_multiband_sky_table_holds_one_block_per_band(te):
    """A table uniform within each band is that band's isotropic sky: band b reads block b."""
    s = built(quad_scene(te, bands=2))
    table = np.stack([np.full((16, 32), 3.0), np.full((16, 32), 7.0)])
    tabled = te.run_energy_balance_multiband_cpu(s, 2, n_samples=4, sky_directional_table=table)["payload"][0]
    uniform = te.run_energy_balance_multiband_cpu(s, 2, n_samples=4, sky_diffuse_radiance=[3.0, 7.0])["payload"][0]
    assert tabled.shape == (2, 2) and tabled.min() > 0
    np.testing.assert_allclose(tabled, uniform, rtol=1e-6)


def test_transport_failure_in_a_worker_reaches_python(te):
    from tarn._runtime.backends.interfaces import BackendFeatureUnavailableError

    # A face inside nine nested vegetation boxes: more media than a path can hold.
    s = quad_scene(te, params=[0.3])
    leaf = s.add_material(14, 0, [], 0, "surface.lambertian")
    s.set_optical_turbid_media([0.1], [0], [1], [0.0], [-1, 0])
    for k in range(9):
        add_box(s, leaf, (-1 - k, -1 - k, -1 - k), (2 + k, 2 + k, 1 + k))
    built(s, turbid=True)
    with pytest.raises(BackendFeatureUnavailableError) as info:
        te.run_energy_balance_multiband_cpu(s, 1, n_samples=2, sky_diffuse_radiance=[1.0])
    assert str(info.value) == "native transport aborted; active region capacity (8 regions) exceeded"
    assert info.value.native_error_flags == 2

# --- turbid leaf radiative transfer -------------------------------------------------------------


def leaf_request(n_bands=1, positions=((0.0, 0.0, 0.0),), normals=None, medium=-1, key=-1, **overrides):
    positions = np.array(positions, np.float32)
    n = len(positions)
    args = dict(positions=positions, normals=np.tile([0, 0, 1], (n, 1)) if normals is None else normals,
                medium_ids=np.full(n, medium), instance_ids=np.full(n, key), active_medium_offsets=np.zeros(n + 1),
                active_medium_ids=[], active_instance_ids=[], n_bands=n_bands, rays_per_sample=8,
                sun_irradiance=[], sky_diffuse_radiance=[], medium_reflectance=[], medium_back_reflectance=[],
                medium_transmittance=[], instance_lw_radiance=[], instance_emissivity=[])
    args.update(overrides)
    return args


def test_free_leaf_under_sky_and_sun(te):
    s = te.EmbreeSceneManager()
    s.upload_spectral_params([0.5])
    add_quad(s, s.add_material(0, 0), z=0.0)
    built(s)
    out = te.run_turbid_leaf_rrt_cpu(s, **leaf_request(
        2, positions=[(1e4, 1e4, 5.0)], sun_irradiance=E, sky_diffuse_radiance=SKY))
    top, bottom, direct_top, direct_bottom, sunlit = out["payload"]
    assert_close(top[:, 0], math.pi * SKY + E, rtol=1e-5)
    assert_close(bottom[:, 0], math.pi * SKY, rtol=1e-5)
    assert_close(direct_top[:, 0], E, rtol=1e-6)
    assert direct_bottom.tolist() == [[0.0], [0.0]] and sunlit.tolist() == [1.0]
    e = out["_execution"]
    assert (e["workflow"], e["executor"]) == ("radiation_field_process", "embree.cpu.turbid_leaf_rrt")
    assert e["field_program_key"].startswith("embree:optical_surface:turbid:") and "dispatch_seconds" not in e


def test_leaf_without_a_sky_of_its_own_sees_the_scenes_sky(te):
    """An empty sky_diffuse_radiance lights the leaf with the scene's sky (set_sky), as the same radiance given."""
    s = te.EmbreeSceneManager()
    s.set_num_bands(2)
    s.upload_spectral_params([0.5, 0.5, *SKY])
    add_quad(s, s.add_material(0, 0), z=0.0)
    s.set_sky(2)
    built(s)
    request = leaf_request(2, positions=[(1e4, 1e4, 5.0)])
    own = te.run_turbid_leaf_rrt_cpu(s, **request)["payload"][0]
    assert_close(own[:, 0], math.pi * SKY, rtol=1e-5)
    given = te.run_turbid_leaf_rrt_cpu(s, **dict(request, sky_diffuse_radiance=SKY))["payload"][0]
    np.testing.assert_array_equal(own, given)


def test_leaf_walk_refuses_an_unevaluable_surface_and_emits_in_longwave(te):
    # A material without optics (a negative offset) has no closure: a shortwave walk meeting it would end in NaN.
    s = te.EmbreeSceneManager()
    s.upload_spectral_params([0.5])
    ground = np.array(QUAD, np.float32) * [2000, 2000, 1]
    s.add_instance(s.add_mesh(ground, np.zeros((0, 3)), QUAD_TRIANGLES, s.add_material(0, -1)), -1000, -1000, -1)
    built(s)
    with pytest.raises(ValueError, match=r"^material 0 has no optics in band 0 \(type 0, spectral offset -1\), "
                                         r"and the turbid leaf transport reads them$"):
        te.run_turbid_leaf_rrt_cpu(s, **leaf_request(sky_diffuse_radiance=[10.0]))
    # Longwave: the ground emits its instance's radiance and, black, reflects nothing.
    out = te.run_turbid_leaf_rrt_cpu(s, **leaf_request(sky_diffuse_radiance=[10.0], thermal_mode=True,
                                                       instance_lw_radiance=[300.0], instance_emissivity=[1.0]))
    assert out["payload"][1][0, 0] == pytest.approx(300 * math.pi, rel=1e-5)


def test_spherical_canopy_sunlit_probability_follows_the_leaf_area_above(te):
    # A 4 m slab of spherical leaves at LAD 1 (G = 0.5): from depth d the sun at zenith 40 degrees
    # is seen through LAI_above = d with probability exp(-0.5 d / cos 40).
    s = te.EmbreeSceneManager()
    s.upload_spectral_params([0.3])
    leaf = s.add_material(14, 0, [], 0, "surface.lambertian")
    s.set_optical_turbid_media([1.0], [0], [1], [0.0], [0])
    slab = add_box(s, leaf, (-100, -100, 0), (100, 100, 4))
    built(s, turbid=True)
    depths = np.array([0.25, 0.5, 1.0, 2.0, 3.0])
    positions = [(0.0, 0.0, 4.0 - d) for d in depths]
    out = te.run_turbid_leaf_rrt_cpu(s, **leaf_request(
        positions=positions, medium=0, key=slab, sun_irradiance=[1000.0], sky_diffuse_radiance=[0.0],
        rays_per_sample=1, **sun(40.0)))
    _, _, direct_top, _, sunlit = out["payload"]
    mu = math.cos(math.radians(40.0))
    # The walk steps 0.0002 m past the boundary unattenuated: relative 1e-4 / mu.
    assert_close(sunlit, np.exp(-0.5 * depths / mu), rtol=1e-3)
    assert_close(direct_top[0], 0.7 * 1000.0 * mu, rtol=1e-5)  # leaf absorptance 1 - 0.3


def test_leaf_arguments_are_checked_before_any_work(te):
    s = built(quad_scene(te))
    shape = [
        (dict(positions=np.zeros((1, 4))), "positions must have shape [n_leaf_samples, 3]"),
        (dict(normals=np.zeros((2, 3))), "normals must have the same [n_leaf_samples, 3] shape"),
        (dict(medium_ids=[0, 0]), "medium_ids must have shape [n_leaf_samples]"),
        (dict(instance_ids=[]), "instance_ids must have shape [n_leaf_samples]"),
        (dict(active_medium_offsets=[0]), "active_medium_offsets must have shape [n_leaf_samples + 1]"),
        (dict(n_bands=0), "n_bands must be positive"),
        (dict(sky_directional_table=np.zeros((1, 32, 16))), "sky_directional_table must have shape [n_bands, 16, 32]"),
    ]
    values = [
        (dict(active_medium_ids=[0], active_instance_ids=[]), "active_instance_ids buffer length mismatch"),
        (dict(active_medium_offsets=[0, 2], active_medium_ids=[0], active_instance_ids=[0]),
         "active_medium_offsets offsets must span the referenced buffer"),
        (dict(active_medium_offsets=[0, 2, 1], active_medium_ids=[0], active_instance_ids=[0],
              positions=np.zeros((2, 3)), normals=np.tile([0, 0, 1], (2, 1)), medium_ids=[0, 0], instance_ids=[0, 0]),
         "active_medium_offsets offsets are non-monotonic or out of range"),
        (dict(sun_irradiance=[1.0, 2.0]), "sun_irradiance buffer length mismatch"),
        (dict(sky_diffuse_radiance=[1.0, 2.0]), "sky_diffuse_radiance buffer length mismatch"),
        (dict(thermal_mode=True, instance_lw_radiance=[1.0, 2.0]), "instance_lw_radiance buffer length mismatch"),
        (dict(thermal_mode=True, instance_emissivity=[1.0, 2.0]), "instance_emissivity buffer length mismatch"),
        (dict(normals=np.zeros((1, 3))), "normals must be finite and non-zero"),
        (dict(sun_irradiance=[1.0], sun_dir_z=0.0), "sun direction must be a finite non-zero vector"),
        # A NaN is refused without a sun too, as by the energy balance (thermal_argument_cases).
        (dict(sun_dir_x=float("nan")), "sun direction must be a finite non-zero vector"),
    ]
    # A leaf in a medium the scene does not hold (it holds none) has no optics.
    ids = [(dict(medium_ids=[0]), "optical turbid medium id 0 is outside [0, 0)")]
    for exc, rows in ((RuntimeError, shape), (ValueError, values), (IndexError, ids)):
        for overrides, message in rows:
            with pytest.raises(exc) as info:
                te.run_turbid_leaf_rrt_cpu(s, **leaf_request(**overrides))
            assert str(info.value).strip("'\"") == message, overrides
    # Without a sun its direction is not read.
    te.run_turbid_leaf_rrt_cpu(s, **leaf_request(sun_dir_z=0.0))
    # Outside longwave mode the instance arrays are not read.
    te.run_turbid_leaf_rrt_cpu(s, **leaf_request(instance_lw_radiance=[1.0, 2.0], rays_per_sample=1))
    empty = te.run_turbid_leaf_rrt_cpu(s, **leaf_request(3, positions=np.zeros((0, 3))))["payload"]
    assert [a.shape for a in empty] == [(3, 0)] * 4 + [(0,)]
    unset = quad_scene(te)
    unset.build()
    with pytest.raises(RuntimeError) as info:
        te.run_turbid_leaf_rrt_cpu(unset, **leaf_request())
    assert str(info.value) == NO_REQUIREMENTS
