"""Small scenes for the backward-image tests: a large flat plane seen by a nadir camera."""

import math

import numpy as np

from host_compiler import set_field_program_requirements

NADIR_CAMERA = np.array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1], np.float32)


def plane_scene(te, reflectance=0.5, sun_irradiance=1000.0, sun_zenith_deg=30.0, sky=None, size=8):
    """A 100 m Lambertian plane (registered model) at z = 0, one band, nadir 10 m orthographic camera of
    size x size pixels (none for size None).

    Spectral table: [reflectance, sun irradiance, sky radiance].
    """
    s = te.EmbreeSceneManager()
    v = np.array([[-50, -50, 0], [50, -50, 0], [50, 50, 0], [-50, 50, 0]], np.float32)
    s.set_num_bands(1)
    s.upload_spectral_params([reflectance, sun_irradiance, 0.0 if sky is None else sky])
    s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_instance(s.add_mesh(v, np.zeros((0, 3)), [[0, 1, 2], [0, 2, 3]], 0))
    th = math.radians(sun_zenith_deg)
    s.set_emitter(0, [math.sin(th), 0, math.cos(th)], 1)
    if sky is not None:
        s.set_sky(2)
    if size is not None:
        s.set_sensor(0, size, size, 10.0, 10.0, NADIR_CAMERA)
    set_field_program_requirements(s)
    s.build()
    return s


def level_tiles_scene(te, crown=False, make=None, photons_along=False):
    """plane_scene's plane with a 2 m post in its corner, as a tile crossed up to 2**31 - 1 times, under a level 2 x 2
    orthographic camera 1 m up that misses the post: each of its rays runs along the tiles, crossing every one.
    `crown`: a turbid crown off the rays too (the scene's paths then walk through the turbid media). `make`: the
    scene manager to fill (any module's), by default te's. `photons_along`: the sun 1.1 degrees above the horizon
    and the measurement plane, where the photons start, 1e9 m up: a photon's fall across one tile (2 m) is below
    the float step of its height there, so every photon runs along all the tiles.

    Spectral table: [reflectance 0.5, sun irradiance 1000].
    """
    s = make() if make is not None else te.EmbreeSceneManager()
    s.set_num_bands(1)
    s.set_thermal_mode(False, [550.0])
    s.upload_spectral_params([0.5, 1000.0])
    s.add_material(14, 0, [], 0, "surface.lambertian")
    v = np.array([[-50, -50, 0], [50, -50, 0], [50, 50, 0], [-50, 50, 0]], np.float32)
    s.add_instance(s.add_mesh(v, np.tile(np.float32([0, 0, 1]), (4, 1)), [[0, 1, 2], [0, 2, 3]], 0), 0.0, 0.0, 0.0)
    # Vertex normals (the Vulkan module needs them) out from each box's middle.
    box_normals = lambda v: v - v.mean(0)
    post, triangles = _box((40, 40, 0), (41, 41, 2))
    s.add_instance(s.add_mesh(post, box_normals(post), triangles, 0), 0.0, 0.0, 0.0)
    if crown:
        s.add_material(14, 0, [], 0, "surface.lambertian")
        s.set_optical_turbid_media([1.0], [0], [1], [0.0], [-1, 0])
        box, triangles = _box((60, 60, 0.2), (62, 62, 1.8))
        s.add_instance(s.add_mesh(box, box_normals(box), triangles, 1), 0.0, 0.0, 0.0)
    s.set_emitter(0, [math.sqrt(1 - 0.02**2), 0.0, 0.02] if photons_along else [0.5, 0.0, math.sqrt(0.75)], 1)
    if photons_along:
        s.set_measurement_plane(1e9)
    s.set_repetitive(2**31 - 1, 100.0, 100.0)
    # At (0, 0, 1) looking along +x.
    s.set_sensor(0, 2, 2, 1.0, 1.0, np.array([0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1], np.float32))
    set_field_program_requirements(s, turbid=crown)
    s.build()
    return s


def primed_level_tiles_scene(te, first, **kwargs):
    """level_tiles_scene (kwargs as it takes them), on which `first(scene)` has run over one tile before it is built
    again over 2**31 - 1 tiles: a GPU module makes its pipelines in that first call (seconds on lavapipe, outside
    any batch), so that a later call is soon inside its walks."""
    s = level_tiles_scene(te, **kwargs)
    s.set_repetitive(1, 100.0, 100.0)
    s.build()
    first(s)
    s.set_repetitive(2**31 - 1, 100.0, 100.0)
    s.build()
    return s


