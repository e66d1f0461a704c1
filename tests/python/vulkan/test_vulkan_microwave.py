"""run_microwave_wavefront on Vulkan: its checks before any device work, the
three stages in order, and closed forms of soils (tables from the microwave
surface unit, nodes cos_i = i / (R - 1), linear between), vegetation
volumes, trunks and periodic tiles, as vulkan/passes/microwave/microwave_wavefront.h gives
them."""

import math

import numpy as np
import pytest

from test_microwave_unit import F, SOIL, TRUNK

R = 3  # nodes at cosines 0, 0.5 and 1
NODES = np.linspace(0.0, 1.0, R).astype(np.float32)
COSMIC_BACKGROUND = np.float32(2.725)
SQUARE = np.array([[-50, -50, 0], [50, -50, 0], [50, 50, 0], [-50, 50, 0]], np.float32)


def box(lo, hi):
    """A closed box with outward-wound triangles."""
    lo, hi = np.asarray(lo, np.float32), np.asarray(hi, np.float32)
    v = np.array([[x, y, z] for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])], np.float32)
    quads = [[0, 1, 3, 2], [4, 6, 7, 5], [0, 4, 5, 1], [2, 3, 7, 6], [0, 2, 6, 4], [1, 5, 7, 3]]
    tris = []
    for a, b, c, d in quads:
        tris += [[a, b, c], [a, c, d]]
    centre = (lo + hi) / 2
    for t in tris:
        n = np.cross(v[t[1]] - v[t[0]], v[t[2]] - v[t[0]])
        if np.dot(n, v[t].mean(0) - centre) < 0:
            t[1], t[2] = t[2], t[1]
    return v, tris


def scene_of(vk_scene, parts, material_count=None, repetition=None):
    """Meshes given as (vertices, triangles, material)."""
    s = vk_scene()
    s.set_num_bands(1)
    s.upload_spectral_params([0.5])
    for _ in range(material_count or 1 + max(m for _, _, m in parts)):
        s.add_material(14, 0, [], 0, "surface.lambertian")
    for v, tris, material in parts:
        mesh = s.add_mesh(np.asarray(v, np.float32), np.zeros((0, 3), np.float32), tris, material)
        s.add_instance(mesh, 0.0, 0.0, 0.0)
    if repetition is not None:
        s.set_repetitive(*repetition)
    s.build()
    return s


def soil_plane(vk_scene, material_count=1):
    """A 100 m soil square at z = 0 of material ``material_count - 1``."""
    return scene_of(vk_scene, [(SQUARE, [[0, 1, 2], [0, 2, 3]], material_count - 1)], material_count)


def rays_at(cosines):
    """Rays from 10 m above the origin onto the plane at the given incidence cosines."""
    c = np.asarray(cosines, np.float32)
    d = np.stack([np.sqrt(1 - c * c), np.zeros_like(c), -c, np.zeros_like(c)], 1).astype(np.float32)
    o = np.tile(np.float32([0, 0, 10, 0]), (len(c), 1))
    return o, d


def arguments(tv, active=True, origins=None, directions=None, **changes):
    tables = {m: tv._evaluate_microwave_soil(F, SOIL, NODES, active=m) for m in (False, True)}
    o, d = rays_at([1.0]) if origins is None else (origins, directions)
    args = dict(active_mode=active, max_depth=1, air_temperature=290.0, atmosphere_tau=0.0, soil_count=1,
                vegetation_count=0, trunk_count=0, response_table_size=R, origins=o, directions=d,
                material_map=np.array([0], np.int32), passive_soil_table=tables[False].ravel(),
                active_soil_table=tables[True].ravel(), smooth_soil_table=np.zeros(2 * R, np.float32),
                vegetation_parameters=np.zeros(0, np.float32), trunk_parameters=np.zeros(0, np.float32),
                trunk_response_table=np.zeros(0, np.float32), trunk_dihedral_scattering=np.zeros(0, np.float32),
                dihedral_ground_table=np.zeros(2 * R, np.float32), lut_info=np.zeros(0, np.uint32),
                mueller_lut=np.zeros(0, np.float32), cosine_cdf=np.zeros(0, np.float32),
                azimuth_cdf=np.zeros(0, np.float32))
    args.update(changes)
    return args, tables


