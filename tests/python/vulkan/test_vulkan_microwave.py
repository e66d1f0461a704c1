"""run_microwave_wavefront on Vulkan: its checks before any device work, the
three stages in order, and the closed forms of bare soil with tables from
the microwave surface unit (nodes cos_i = i / (R - 1), linear between)."""

import math

import numpy as np
import pytest

from test_microwave_unit import F, SOIL

R = 3  # nodes at cosines 0, 0.5 and 1
NODES = np.linspace(0.0, 1.0, R).astype(np.float32)
COSMIC_BACKGROUND = np.float32(2.725)


def soil_plane(vk_scene, material_count=1):
    """A 100 m soil square at z = 0 of material ``material_count - 1``."""
    s = vk_scene()
    s.set_num_bands(1)
    s.upload_spectral_params([0.5])
    for _ in range(material_count):
        s.add_material(14, 0, [], 0, "surface.lambertian")
    v = np.array([[-50, -50, 0], [50, -50, 0], [50, 50, 0], [-50, 50, 0]], np.float32)
    mesh = s.add_mesh(v, np.zeros((0, 3), np.float32), [[0, 1, 2], [0, 2, 3]], material_count - 1)
    s.add_instance(mesh, 0.0, 0.0, 0.0)
    s.build()
    return s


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


CHECKS = [
    ("max_depth", lambda a: dict(a, max_depth=0), ValueError, "received invalid dimensions"),
    ("one node", lambda a: dict(a, response_table_size=1), ValueError, "received invalid dimensions"),
    ("negative soils", lambda a: dict(a, soil_count=-1), ValueError, "received invalid dimensions"),
    ("short soil table", lambda a: dict(a, passive_soil_table=a["passive_soil_table"][:-1]), ValueError,
     "soil response tables have invalid sizes"),
    ("long vegetation", lambda a: grown(a, "vegetation_parameters", 8), ValueError,
     "vegetation/trunk data has invalid sizes"),
    ("lut past the Mueller table",
     lambda a: dict(a, vegetation_count=1, vegetation_parameters=np.zeros(8, np.float32),
                    lut_info=np.array([2, 3, 0, 0, 0, 0, 0, 0], np.uint32), mueller_lut=np.zeros(4, np.float32)),
     ValueError, "vegetation/trunk data has invalid sizes"),
    ("lut past the azimuth table",
     lambda a: dict(a, trunk_count=1, trunk_parameters=np.zeros(8, np.float32),
                    trunk_response_table=np.zeros(4 * R, np.float32),
                    trunk_dihedral_scattering=np.zeros(131584, np.float32),
                    lut_info=np.array([0, 0, 0, 0, 4294967295, 2, 0, 0], np.uint32)),
     ValueError, "vegetation/trunk data has invalid sizes"),
    ("vegetation", lambda a: dict(a, vegetation_count=1, vegetation_parameters=np.zeros(8, np.float32),
                                  lut_info=np.zeros(8, np.uint32)), ValueError,
     "vegetation and trunks are not available"),
]


@pytest.mark.parametrize("name, change, error, message", CHECKS, ids=[c[0] for c in CHECKS])
def test_checks_before_any_device_work(tv, vk_scene, name, change, error, message):
    s = soil_plane(vk_scene)
    args, _ = arguments(tv)
    with pytest.raises(error, match=message):
        s.run_microwave_wavefront(**change(args))


def test_scene_and_shape_checks(tv, vk_scene):
    args, _ = arguments(tv)
    with pytest.raises(RuntimeError, match="build the scene before microwave transport"):
        vk_scene().run_microwave_wavefront(**args)
    s = soil_plane(vk_scene)
    with pytest.raises(ValueError, match=r"origins and directions must have shape \(N, 4\)"):
        s.run_microwave_wavefront(**dict(args, origins=args["origins"][:, :3]))
    with pytest.raises(ValueError, match=r"origins and directions must have shape \(N, 4\)"):
        s.run_microwave_wavefront(**dict(args, directions=np.vstack([args["directions"]] * 2)))
    with pytest.raises(ValueError, match="material map does not cover scene materials"):
        soil_plane(vk_scene, material_count=4).run_microwave_wavefront(
            **dict(args, material_map=np.zeros(3, np.int32)))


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
