"""trace_closest on Vulkan: the hit records of the CPU module for the same
scene and rays, and the per-band reflectance of the hit material."""

import re

import numpy as np
import pytest

from scene_fixtures import NO_NORMALS, unit_square

KEYS = ["t", "instance_id", "primitive_id", "global_primitive_id", "hit", "is_back_face", "normal",
        "geometric_normal", "material_id", "reflectance"]
T_MAX = np.float32(1e30)


def terrain(n=8):
    """n x n cells of two triangles over [0, n]^2, gently undulating; no normals."""
    ys, xs = np.mgrid[0 : n + 1, 0 : n + 1]
    v = np.stack([xs.ravel(), ys.ravel(), 0.3 * np.sin(xs.ravel()) * np.cos(0.7 * ys.ravel())], 1)
    q = (np.arange(n)[None, :] + (n + 1) * np.arange(n)[:, None]).ravel()
    t = np.concatenate([np.stack([q, q + 1, q + n + 2], 1), np.stack([q, q + n + 2, q + n + 1], 1)])
    return v.astype(np.float32), t.astype(np.int32)


def ball():
    """An octahedron subdivided once (32 triangles) with its vertex normals."""
    corners = np.array([[1, 0, 0], [-1, 0, 0], [0, 1, 0], [0, -1, 0], [0, 0, 1], [0, 0, -1]], float)
    faces = [(0, 2, 4), (2, 1, 4), (1, 3, 4), (3, 0, 4), (2, 0, 5), (1, 2, 5), (3, 1, 5), (0, 3, 5)]
    verts, tris = list(corners), []

    def mid(a, b):
        m = verts[a] + verts[b]
        verts.append(m / np.linalg.norm(m))
        return len(verts) - 1

    for a, b, c in faces:
        ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
        tris += [(a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca)]
    v = np.array(verts, np.float32)
    return v, v.copy(), np.array(tris, np.int32)


def rotation(axis, angle):
    a = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * k @ k


def placements():
    """The ball rotated, non-uniformly scaled and mirrored, each above the terrain."""
    linear = [rotation([1, 2, 3], 0.8), np.diag([2.0, 1.0, 0.5]), np.diag([-1.0, 1.0, 1.0]) @ rotation([0, 0, 1], 0.3)]
    offsets = [[2, 2, 1.5], [5, 3, 1.0], [3, 6, 1.2]]
    return [np.hstack([m, np.array(o)[:, None]]).astype(np.float32).ravel() for m, o in zip(linear, offsets)]


def build_scene(scene):
    v, t = terrain()
    ground = scene.add_mesh(v, NO_NORMALS, t, material_id=0)
    bv, bn, bt = ball()
    b = scene.add_mesh(bv, bn, bt, material_id=1)
    scene.add_instance(ground, 0, 0, 0)
    for m in placements():
        scene.add_instance_xform(b, m)
    scene.add_material(0, 0)
    scene.add_material(13, 0)
    scene.upload_spectral_params(np.linspace(0.1, 0.6, 6, dtype=np.float32))
    scene.build()
    return scene


def random_rays(n=4096, seed=11):
    rng = np.random.default_rng(seed)
    origins = rng.uniform([-1, -1, -1.5], [9, 9, 4], (n, 3))
    targets = rng.uniform([0, 0, -0.5], [8, 8, 2.5], (n, 3))
    return origins.astype(np.float32), (targets - origins).astype(np.float32)