def test_soil_node_returns_its_row_exactly(tv, vk_scene):
    s = soil_plane(vk_scene)
    o, d = rays_at([1.0, 0.5])
    args, tables = arguments(tv, origins=o, directions=d)
    active = s.run_microwave_wavefront(**args)
    assert active.dtype == np.float32 and active.shape == (2, 4)
    np.testing.assert_array_equal(active, tables[True][[2, 1]])
    passive = s.run_microwave_wavefront(**dict(args, active_mode=False))
    rows = tables[False][[2, 1]]
    np.testing.assert_allclose(passive[:, :2], rows[:, :2] + rows[:, 2:] * COSMIC_BACKGROUND, rtol=1e-6)
    np.testing.assert_array_equal(passive[:, 2:], rows[:, 2:])


def test_a_hit_reads_its_own_facets_normal_whatever_the_triangle_order(tv, vk_scene):
    # One soil mesh: a facet tilted by 45 degrees, then a flat one; the device builds them the other way
    # round. A vertical ray onto the flat facet meets it at cosine 1, the node's row exactly.
    v = [[30, -10, 0], [50, -10, 10], [30, 10, 0], [-50, -50, 0], [10, -50, 0], [-50, 50, 0]]
    s = scene_of(vk_scene, [(v, [[0, 1, 2], [3, 4, 5]], 0)])
    o = np.float32([[-30, 0, 10, 0]])
    d = np.float32([[0, 0, -1, 0]])
    args, tables = arguments(tv, origins=o, directions=d)
    np.testing.assert_array_equal(s.run_microwave_wavefront(**args), tables[True][[2]])


def test_rays_beyond_the_first_submission_get_their_own_rows(tv, vk_scene):
    # 65,636 rays take two submissions of the three stages; each ray keeps its own result.
    cosines = np.tile(np.float32([1.0, 0.5]), 2**15 + 50)
    o, d = rays_at(cosines)
    args, tables = arguments(tv, origins=o, directions=d)
    out = soil_plane(vk_scene).run_microwave_wavefront(**args)
    np.testing.assert_array_equal(out, tables[True][np.where(cosines == 1.0, 2, 1)])


def test_between_nodes_is_the_mean_of_the_two_rows(tv, vk_scene):
    s = soil_plane(vk_scene)
    o, d = rays_at([0.75])
    args, tables = arguments(tv, origins=o, directions=d)
    np.testing.assert_allclose(s.run_microwave_wavefront(**args)[0], tables[True][1:].mean(0), rtol=2e-6)


def test_atmosphere_and_sky(tv, vk_scene):
    s = soil_plane(vk_scene)
    o, d = rays_at([0.5])
    up_o, up_d = rays_at([1.0])
    up_d[:, 2] = 1.0  # looks into the sky
    args, tables = arguments(tv, origins=np.vstack([o, up_o]), directions=np.vstack([d, up_d]),
                             atmosphere_tau=0.1)
    t = math.exp(-0.1 / 0.5)
    active = s.run_microwave_wavefront(**args)
    np.testing.assert_allclose(active[0], tables[True][1] * t * t, rtol=1e-5)
    np.testing.assert_array_equal(active[1], 0.0)
    passive = s.run_microwave_wavefront(**dict(args, active_mode=False))
    sky = 2.725 * t + 290.0 * (1 - t)
    row = tables[False][1]
    np.testing.assert_allclose(passive[0, :2], (row[:2] + row[2:] * sky) * t + 290.0 * (1 - t), rtol=1e-5)
    sky_up = 2.725 * math.exp(-0.1) + 290.0 * (1 - math.exp(-0.1))
    np.testing.assert_allclose(passive[1], [sky_up, sky_up, 0, 0], rtol=1e-5)


