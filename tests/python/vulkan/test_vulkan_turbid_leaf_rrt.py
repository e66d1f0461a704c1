"""The turbid leaf radiative transfer on Vulkan from Python: parity with the CPU module on the same streams, the
closed forms of the sunlit probability and of a leaf on a medium's wall, and the checks before any device work."""

import math

import numpy as np
import pytest

from host_compiler import set_field_program_requirements

NO_REQUIREMENTS = ("Field program requirement mismatch: native scene has no compiler Field requirements. "
                   "No fallback was performed.")


def box(lo, hi):
    v = [[hi[0] if k & 1 else lo[0], hi[1] if k & 2 else lo[1], hi[2] if k & 4 else lo[2]] for k in range(8)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    return np.array(v, np.float32), np.array([t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))], np.int32)


def slab_scene(s, bands=3, lad=1.0, thermal=False):
    """A periodic 4 x 4 m tile: a 2 m slab of spherical leaves over a grey ground. Returns the slab's instance."""
    s.set_num_bands(bands)
    s.upload_spectral_params([0.3, 0.2, 0.1][:bands] if bands <= 3 else [0.2] * bands)
    s.set_thermal_mode(thermal, [500.0 + 100.0 * b for b in range(bands)])
    leaf = s.add_material(14, 0, [], 0, "surface.lambertian")
    ground = s.add_material(14, 0, [], 0, "surface.lambertian")
    s.set_optical_turbid_media([lad], [0], [1], [0.0], [0, -1])
    v, t = box((0, 0, 0.5), (4, 4, 2.5))
    slab = s.add_instance(s.add_mesh(v, np.zeros((0, 3), np.float32), t, leaf), 0, 0, 0)
    g = np.array([[0, 0, 0], [4, 0, 0], [4, 4, 0], [0, 4, 0]], np.float32)
    s.add_instance(s.add_mesh(g, np.zeros((0, 3), np.float32), np.array([[0, 1, 2], [0, 2, 3]], np.int32), ground),
                   0, 0, 0)
    s.set_repetitive(20, 4.0, 4.0)
    return slab


def mirrored_crown_scene(s, bands=3):
    """A box crown placed by a mirroring transform over a grey ground with shading normals. Returns the crown's
    instance."""
    s.set_num_bands(bands)
    s.upload_spectral_params([0.4, 0.3, 0.2][:bands])
    s.set_thermal_mode(False, [500.0 + 100.0 * b for b in range(bands)])
    leaf = s.add_material(14, 0, [], 0, "surface.lambertian")
    ground = s.add_material(14, 0, [], 0, "surface.lambertian")
    s.set_optical_turbid_media([2.0], [0], [1], [0.0], [0, -1])
    v, t = box((-1, -1, 1), (1, 1, 3))
    mirror = np.array([-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0], np.float32)
    crown = s.add_instance_xform(s.add_mesh(v, np.zeros((0, 3), np.float32), t, leaf), mirror)
    g = np.array([[-20, -20, 0], [20, -20, 0], [20, 20, 0], [-20, 20, 0]], np.float32)
    tilted = np.array([[0.3, 0, 1], [0, 0.3, 1], [-0.3, 0, 1], [0, -0.3, 1]], np.float32)  # shading normals
    s.add_instance(s.add_mesh(g, tilted, np.array([[0, 1, 2], [0, 2, 3]], np.int32), ground),
                   0, 0, 0)
    return crown


def built(s):
    s.build()
    set_field_program_requirements(s, turbid=True)
    return s


def leaf_request(n_bands, positions, medium, key, **overrides):
    positions = np.array(positions, np.float32)
    n = len(positions)
    rng = np.random.default_rng(7)
    normals = rng.normal(size=(n, 3)).astype(np.float32)
    args = dict(positions=positions, normals=normals, medium_ids=np.full(n, medium, np.int32),
                instance_ids=np.full(n, key, np.int32), active_medium_offsets=np.zeros(n + 1, np.int32),
                active_medium_ids=np.zeros(0, np.int32), active_instance_ids=np.zeros(0, np.int32), n_bands=n_bands,
                rays_per_sample=16, max_depth=6, sun_irradiance=np.linspace(800, 400, n_bands).astype(np.float32),
                sky_diffuse_radiance=np.linspace(30, 10, n_bands).astype(np.float32),
                medium_reflectance=np.zeros(0, np.float32), medium_back_reflectance=np.zeros(0, np.float32),
                medium_transmittance=np.zeros(0, np.float32), instance_lw_radiance=np.zeros(0, np.float32),
                instance_emissivity=np.zeros(0, np.float32), sun_dir_x=0.4, sun_dir_y=0.2, sun_dir_z=0.89)
    args.update(overrides)
    return args