def reference_hits(triangles, origins, directions, t_min=1e-4):
    """Closest hits in float64 (Moller-Trumbore): t, triangle, the distance of the hit to the triangle's
    nearest edge, and the gap to the next hit along the ray."""
    p0, p1, p2 = (triangles[:, k].astype(float) for k in range(3))
    e1, e2 = p1 - p0, p2 - p0
    o, d = origins.astype(float)[:, None], directions.astype(float)[:, None]
    h = np.cross(d, e2)
    det = np.einsum("rtk,tk->rt", h, e1)
    with np.errstate(divide="ignore", invalid="ignore"):
        s = o - p0
        u = np.einsum("rtk,rtk->rt", s, h) / det
        q = np.cross(s, e1)
        v = np.einsum("rtk,rtk->rt", d, q) / det
        t = np.einsum("tk,rtk->rt", e2, q) / det
    inside = (u >= 0) & (v >= 0) & (u + v <= 1) & (t >= t_min) & (np.abs(det) > 0)
    t = np.where(inside, t, np.inf)
    order = np.argsort(t, axis=1)
    rows = np.arange(len(t))
    first, second = order[:, 0], order[:, 1]
    t1, t2 = t[rows, first], t[rows, second]
    # Distance to the nearest edge: a barycentric weight times the height over that edge.
    area2 = np.linalg.norm(np.cross(e1, e2), axis=1)
    lengths = np.stack([np.linalg.norm(p2 - p1, axis=1), np.linalg.norm(p2 - p0, axis=1),
                        np.linalg.norm(p1 - p0, axis=1)], 1)
    uf, vf = u[rows, first], v[rows, first]
    weights = np.stack([1 - uf - vf, uf, vf], 1)
    edge = np.min(weights * (area2[first] / lengths[first].T).T, axis=1)
    with np.errstate(invalid="ignore"):
        return t1, first, edge, t2 - t1


def test_hits_match_the_cpu_module_ray_by_ray(te, vk_scene):
    cpu, gpu = build_scene(te.EmbreeSceneManager()), build_scene(vk_scene())
    for key in ("vertices", "normals", "areas", "material_ids", "instance_ids", "primitive_ids"):
        np.testing.assert_array_equal(gpu.primitive_geometry()[key], cpu.primitive_geometry()[key], err_msg=key)
    origins, directions = random_rays()
    c, g = cpu.trace_closest(origins, directions), gpu.trace_closest(origins, directions)
    assert list(g) == KEYS

    t_ref, tri, edge, gap = reference_hits(cpu.primitive_geometry()["vertices"], origins, directions)
    hit = np.isfinite(t_ref)
    scale = np.maximum(1.0, np.where(hit, t_ref, 1.0))
    clear = ~hit | ((edge > 1e-5 * scale) & (gap > 1e-5 * scale))
    assert clear.mean() > 0.99
    assert 0.3 < hit.mean() < 0.95  # hits and misses both well represented
    assert (g["is_back_face"] & g["hit"]).sum() > 100  # and back faces

    for key in ("hit", "instance_id", "primitive_id", "global_primitive_id", "material_id", "is_back_face"):
        np.testing.assert_array_equal(g[key][clear], c[key][clear], err_msg=key)
    np.testing.assert_array_equal(g["global_primitive_id"][clear & hit], tri[clear & hit])
    np.testing.assert_array_less(np.abs(g["t"] - c["t"])[clear], 1e-5 * np.maximum(1.0, c["t"][clear]))
    assert np.all(g["t"][~g["hit"]] == T_MAX) and np.all(c["t"][~c["hit"]] == T_MAX)
    np.testing.assert_allclose(g["geometric_normal"][clear], c["geometric_normal"][clear], atol=1e-5)
    facing = clear & (np.einsum("rk,rk->r", c["normal"], directions) < 0)
    np.testing.assert_allclose(g["normal"][facing], c["normal"][facing], atol=1e-5)
    other = clear & ~facing
    np.testing.assert_allclose(np.abs(np.einsum("rk,rk->r", g["normal"][other], c["normal"][other])), 1.0, atol=1e-5)
    assert np.all(np.einsum("rk,rk->r", g["normal"], directions)[g["hit"]] <= 0)