def grown(args, key, extra):
    return dict(args, **{key: np.concatenate([args[key], np.zeros(extra, args[key].dtype)])})


def dimensions(max_depth=1, nodes=R, soils=1):
    return ("Vulkan microwave wavefront received invalid dimensions: max_depth must be positive, response_table_size "
            f"at least 2 and the counts not negative (max_depth {max_depth}, response_table_size {nodes}, soil_count "
            f"{soils}, vegetation_count 0, trunk_count 0)")


VEGETATION_SIZES = "Vulkan microwave vegetation/trunk data has invalid sizes"
CHECKS = [
    ("max_depth", lambda a: dict(a, max_depth=0), ValueError, dimensions(max_depth=0)),
    ("one node", lambda a: dict(a, response_table_size=1), ValueError, dimensions(nodes=1)),
    ("negative soils", lambda a: dict(a, soil_count=-1), ValueError, dimensions(soils=-1)),
    ("short soil table", lambda a: dict(a, passive_soil_table=a["passive_soil_table"][:-1]), ValueError,
     f"Vulkan microwave soil response tables have invalid sizes (passive_soil_table holds {4 * R - 1} values, "
     f"{4 * R} expected)"),
    ("long vegetation", lambda a: grown(a, "vegetation_parameters", 8), ValueError,
     VEGETATION_SIZES + " (vegetation_parameters holds 8 values, 0 expected)"),
    ("lut past the Mueller table",
     lambda a: dict(a, vegetation_count=1, vegetation_parameters=np.zeros(8, np.float32),
                    lut_info=np.array([2, 3, 0, 0, 0, 0, 0, 0], np.uint32), mueller_lut=np.zeros(4, np.float32)),
     ValueError, VEGETATION_SIZES + " (lut_info entry 0: mueller_lut offset 2 and count 3 past its 4 values)"),
    ("lut past the azimuth table",
     lambda a: dict(a, trunk_count=1, trunk_parameters=np.zeros(8, np.float32),
                    trunk_response_table=np.zeros(4 * R, np.float32),
                    trunk_dihedral_scattering=np.zeros(131584, np.float32),
                    lut_info=np.array([0, 0, 0, 0, 4294967295, 2, 0, 0], np.uint32)),
     ValueError, VEGETATION_SIZES + " (lut_info entry 0: azimuth_cdf offset 4294967295 and count 2 past its 0 values)"),
    ("lut counts that disagree with its node counts",
     lambda a: dict(a, vegetation_count=1, vegetation_parameters=np.zeros(8, np.float32),
                    lut_info=np.array([0, 16, 0, 1, 0, 2, 1, 1], np.uint32), mueller_lut=np.zeros(32, np.float32),
                    cosine_cdf=np.ones(1, np.float32), azimuth_cdf=np.ones(2, np.float32)),
     ValueError, VEGETATION_SIZES + " (lut_info entry 0: its counts do not describe one scattering table)"),
    # Values the shader would take as they are.
    # A passive run's air above the hottest temperature that emits (one of 0 K and below, or NaN, emits nothing).
    ("infinite air temperature", lambda a: dict(a, active_mode=False, air_temperature=np.inf), ValueError,
     "air_temperature is inf K, above 1e+09 K, the hottest temperature that emits"),
    ("negative optical depth", lambda a: dict(a, atmosphere_tau=-1.0), ValueError,
     "atmosphere_tau must be finite and >= 0"),
    ("NaN soil entry", lambda a: dict(a, passive_soil_table=np.where(np.arange(a["passive_soil_table"].size) == 3,
                                                                    np.nan, a["passive_soil_table"])),
     ValueError, "passive_soil_table contains a non-finite value"),
    ("map entry past the tables", lambda a: dict(a, material_map=np.array([1], np.int32)), IndexError,
     "material_map entry 1 is outside [0, 1)"),
    ("zero direction", lambda a: dict(a, directions=np.zeros_like(a["directions"])), ValueError,
     "each direction must be a finite non-zero vector"),
]