def level_tiles_leaves(rays, aloft=False):
    """The leaf transport's arguments for one leaf in the middle of level_tiles_scene's crown (instance 2), its rays
    `rays` times. `aloft`: the leaf in no medium 1e9 m over the tile instead, facing +x: a walk of its first ray
    heads down so gently that its fall across a tile is below the float step of its height there, so it runs along
    all the tiles."""
    at, normal, medium, key = ([30, 10, 1e9], [1, 0, 0], -1, -1) if aloft else ([61, 61, 1], [0, 0, 1], 0, 2)
    return dict(positions=np.float32([at]), normals=np.float32([normal]), medium_ids=np.int32([medium]),
                instance_ids=np.int32([key]), active_medium_offsets=np.zeros(2, np.int32),
                active_medium_ids=np.int32([]), active_instance_ids=np.int32([]), n_bands=1, rays_per_sample=rays,
                max_depth=6, sun_irradiance=np.float32([800]), sky_diffuse_radiance=np.float32([30]),
                medium_reflectance=np.float32([[0.3]]), medium_back_reflectance=np.float32([[0.3]]),
                medium_transmittance=np.float32([[0.1]]), instance_lw_radiance=np.float32([]),
                instance_emissivity=np.float32([]), sun_dir_x=0.4, sun_dir_y=0.2, sun_dir_z=0.89)


def _box(lo, hi):
    """A closed axis-aligned box of 12 outward-facing triangles."""
    v = np.array([[hi[0] if k & 1 else lo[0], hi[1] if k & 2 else lo[1], hi[2] if k & 4 else lo[2]]
                  for k in range(8)], np.float32)
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    return v, np.array([t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))], np.int32)


def leaf_slab_scene(te, sun_zenith_deg=0.0, leaf_length=0.0, ground_reflectance=0.5, sun_irradiance=1000.0, lai=2.0,
                    size=32):
    """A periodic 10 m tile: Lambertian ground at z = 0 under a 1 m slab (z 0.5 to 1.5) of black spherical
    leaves (G = 1/2; leaf length 0: no hotspot correlation), one band, nadir orthographic camera, no sky.

    Spectral table: [ground reflectance, leaf reflectance 0, sun irradiance].
    """
    s = te.EmbreeSceneManager()
    s.set_num_bands(1)
    s.upload_spectral_params([ground_reflectance, 0.0, sun_irradiance])
    ground = s.add_material(14, 0, [], 0, "surface.lambertian")
    leaf = s.add_material(14, 1, [], 0, "surface.lambertian")
    s.set_optical_turbid_media([lai], [0], [1], [leaf_length], [-1, 0])
    s.add_instance(s.add_mesh(np.array([[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0]], np.float32),
                              np.zeros((0, 3)), [[0, 1, 2], [0, 2, 3]], ground))
    v, t = _box((0, 0, 0.5), (10, 10, 1.5))
    s.add_instance(s.add_mesh(v, np.zeros((0, 3)), t, leaf))
    th = math.radians(sun_zenith_deg)
    s.set_emitter(0, [math.sin(th), 0, math.cos(th)], 2)
    # Many repetitions: a sun path above the slab must leave the scene, not wrap until it gives up.
    s.set_repetitive(1000, 10.0, 10.0)
    s.set_sensor(0, size, size, 10.0, 10.0, NADIR_CAMERA)
    set_field_program_requirements(s, turbid=True)
    s.build()
    return s


def stacked_slabs_scene(make, count):
    """``count`` thin medium boxes stacked under the nadir camera, each its own instance, in a scene of
    ``make()`` (either module's scene manager)."""
    s = make()
    s.set_num_bands(1)
    s.upload_spectral_params([0.5, 1000.0])
    leaf = s.add_material(14, 0, [], 0, "surface.lambertian")
    s.set_optical_turbid_media([0.01], [0], [1], [0.0], [0])
    v, t = _box((-5, -5, 0.0), (5, 5, 0.01))
    mesh = s.add_mesh(v, np.tile(np.float32([0, 0, 1]), (len(v), 1)), t, leaf)
    for k in range(count):
        s.add_instance(mesh, 0.0, 0.0, 0.02 * k)
    s.set_emitter(0, [0, 0, 1], 1)
    s.set_sensor(0, 2, 2, 1.0, 1.0, NADIR_CAMERA)
    set_field_program_requirements(s, turbid=True)
    s.build()
    return s


