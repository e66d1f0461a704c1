"""A canopy whose leaf triangles come in random order. The device builds them
in spatial order; hit ids, per-leaf outputs and images stay in the caller's
numbering, so the same canopy given in two orders gives the same results bit
for bit (each leaf's output found under its own index)."""

import math

import numpy as np
import pytest

from host_compiler import set_field_program_requirements
from photon_scenes import TILE, UP4
from scene_fixtures import add_quad
from test_vulkan_trace import reference_hits

LEAVES = 400
BANDS = 2


def leaf_mesh(seed=3):
    """Tilted leaf triangles over the tile, 0.5 to 4 m up, each with its own vertices and face normal."""
    rng = np.random.default_rng(seed)
    centres = rng.uniform([0.5, 0.5, 0.5], [TILE - 0.5, TILE - 0.5, 4.0], (LEAVES, 1, 3))
    corners = (centres + rng.uniform(-0.45, 0.45, (LEAVES, 3, 3))).astype(np.float32)
    n = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    n /= np.linalg.norm(n, axis=1, keepdims=True)
    return corners.reshape(-1, 3), np.repeat(n, 3, axis=0).astype(np.float32)


def canopy(make, order, workflow):
    """Ground (instance 0, two triangles) under one mesh of the leaves, triangle k of it leaf order[k]."""
    s = make()
    s.set_num_bands(BANDS)
    s.upload_spectral_params([1.0] * BANDS + [0.2] * BANDS + [0.45] * BANDS + [0.1] * BANDS)
    s.set_emitter(0, np.array([0.3, 0.1, 0.95], np.float32), 0)
    s.set_sky(3 * BANDS)
    s.set_sensor(0, 16, 16, TILE, TILE, np.array([1, 0, 0, TILE / 2, 0, 1, 0, TILE / 2, 0, 0, 1, 10, 0, 0, 0, 1],
                                                  np.float32))
    set_field_program_requirements(s, workflow)
    soil = s.add_material(14, BANDS, [], 0, "surface.lambertian")
    leaf = s.add_material(14, 2 * BANDS, [], 0, "surface.lambertian")
    add_quad(s, [[0, 0, 0], [TILE, 0, 0], [TILE, TILE, 0], [0, TILE, 0]], soil, UP4)
    vertices, normals = leaf_mesh()
    triangles = np.arange(3 * LEAVES, dtype=np.int32).reshape(-1, 3)[order]
    s.add_instance(s.add_mesh(vertices, normals, triangles, leaf), 0, 0, 0)
    s.build()
    return s


def orders():
    rng = np.random.default_rng(7)
    return rng.permutation(LEAVES), rng.permutation(LEAVES)


def leaf_rows(order):
    """Rows of per-primitive outputs (ground first) in leaf order."""
    return np.concatenate([[0, 1], 2 + np.argsort(order)])


def test_hit_ids_name_the_callers_triangles(vk_scene):
    a, b = orders()
    scenes = [canopy(vk_scene, order, "optical_surface") for order in (a, b)]
    rng = np.random.default_rng(5)
    origins = rng.uniform([0, 0, 6], [TILE, TILE, 8], (2000, 3)).astype(np.float32)
    directions = (rng.uniform([0, 0, 0], [TILE, TILE, 3], (2000, 3)) - origins).astype(np.float32)
    hits = [s.trace_closest(origins, directions) for s in scenes]
    # Against a float64 reference on the first order's triangles, away from edges and near ties.
    triangles = scenes[0].primitive_geometry()["vertices"]
    t_ref, tri, edge, gap = reference_hits(triangles, origins, directions)
    clear = np.isfinite(t_ref) & (edge > 1e-4) & (gap > 1e-4)
    assert clear.sum() > 1000 and (tri[clear] >= 2).sum() > 300  # mostly leaves
    np.testing.assert_array_equal(hits[0]["global_primitive_id"][clear], tri[clear])
    # The second order names the same leaves by their own indices, with the same hits to the bit.
    leaf = hits[0]["hit"] & (hits[0]["instance_id"] == 1)
    same = np.where(leaf, np.argsort(b)[a[np.where(leaf, hits[0]["primitive_id"], 0)]], hits[0]["primitive_id"])
    np.testing.assert_array_equal(hits[1]["primitive_id"], same)
    for key in ("t", "hit", "instance_id", "normal", "geometric_normal", "is_back_face"):
        np.testing.assert_array_equal(hits[1][key], hits[0][key], err_msg=key)