@pytest.mark.parametrize("name, change, error, message", CHECKS, ids=[c[0] for c in CHECKS])
def test_checks_before_any_device_work(tv, vk_scene, name, change, error, message):
    s = soil_plane(vk_scene)
    args, _ = arguments(tv)
    with pytest.raises(error) as refused:
        s.run_microwave_wavefront(**change(args))
    assert str(refused.value) == message


SHAPE = "origins and directions must have shape (N, 4) (origins {}, directions {})"  # from the binding, first
SCENE_CHECKS = [
    ("unbuilt scene", lambda vk: vk(), lambda a: {}, RuntimeError,
     "Vulkan: build the scene before microwave transport"),
    ("origins of shape (N, 3)", soil_plane, lambda a: dict(origins=a["origins"][:, :3]), ValueError,
     SHAPE.format("(1, 3)", "(1, 4)")),
    ("directions of shape (2 N, 4)", soil_plane, lambda a: dict(directions=np.vstack([a["directions"]] * 2)),
     ValueError, SHAPE.format("(1, 4)", "(2, 4)")),
    ("material map of 3 for 4 materials", lambda vk: soil_plane(vk, material_count=4),
     lambda a: dict(material_map=np.zeros(3, np.int32)), ValueError,
     "Vulkan microwave material map does not cover scene materials (material id 3, material_map entries 3)"),
]


@pytest.mark.parametrize("name, scene, change, error, message", SCENE_CHECKS, ids=[c[0] for c in SCENE_CHECKS])
def test_scene_and_shape_checks(tv, vk_scene, name, scene, change, error, message):
    args, _ = arguments(tv)
    with pytest.raises(error) as refused:
        scene(vk_scene).run_microwave_wavefront(**dict(args, **change(args)))
    assert str(refused.value) == message


def test_no_rays_make_no_pipeline(tv, vk_context, shader_directory):
    # The folder holds no microwave shader: only a pass with rays needs it.
    s = soil_plane(lambda: tv.VulkanSceneManager(vk_context, shader_directory.trace))
    empty = np.zeros((0, 4), np.float32)
    args, _ = arguments(tv, origins=empty, directions=empty)
    out = s.run_microwave_wavefront(**args)
    assert out.shape == (0, 4) and out.dtype == np.float32
    with pytest.raises(RuntimeError, match="Vulkan shader not found"):
        s.run_microwave_wavefront(**arguments(tv)[0])


def test_without_vegetation_every_table_but_the_soil_ones_may_be_empty(tv, vk_scene):
    s = soil_plane(vk_scene)
    # A float64 map is cast to int32.
    args, tables = arguments(tv, material_map=np.array([0.0]), smooth_soil_table=np.zeros(2 * R, np.float32))
    np.testing.assert_array_equal(s.run_microwave_wavefront(**args)[0], tables[True][2])


def test_stages_run_in_order(tv, vk_context, shader_directory, probe_shader):
    shader_directory.put(probe_shader("microwave_stage_probe.spv"), "active_microwave.spv")
    s = soil_plane(lambda: tv.VulkanSceneManager(vk_context, shader_directory.trace))
    o, d = rays_at([1.0] * 130)
    out = s.run_microwave_wavefront(**arguments(tv, origins=o, directions=d)[0])
    np.testing.assert_array_equal(out[:, 0], 123.0)


# ---- vegetation and trunks ----