def sky_table(bands):
    zenith = np.linspace(0, 1, 16)[None, :, None]
    azimuth = np.linspace(0, 1, 32)[None, None, :]
    return (np.arange(1, bands + 1)[:, None, None] * (20 + 10 * zenith + 5 * azimuth)).astype(np.float32)


SLAB_PRIMITIVES = 14  # the slab's box and the ground's square
SLAB_SAMPLES = [(0.5, 0.5, 2.3), (1.7, 3.9, 1.5), (3.99, 2.0, 0.7), (2.0, 0.01, 2.0)]
CROWN_SAMPLES = [(0.5, 0.5, 2.5), (-0.9, 0.3, 1.2), (0.0, -0.5, 2.9)]


@pytest.mark.parametrize("case", ["slab", "slab_sky_table", "crown", "slab_thermal", "slab_thermal_primitives",
                                  "slab_thermal_grown"])
def test_agrees_with_the_cpu_module_on_the_same_streams(te, tv, vk_scene, case):
    outputs = []
    for s in (te.EmbreeSceneManager(), vk_scene()):
        if case == "crown":
            key = mirrored_crown_scene(s)
            args = leaf_request(3, CROWN_SAMPLES, 0, key)
        elif case == "slab_thermal":
            key = slab_scene(s, bands=1, thermal=True)
            args = leaf_request(1, SLAB_SAMPLES, 0, key, thermal_mode=True, sun_irradiance=np.zeros(1, np.float32),
                                sky_diffuse_radiance=np.full(1, 120.0, np.float32),
                                instance_lw_radiance=np.array([400.0, 350.0], np.float32),
                                instance_emissivity=np.array([0.95, 0.9], np.float32))
        elif case in ("slab_thermal_primitives", "slab_thermal_grown"):
            # No instance longwave: the surfaces emit by their own temperatures and emissivities; a square added
            # under the slab afterwards has none, and emits nothing.
            key = slab_scene(s, bands=1, thermal=True)
            s.set_primitive_temperatures(np.linspace(280.0, 310.0, SLAB_PRIMITIVES).astype(np.float32))
            s.set_primitive_emissivities(np.linspace(0.9, 0.99, SLAB_PRIMITIVES).astype(np.float32))
            if case == "slab_thermal_grown":
                square = np.array([[1, 1, 0.25], [3, 1, 0.25], [3, 3, 0.25], [1, 3, 0.25]], np.float32)
                s.add_instance(s.add_mesh(square, np.zeros((0, 3), np.float32), np.array([[0, 1, 2], [0, 2, 3]],
                                                                                          np.int32), 1), 0, 0, 0)
            args = leaf_request(1, SLAB_SAMPLES, 0, key, thermal_mode=True, sun_irradiance=np.zeros(1, np.float32),
                                sky_diffuse_radiance=np.full(1, 120.0, np.float32))
        else:
            key = slab_scene(s)
            extra = {"sky_directional_table": sky_table(3)} if case == "slab_sky_table" else {}
            args = leaf_request(3, SLAB_SAMPLES, 0, key, **extra)
        built(s)
        if isinstance(s, tv.VulkanSceneManager):
            out = s.run_turbid_leaf_rrt_gpu(**args)
        else:
            out = te.run_turbid_leaf_rrt_cpu(s, **args)
        outputs.append(out)
    cpu, gpu = outputs
    assert gpu["_execution"]["executor"] == "vulkan.ray_query.turbid_leaf_rrt"
    assert gpu["_execution"]["workflow"] == "radiation_field_process"
    for c, g in zip(cpu["payload"], gpu["payload"]):
        assert g.dtype == np.float32 and g.shape == c.shape
        assert np.all(np.isfinite(g))
        np.testing.assert_allclose(g, c, rtol=0, atol=1e-4 * max(float(np.abs(c).max()), 1e-30))


def small_slab(vk_scene, requirements=True):
    s = vk_scene()
    key = slab_scene(s)
    s.build()
    if requirements:
        set_field_program_requirements(s, turbid=True)
    return s, key


def f32(*values):
    return np.array(values, np.float32)