def scattering_canopy_scene(te, sun, workflow="optical_surface", repetitions=1000, lai=2.0, leaf=(0.4, 0.4),
                            ground=0.3, leaf_length=0.0):
    """A periodic 10 m tile: Lambertian ground under a 1 m slab (z 0.5 to 1.5, spherical leaves) of leaves
    with reflectance and transmittance ``leaf``; sun irradiance 1, no sky; a downward cone sensor of
    half-angle 90 degrees 3 m up, which measures the upwelling irradiance."""
    s = te.EmbreeSceneManager()
    s.set_num_bands(1)
    s.upload_spectral_params([ground, leaf[0], leaf[1], leaf[0], 1.0])
    ground = s.add_material(14, 0, [], 0, "surface.lambertian")
    leaf = s.add_material(14, 1, [], 1, "surface.diffuse_transmitter")
    s.set_optical_turbid_media([lai], [0], [1], [leaf_length], [-1, 0])
    s.add_instance(s.add_mesh(np.array([[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0]], np.float32),
                              np.zeros((0, 3)), [[0, 1, 2], [0, 2, 3]], ground))
    v, t = _box((0, 0, 0.5), (10, 10, 1.5))
    s.add_instance(s.add_mesh(v, np.zeros((0, 3)), t, leaf))
    s.set_emitter(0, np.array(sun, np.float32), 4)
    s.set_repetitive(repetitions, 10.0, 10.0)
    s.set_sensor(6, 16, 16, 1.0, 1.0, np.array([1, 0, 0, 5, 0, 1, 0, 5, 0, 0, 1, 3, 0, 0, 0, 1], np.float32),
                 fov=180.0)
    s.set_measurement_plane(2.0)
    set_field_program_requirements(s, workflow, turbid=True)
    s.build()
    return s


def small_plane_under_footprint(s, plane_height):
    """`s` (a new scene of any module) set up as a 2 x 2 m Lambertian plane of 0.3 over [0, 2] x [0, 2] at z = 0
    under a zenith sun of 1000, not tiled, whose 2 x 2 m nadir sensor gives the BRF its footprint, with the
    measurement plane at `plane_height`."""
    s.set_num_bands(1)
    s.upload_spectral_params([0.3, 1000.0])
    s.add_material(14, 0, [], 0, "surface.lambertian")
    v = np.array([[0, 0, 0], [2, 0, 0], [2, 2, 0], [0, 2, 0]], np.float32)
    s.add_instance(s.add_mesh(v, np.array([[0, 0, 1]] * 4, np.float32), [[0, 1, 2], [0, 2, 3]], 0), 0.0, 0.0, 0.0)
    s.set_emitter(0, [0, 0, 1], 1)
    s.set_sensor(0, 4, 4, 2.0, 2.0, np.array([1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 10, 0, 0, 0, 1], np.float32))
    s.set_measurement_plane(plane_height)
    set_field_program_requirements(s)
    s.build()
    return s


# View zeniths of the footprint test, degrees, and the reflectance factor of small_plane_under_footprint at each: the
# plane seen from a footprint h above it is shifted by h * tan(zenith) out of the 2 m footprint.
FOOTPRINT_ZENITHS = (0, 30, 60)


def footprint_factors(brf, plane_height):
    """(the reflectance factors of a BRF of small_plane_under_footprint at FOOTPRINT_ZENITHS, the closed form's)."""
    cosines = np.cos(np.radians(FOOTPRINT_ZENITHS))
    got = math.pi * np.asarray(brf)[:, 0] / (1000.0 * 4.0 * cosines)
    return got, 0.3 * (1.0 - plane_height * np.tan(np.radians(FOOTPRINT_ZENITHS)) / 2.0)


def footprint_directions():
    z = np.radians(FOOTPRINT_ZENITHS)
    return np.float32(np.stack([np.sin(z), np.zeros_like(z), np.cos(z)], axis=1)).ravel()