KAPPA, HEIGHT = 0.15, 2.0  # a slab of optical depth 0.3 from z = 1 to 3 over the soil
# Each boundary crossing moves the origin 256 float steps off the surface
# (about 6e-5 m at z = 3), which shifts the optical depths by ~1e-5.
RTOL_CROSSING = 1e-4
SLAB = box([-50, -50, 1], [50, 50, 1 + HEIGHT])
ISOTROPIC = dict(lut_info=np.zeros(8, np.uint32))
# One Mueller matrix for every direction, its distributions one bin each.
MUELLER = np.arange(1, 17, dtype=np.float32).reshape(4, 4) * np.float32(1e-3)
ONE_ENTRY = dict(lut_info=np.array([0, 16, 0, 1, 0, 1, 1, 1], np.uint32), mueller_lut=MUELLER.ravel(),
                 cosine_cdf=np.ones(1, np.float32), azimuth_cdf=np.ones(1, np.float32))


def vegetated(vk_scene):
    """The soil square under the slab: map 0 soil, 1 vegetation entry 0."""
    return scene_of(vk_scene, [(SQUARE, [[0, 1, 2], [0, 2, 3]], 0), (SLAB[0], SLAB[1], 1)])


def vegetation_args(tv, cosines, albedo, temperature=300.0, tables=ISOTROPIC, **changes):
    o, d = rays_at(cosines)
    args, soil_tables = arguments(tv, origins=o, directions=d, vegetation_count=1,
                                  material_map=np.array([0, 1], np.int32),
                                  vegetation_parameters=np.array([KAPPA, albedo, temperature, 0, 0, 0, 0, 0],
                                                                 np.float32), **tables)
    args.update(changes)
    return args, soil_tables


# Backscatter of the volume per unit 2 pi omega mu (1 - gamma^2), as (HH, HV, VH, VV).
VOLUME_TERMS = {"isotropic": (ISOTROPIC, np.array([1, 0, 0, 1]) / (4 * math.pi)),
                "one Mueller entry": (ONE_ENTRY, MUELLER[[1, 1, 0, 0], [1, 0, 1, 0]])}


@pytest.mark.parametrize("tables", VOLUME_TERMS, ids=list(VOLUME_TERMS))
def test_vegetation_layer_backscatter(tv, vk_scene, tables):
    cosines = np.float32([1.0, 0.5])
    args, soil_tables = vegetation_args(tv, cosines, albedo=0.4, tables=VOLUME_TERMS[tables][0])
    out = vegetated(vk_scene).run_microwave_wavefront(**args)
    gamma2 = np.exp(-2 * KAPPA * HEIGHT / cosines.astype(np.float64))[:, None]
    volume = 2 * math.pi * 0.4 * cosines[:, None] * (1 - gamma2) * VOLUME_TERMS[tables][1]
    np.testing.assert_allclose(out, soil_tables[True][[2, 1]] * gamma2 + volume, rtol=RTOL_CROSSING)


def test_backscatter_reads_the_table_entry_of_the_ray(tv, vk_scene):
    """Five incidence nodes (cos -1 to 1), two scattered-cosine and two
    azimuth bins: nadir reads entry (0, 1, 1), incidence cosine 0.5 entry
    (1, 1, 1) (back along +0.5, azimuth pi)."""
    a_nodes, b_bins, c_bins = 5, 2, 2
    entries = a_nodes * b_bins * c_bins
    mueller = np.zeros((entries, 4, 4), np.float32)
    mueller[:, 0, 0] = mueller[:, 1, 1] = (np.arange(entries, dtype=np.float32) + 1) * np.float32(1e-3)
    tables = dict(lut_info=np.array([0, 16 * entries, 0, a_nodes * b_bins, 0, entries, a_nodes, b_bins], np.uint32),
                  mueller_lut=mueller.ravel(), cosine_cdf=np.tile(np.float32([0.5, 1.0]), a_nodes),
                  azimuth_cdf=np.tile(np.float32([0.5, 1.0]), a_nodes * b_bins))
    cosines = np.float32([1.0, 0.5])
    args, soil_tables = vegetation_args(tv, cosines, albedo=0.4, tables=tables)
    out = vegetated(vk_scene).run_microwave_wavefront(**args)
    gamma2 = np.exp(-2 * KAPPA * HEIGHT / cosines.astype(np.float64))
    entry = np.array([(0 * b_bins + 1) * c_bins + 1, (1 * b_bins + 1) * c_bins + 1])
    volume = 2 * math.pi * 0.4 * cosines * (1 - gamma2) * (entry + 1) * 1e-3
    expected = soil_tables[True][[2, 1]] * gamma2[:, None]
    expected[:, [0, 3]] += volume[:, None]
    np.testing.assert_allclose(out, expected, rtol=RTOL_CROSSING)