def i32(*values):
    return np.array(values, np.int32)


# Each case breaks one rule and keeps the ones checked before it: the rules every module shares first, in the CPU
# module's words, then the pass's own.
CHECKS = [
    (dict(n_bands=0), RuntimeError, "n_bands must be positive"),
    (dict(instance_ids=i32(0, 0)), RuntimeError, r"instance_ids must have shape \[n_leaf_samples\]"),
    (dict(active_medium_offsets=i32(0)), RuntimeError,
     r"active_medium_offsets must have shape \[n_leaf_samples \+ 1\]"),
    (dict(sky_directional_table=np.zeros((3, 16, 31), np.float32)), RuntimeError,
     r"sky_directional_table must have shape \[n_bands, 16, 32\]"),
    (dict(active_medium_ids=i32(0)), ValueError, "active_instance_ids buffer length mismatch"),
    (dict(sky_diffuse_radiance=f32(1.0)), ValueError, "sky_diffuse_radiance buffer length mismatch"),
    (dict(rays_per_sample=0), ValueError, "Vulkan turbid leaf RRT rays_per_sample must be positive"),
    (dict(max_depth=0), ValueError, "Vulkan turbid leaf RRT max_depth must be positive"),
    (dict(active_medium_offsets=i32(1, 1), active_medium_ids=i32(0), active_instance_ids=i32(0)), ValueError,
     "active_medium_offsets offsets must span"),
    (dict(medium_ids=i32(1)), IndexError, r"optical turbid medium id 1 is outside \[0, 1\)"),
    (dict(sun_dir_x=0.0, sun_dir_y=0.0, sun_dir_z=0.0), ValueError, "sun direction must be a finite non-zero vector"),
    (dict(n_bands=129, sun_irradiance=np.ones(129, np.float32), sky_diffuse_radiance=np.ones(129, np.float32)),
     ValueError, r"supports 1 to 128 bands \(n_bands 129\)$"),
    (dict(medium_reflectance=f32(0.1, 0.1)), ValueError, r"medium optics must be \[n_media \* n_bands\]"),
    # No scene sky in the pass: a sky of n_bands values is required.
    (dict(sky_diffuse_radiance=f32()), ValueError, "sun/sky arrays must match n_bands"),
    # Nor a sun: an empty one (the CPU module's no sun) is refused by the same rule.
    (dict(sun_irradiance=f32()), ValueError, r"sun/sky arrays must match n_bands \(n_bands \d+, sun values 0, "),
    (dict(instance_lw_radiance=f32(1.0)), ValueError, "instance_lw_radiance buffer length mismatch"),
    (dict(instance_emissivity=f32(1.0)), ValueError, "instance_emissivity buffer length mismatch"),
    (dict(n_bands=4, sun_irradiance=f32(1, 1, 1, 1), sky_diffuse_radiance=f32(1, 1, 1, 1)), ValueError,
     r"requires one wavelength per band \(n_bands 4, band wavelengths \d\): give the scene n_bands band "
     r"wavelengths \(nm\) with set_thermal_mode\(False, wavelengths\)$"),
    (dict(rays_per_sample=2**31 - 1, n_bands=3), ValueError,
     r"turbid leaf RRT work count \(rays_per_sample x n_bands x n_leaf_samples\) exceeds native"),
]


@pytest.mark.parametrize("overrides, error, message", CHECKS)
def test_refusals_in_order_before_any_device_work(tv, vk_scene, overrides, error, message):
    s, key = small_slab(vk_scene)
    args = leaf_request(3, [(1.0, 1.0, 1.0)], 0, key)
    args.update(overrides)
    with pytest.raises(error, match=message):
        s.run_turbid_leaf_rrt_gpu(**args)


def test_unbuilt_scene_no_samples_and_no_requirements(tv, vk_scene):
    s = vk_scene()
    key = slab_scene(s)
    with pytest.raises(RuntimeError, match="Vulkan: build the scene before turbid leaf reverse transport"):
        s.run_turbid_leaf_rrt_gpu(**leaf_request(3, [(1.0, 1.0, 1.0)], 0, key))
    s.build()
    empty = s.run_turbid_leaf_rrt_gpu(**leaf_request(3, np.zeros((0, 3)), 0, key))["payload"]
    assert [a.shape for a in empty] == [(3, 0)] * 4 + [(0,)]
    with pytest.raises(RuntimeError) as info:
        s.run_turbid_leaf_rrt_gpu(**leaf_request(3, [(1.0, 1.0, 1.0)], 0, key))
    assert str(info.value) == NO_REQUIREMENTS