def test_photon_outputs_follow_the_callers_numbering(vk_scene):
    heights = np.array([0.0, 1.5, 3.0, 4.5], np.float32)
    runs = []
    for order in orders():
        s = canopy(vk_scene, order, "optical_flux")
        forward = s.simulate_forward_radiation(2, 2, heights, 4000, BANDS, per_leaf=True, terrain_instance_id=0)
        runs.append((order, forward, s.simulate_flux(4, 4, 4000, BANDS, decompose=True)))
    (a, forward_a, flux_a), (b, forward_b, flux_b) = runs
    assert np.count_nonzero(forward_a["leaf"][2:].sum(axis=1)) > LEAVES // 4
    np.testing.assert_array_equal(forward_b["leaf"][leaf_rows(b)], forward_a["leaf"][leaf_rows(a)])
    for key in ("grid", "terrain", "escaped", "incident"):
        np.testing.assert_array_equal(forward_b[key], forward_a[key], err_msg=key)
    for key in flux_a:
        if key == "leaf":
            np.testing.assert_array_equal(flux_b[key][leaf_rows(b)], flux_a[key][leaf_rows(a)])
        elif key != "_execution":
            np.testing.assert_array_equal(flux_b[key], flux_a[key], err_msg=key)


def test_images_and_brf_are_those_of_any_order(vk_scene):
    runs = []
    for order in orders():
        s = canopy(vk_scene, order, "optical_surface")
        views = np.array([0, 0, 1, 0.4, 0.0, math.sqrt(0.84)], np.float32)
        runs.append((s.simulate_backward(spp=2, max_depth=3)["payload"], s.simulate_brf(views, 2000, max_depth=3)))
    (image_a, brf_a), (image_b, brf_b) = runs
    assert np.all(np.isfinite(image_a)) and image_a.std() > 0
    np.testing.assert_array_equal(image_b, image_a)
    np.testing.assert_array_equal(brf_b["brf"], brf_a["brf"])


def facing_plates_in_one_mesh(scene, vulkan):
    """Two black squares 0.25 apart in one mesh, the upper one's triangles first (not the spatial order)."""
    scene.upload_spectral_params([0.5])
    material = scene.add_material(0, 0)
    square = np.array([[0, 0, 0], [4, 0, 0], [4, 4, 0], [0, 4, 0]], np.float32)
    vertices = np.concatenate([square + [0, 0, 0.25], square]).astype(np.float32)
    triangles = np.array([[0, 1, 2], [0, 2, 3], [4, 5, 6], [4, 6, 7]], np.int32)
    mesh = scene.add_mesh(vertices, np.zeros((0, 3), np.float32), triangles, material)
    scene.add_instance(mesh, 0, 0, 0) if vulkan else scene.add_instance(mesh)
    scene.build()
    if vulkan:
        set_field_program_requirements(scene, "thermal_surface")
    scene.set_primitive_temperatures(np.array([350.0, 350.0, 300.0, 300.0], np.float32))
    scene.set_primitive_emissivities(np.ones(4, np.float32))
    return scene


def test_energy_balance_reads_the_hit_primitives_state(te, vk_scene):
    """Each face's longwave, from the temperature of the primitive its rays hit, lies within 4 sigma of the CPU
    module's (sigma bounded by half the radiance range seen per sample, for the difference of two estimates);
    a hit read in the device's numbering would see the wrong plate's temperature on half the lower plate's
    view, 200 W/m2 off."""
    n = 1024
    gpu = facing_plates_in_one_mesh(vk_scene(), True).run_energy_balance_gpu(1, n, 0.0, 0.0, 100.0, 0.0, 0.0, 1.0,
                                                                             True)
    cpu = te.run_energy_balance_cpu(facing_plates_in_one_mesh(te.EmbreeSceneManager(), False), n_samples=n,
                                    band_type=1, sky_lw_radiance=100.0)
    sigma = np.pi * (5.6703744e-8 * 350.0 ** 4 / np.pi) / 2 / np.sqrt(n) * np.sqrt(2)
    for g, c in zip(gpu, cpu):
        np.testing.assert_allclose(g, c, atol=4 * sigma)