@pytest.mark.parametrize("depth", [1, 2])
def test_absorbing_layer_emits_and_attenuates(tv, vk_scene, depth):
    cosines = np.float32([1.0, 0.5])
    args, soil_tables = vegetation_args(tv, cosines, albedo=0.0, temperature=300.0, active_mode=False, max_depth=depth)
    out = vegetated(vk_scene).run_microwave_wavefront(**args)
    gamma = np.exp(-KAPPA * HEIGHT / cosines.astype(np.float64))[:, None]
    rows = soil_tables[False][[2, 1]].astype(np.float64)
    layer = 300.0 * (1 - gamma)
    down = layer + gamma * COSMIC_BACKGROUND if depth == 2 else COSMIC_BACKGROUND  # what the soil reflects
    np.testing.assert_allclose(out[:, :2], layer + gamma * (rows[:, :2] + rows[:, 2:] * down), rtol=RTOL_CROSSING)
    np.testing.assert_array_equal(out[:, 2:], rows[:, 2:])


# Upward scattering 0.2, downward 0.8, the Mueller matrix equal to the density.
TWO_BINS = dict(lut_info=np.array([0, 32, 0, 2, 0, 2, 1, 2], np.uint32),
                mueller_lut=np.concatenate([np.eye(4, dtype=np.float32).ravel() * np.float32(p / (2 * math.pi))
                                            for p in (0.8, 0.2)]),
                cosine_cdf=np.float32([0.8, 1.0]), azimuth_cdf=np.float32([1.0, 1.0]))


@pytest.mark.parametrize("tables", [ISOTROPIC, TWO_BINS], ids=["isotropic", "two cosine bins"])
def test_lossless_scene_returns_the_sky_and_repeats_bit_for_bit(tv, vk_scene, tables):
    """A conservative layer over a mirror soil: every path ends in the sky."""
    cosines = np.float32(np.linspace(0.3, 1.0, 32))
    mirror = np.tile(np.float32([0, 0, 1, 1]), R)
    args, _ = vegetation_args(tv, cosines, albedo=1.0, tables=tables, active_mode=False, max_depth=400,
                              passive_soil_table=mirror)
    s = vegetated(vk_scene)
    out = s.run_microwave_wavefront(**args)
    np.testing.assert_allclose(out[:, :2], COSMIC_BACKGROUND, rtol=1e-5)
    np.testing.assert_array_equal(s.run_microwave_wavefront(**args), out)


@pytest.mark.parametrize("tables", [ISOTROPIC, TWO_BINS], ids=["isotropic", "two cosine bins"])
def test_isothermal_enclosure_is_black(tv, vk_scene, tables):
    """Inside a closed soil room at 300 K around a scattering volume at 300 K,
    emission and scattering balance: every ray sees 300 K."""
    room_v, room_t = box([-20, -20, -20], [20, 20, 20])
    inward = [[a, c, b] for a, b, c in room_t]
    volume = box([-5, -5, -5], [5, 5, 5])
    s = scene_of(vk_scene, [(room_v, inward, 0), (volume[0], volume[1], 1)])
    grey = np.tile(np.float32([210, 210, 0.3, 0.3]), R)
    args, _ = vegetation_args(tv, np.float32(np.linspace(0.2, 1.0, 16)), albedo=0.5, temperature=300.0,
                              tables=tables, active_mode=False, max_depth=400, passive_soil_table=grey)
    args["origins"][:, 2] = 15.0
    args["vegetation_parameters"][0] = 0.3
    out = s.run_microwave_wavefront(**args)
    np.testing.assert_allclose(out, np.tile(np.float32([300, 300, 0.3, 0.3]), (16, 1)), rtol=1e-5)