def test_sunlit_probability_follows_the_leaf_area_above(tv, vk_scene):
    # Spherical leaves at LAD 1 (G = 0.5): from depth d the sun at zenith 40 degrees is seen with
    # probability exp(-0.5 d / cos 40); the walk's first step of 0.0002 m is unattenuated.
    s, key = small_slab(vk_scene)
    depths = np.array([0.25, 0.5, 1.0, 1.5])
    mu = math.cos(math.radians(40.0))
    out = s.run_turbid_leaf_rrt_gpu(**leaf_request(
        3, [(2.0, 2.0, 2.5 - d) for d in depths], 0, key, rays_per_sample=1, sun_dir_x=math.sin(math.radians(40.0)),
        sun_dir_y=0.0, sun_dir_z=mu))["payload"]
    np.testing.assert_allclose(out[4], np.exp(-0.5 * depths / mu), rtol=1e-3)


def cube_escape_fraction(point, extinction, n=600):
    """The cosine-weighted mean transmittance from `point` on the unit cube's floor up and out of the cube through
    a medium of `extinction` (a midpoint rule over the cosine map of two uniforms)."""
    u1, u2 = np.meshgrid((np.arange(n) + 0.5) / n, (np.arange(n) + 0.5) / n)
    r, phi = np.sqrt(u2), 2 * np.pi * u1
    d = np.stack([r * np.cos(phi), r * np.sin(phi), np.sqrt(1 - u2)])
    with np.errstate(divide="ignore"):
        walls = [np.where(d[a] > 0, (1 - point[a]) / d[a], np.where(d[a] < 0, -point[a] / d[a], np.inf))
                 for a in range(3)]
    return float(np.exp(-extinction * np.minimum.reduce(walls)).mean())


@pytest.mark.parametrize("module", ["cpu", "vulkan"])
def test_leaf_on_a_medium_wall_sees_the_medium_from_its_lower_face(te, tv, vk_scene, module):
    # A leaf element on the floor of a cube of black leaves (LAD 2, spherical: extinction 1 per metre) of longwave
    # radiance 400 under a longwave sky of 100, facing out of the cube. Its upper face sees only the sky: pi * 100.
    # Its lower face looks into the medium, whose leaves absorb all: pi * (400 (1 - t) + 100 t), t the
    # cosine-weighted transmittance out of the cube. Each of the N lower walks brings 400 or 100, so the face's
    # standard error is pi * 300 * sqrt(t (1 - t) / N).
    s = te.EmbreeSceneManager() if module == "cpu" else vk_scene()
    s.set_num_bands(1)
    s.upload_spectral_params([0.3])
    s.set_thermal_mode(True, [10000.0])
    leaf = s.add_material(14, 0, [], 0, "surface.lambertian")
    s.set_optical_turbid_media([2.0], [0], [1], [0.0], [0])
    v, t = box((0, 0, 0), (1, 1, 1))
    key = s.add_instance(s.add_mesh(v, np.zeros((0, 3), np.float32), t, leaf), 0, 0, 0)
    built(s)
    point, rays = (1 / 3, 2 / 3, 0.0), 4096  # the centroid of the floor's first triangle, as the joint samples it
    args = leaf_request(1, [point], -1, -1, normals=f32(0, 0, -1).reshape(1, 3), rays_per_sample=rays, max_depth=4,
                        thermal_mode=True, sun_irradiance=f32(0), sky_diffuse_radiance=f32(100),
                        instance_lw_radiance=np.full(key + 1, 400.0, np.float32),
                        instance_emissivity=np.ones(key + 1, np.float32))
    run = te.run_turbid_leaf_rrt_cpu if module == "cpu" else (lambda _, **a: s.run_turbid_leaf_rrt_gpu(**a))
    top, bottom = (float(face[0, 0]) for face in run(s, **args)["payload"][:2])
    escape = cube_escape_fraction(point, 1.0)
    error = math.pi * 300 * math.sqrt(escape * (1 - escape) / rays)
    assert top == pytest.approx(math.pi * 100, rel=1e-4)  # a float sum of 4096 terms
    assert bottom == pytest.approx(math.pi * (400 * (1 - escape) + 100 * escape), abs=4 * error)