def test_tracing_needs_a_built_scene_and_matching_arrays(tv, vk_scene):
    doc = tv.VulkanSceneManager.trace_closest.__doc__  # the defaults are 32-bit floats
    assert re.search(r"t_min: [^=]+ = 9\.999999747378752e-05, t_max: [^=]+ = 1\.0000000150474662e\+30\)", doc), doc
    s = vk_scene()
    v, t = unit_square()
    down = np.array([[0.5, 0.5, 1.0]], np.float32), np.array([[0, 0, -1.0]], np.float32)
    unbuilt = "Vulkan: build the scene before tracing rays"
    with pytest.raises(RuntimeError, match=unbuilt):
        s.trace_closest(np.zeros((0, 3)), np.zeros((0, 3)))
    s.add_mesh(v, NO_NORMALS, t)
    s.build()
    for o, d in ((down[0], np.zeros((1, 4))), (down[0], np.zeros((2, 3))), (down[0].ravel(), down[1].ravel())):
        with pytest.raises(ValueError) as info:
            s.trace_closest(o, d)
        assert str(info.value) == "origins and directions must have matching shape (N, 3)"
    empty = s.trace_closest(np.zeros((0, 3)), np.zeros((0, 3)))
    assert list(empty) == KEYS and empty["reflectance"].shape == (0, 1)
    r = s.trace_closest(down[0].astype(np.float64).tolist(), down[1].astype(np.float64))
    assert r["hit"][0] and r["t"].dtype == np.float32 and r["normal"].shape == (1, 3)
    s.add_instance(0, 3, 0, 0)
    with pytest.raises(RuntimeError, match=unbuilt):
        s.trace_closest(*down)
    with pytest.raises(TypeError):
        s.trace_closest(*down, t_min="near")


def test_reflectance_reads_the_hit_face_of_each_band(vk_scene):
    v, t = unit_square()
    rays = {"front": (np.array([[0.5, 0.5, 1.0]], np.float32), np.array([[0, 0, -1.0]], np.float32)),
            "back": (np.array([[0.5, 0.5, -1.0]], np.float32), np.array([[0, 0, 1.0]], np.float32)),
            "miss": (np.array([[5.0, 5.0, 1.0]], np.float32), np.array([[0, 0, -1.0]], np.float32))}

    def scene(material_type, offset, texture_quantity=None, values=6):
        s = vk_scene()
        s.set_num_bands(2)
        s.add_mesh(v, NO_NORMALS, t)
        s.add_material(material_type, offset)
        s.upload_spectral_params(np.arange(1, values + 1, dtype=np.float32) / 10)
        if texture_quantity is not None:
            tex = s.add_texture2d(1, 1, 1, np.array([0.5], np.float32), np.zeros(0, np.float32), 0, 0, 0, -1.0)
            s.bind_material_texture(0, texture_quantity, tex)
        s.build()
        return s

    transmitter = scene(13, 1, values=7)  # three blocks of two bands from 1 on
    np.testing.assert_allclose(transmitter.trace_closest(*rays["front"])["reflectance"], [[0.2, 0.3]])
    np.testing.assert_allclose(transmitter.trace_closest(*rays["back"])["reflectance"], [[0.4, 0.5]])
    np.testing.assert_array_equal(transmitter.trace_closest(*rays["miss"])["reflectance"], [[0.0, 0.0]])
    lambertian = scene(0, 2)
    np.testing.assert_allclose(lambertian.trace_closest(*rays["back"])["reflectance"], [[0.3, 0.4]])

    textured = scene(0, 0, texture_quantity=1)
    with pytest.raises(RuntimeError) as info:
        textured.trace_closest(*rays["front"])
    assert str(info.value) == ("Vulkan trace_rays reflectance requires an interaction-aware spatial Field; no "
                               "representative fallback was performed. Use the native LiDAR workflow.")
    np.testing.assert_allclose(textured.trace_closest(*rays["back"])["reflectance"], [[0.1, 0.2]])

    # The table cut to six values after the build (which refuses a material past its table): the back face reads
    # 4 + 2 + b, past them.
    past = scene(13, 4, values=10)
    past.upload_spectral_params(np.arange(1, 7, dtype=np.float32) / 10)
    np.testing.assert_allclose(past.trace_closest(*rays["front"])["reflectance"], [[0.5, 0.6]])
    with pytest.raises(IndexError) as info:
        past.trace_closest(*rays["back"])
    assert str(info.value) == "Vulkan LiDAR material spectrum is invalid"

    for no_band in (lambda s: s.set_num_bands(0), lambda s: s.clear_for_reuse()):  # both leave no band
        none = scene(0, 0)
        no_band(none)
        none.build_reuse_geometry()
        assert none.trace_closest(*rays["front"])["reflectance"].shape == (1, 0)