def trunk_args(tv, origins, directions, **changes):
    dihedral = np.zeros((257, 256, 2), np.float32)
    dihedral[:, :, 0] = (np.arange(257, dtype=np.float32) + 1)[:, None] * np.float32(1e-3)
    dihedral[:, :, 1] = 2 * dihedral[:, :, 0]
    args, soil_tables = arguments(
        tv, origins=origins, directions=directions, trunk_count=1, material_map=np.array([0, 1], np.int32),
        trunk_parameters=np.concatenate([TRUNK, [0]]).astype(np.float32),
        trunk_response_table=tv._evaluate_microwave_trunk(F, TRUNK, NODES).ravel(),
        trunk_dihedral_scattering=dihedral.ravel(), dihedral_ground_table=np.tile(np.float32([0.3, 0.4]), R),
        lut_info=np.zeros(8, np.uint32))
    args.update(changes)
    return args, soil_tables


def trunk_wall(vk_scene):
    """The soil square and a trunk wall at x = 5 facing the origin."""
    wall = np.array([[5, -50, 0], [5, 50, 0], [5, 50, 20], [5, -50, 20]], np.float32)
    return scene_of(vk_scene, [(SQUARE, [[0, 1, 2], [0, 2, 3]], 0), (wall, [[0, 2, 1], [0, 3, 2]], 1)])


def test_trunk_emits_and_doubles_back_over_the_ground(tv, vk_scene):
    s = trunk_wall(vk_scene)
    o = np.float32([[0, 0, 10, 0]] * 2)
    slant = np.float32([math.sqrt(0.5), 0, -math.sqrt(0.5), 0])  # 45 degrees onto the wall, then the ground
    d = np.stack([slant, np.float32([1, 0, 0, 0])])
    args, _ = trunk_args(tv, o, d, max_depth=1)
    np.testing.assert_array_equal(s.run_microwave_wavefront(**args), 0.0)
    # Elevation node 128 of the trunk table (45 degrees), azimuth node 0, times the ground pair.
    out = s.run_microwave_wavefront(**dict(args, max_depth=2))
    np.testing.assert_allclose(out[0], [0.129 * 0.3, 0, 0, 0.258 * 0.4], rtol=1e-5)
    row = tv._evaluate_microwave_trunk(F, TRUNK, NODES)[2]  # head-on, reflected into the horizontal sky
    passive = s.run_microwave_wavefront(**dict(args, active_mode=False))
    np.testing.assert_allclose(passive[1], np.concatenate([row[:2] + row[2:] * COSMIC_BACKGROUND, row[2:]]),
                               rtol=1e-6)


@pytest.mark.parametrize("count, reaches", [(0, False), (1, False), (2, True)])
def test_periodic_tile_carries_rays_across_its_walls(tv, vk_scene, count, reaches):
    tile = np.array([[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0]], np.float32)
    s = scene_of(vk_scene, [(tile, [[0, 1, 2], [0, 2, 3]], 0)], repetition=(count, 10.0, 10.0))
    # From above the tile's middle at incidence cosine 0.5: the ground lies two walls away.
    o = np.float32([[5, 5, 10, 0]])
    d = np.float32([[math.sqrt(0.75), 0, -0.5, 0]])
    args, tables = arguments(tv, origins=o, directions=d)
    out = s.run_microwave_wavefront(**args)
    np.testing.assert_array_equal(out[0], tables[True][1] if reaches else 0.0)
