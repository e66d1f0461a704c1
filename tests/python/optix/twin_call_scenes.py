"""Small scenes for running every OptiX simulation and process on the module's test twin, each made by a function
of the module in the CPU module's shape (twin_programs): `plane`, `level_tiles`, `level_tiles_crown`,
`level_tiles_photons`, `soils`, `triangle`, `leaf_cube`, `radiated_leaf_cube` and `joint_cube` return a World,
whose `scene` is the scene and whose other attributes are what calls on it need; the constants and argument makers
are the calls' arguments."""

from types import SimpleNamespace as World

import numpy as np

from backward_scenes import level_tiles_leaves, level_tiles_scene, plane_scene
from host_compiler import set_field_program_requirements
from joint_run_scenes import JointCube
from turbid_process_scenes import LeafCube

LAYERS, UP = np.float32([-1, 1]), np.float32([0, 0, 1])
# Two soils meeting under the middle of every pixel's footprint, so each ray's place counts.
SOIL = [0.4, 0.3, 0.25, 0.3, 1.0, 2.0, 0.1, 295.0, 290.0, 1.0, 0.01, 0.05]
SOILS = dict(mw_soil_params=np.float32([SOIL, SOIL[:2] + [0.05] + SOIL[3:]]), material_map=np.int32([0, 1]))
# level_tiles' one material as that soil.
TILE_SOIL = dict(mw_soil_params=np.float32([SOIL]), material_map=np.int32([0]))


def pulses(n):
    """n pulses down from 10 m over the plane's middle, spread a little."""
    spread = np.random.default_rng(1).uniform(-2, 2, (n, 3)) * [1, 1, 0] + [0, 0, 10]
    return np.float32(spread).ravel(), np.tile(np.float32([0, 0, -1]), n), np.zeros(n), n


def plane(te):
    return World(scene=plane_scene(te, size=4))


def level_tiles(te):
    return World(scene=level_tiles_scene(te))


def level_tiles_crown(te):
    return World(scene=level_tiles_scene(te, crown=True))


def level_tiles_photons(te):
    return World(scene=level_tiles_scene(te, crown=True, photons_along=True))


def soils(te):
    s = te.EmbreeSceneManager()
    s.set_num_bands(1)
    s.upload_spectral_params([0.5, 1000.0, 0.0])
    for k in range(2):
        s.add_material(14, 0, [], 0, "surface.lambertian")
        x = [[-5, 0], [0, 5]][k]
        quad = np.float32([[x[0], -5, 0], [x[1], -5, 0], [x[1], 5, 0], [x[0], 5, 0]])
        s.add_instance(s.add_mesh(quad, np.zeros((0, 3)), [[0, 1, 2], [0, 2, 3]], k))
    s.set_emitter(0, [0, 0, 1], 1)
    s.set_sensor(0, 3, 2, 10.0, 10.0, np.float32([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1]))
    set_field_program_requirements(s)
    s.build()
    return World(scene=s)


def triangle(te):
    """One leaf triangle: the coupled processes' one element."""
    s = te.EmbreeSceneManager()
    s.set_num_bands(1)
    s.upload_spectral_params([0.5])
    s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_instance(s.add_mesh(np.float32([[0, 0, 0], [1, 0, 0], [0, 1, 0]]), np.zeros((0, 3)), [[0, 1, 2]], 0))
    set_field_program_requirements(s)
    s.build()
    return World(scene=s)


def leaf_cube(te):
    cube = LeafCube(te, budget=16)
    return World(scene=cube.scene, cube=cube)


def radiated_leaf_cube(te):
    world = leaf_cube(te)
    world.radiated = world.cube.radiation()["state_token"]
    return world


def joint_cube(te):
    cube = JointCube(te)
    return World(scene=cube.scene, cube=cube)


def leaf_args(cube, rays, samples=1):
    """run_turbid_leaf_rrt's arguments for `samples` leaves inside the cube's medium."""
    positions = np.float32([[0.5, 0.5, 0.5], [0.2, 0.7, 0.4], [0.8, 0.1, 0.6]][:samples])
    normals = np.float32([[0, 0, 1], [0, 1, 0], [0.6, 0, 0.8]][:samples])
    return dict(positions=positions, normals=normals, medium_ids=np.zeros(samples, np.int32),
                instance_ids=np.full(samples, cube.instance, np.int32),
                active_medium_offsets=np.zeros(samples + 1, np.int32), active_medium_ids=np.int32([]),
                active_instance_ids=np.int32([]), n_bands=1, rays_per_sample=rays, max_depth=6,
                sun_irradiance=np.float32([800]), sky_diffuse_radiance=np.float32([30]),
                medium_reflectance=np.float32([[0.3]]), medium_back_reflectance=np.float32([[0.3]]),
                medium_transmittance=np.float32([[0.1]]), instance_lw_radiance=np.float32([]),
                instance_emissivity=np.float32([]), sun_dir_x=0.4, sun_dir_y=0.2, sun_dir_z=0.89)
