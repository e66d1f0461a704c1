import numpy as np
import pytest

from scene_fixtures import ADD_MESH_REFUSALS, NO_NORMALS, TRI_I, TRI_V, unit_cube, unit_square


@pytest.fixture
def scene(te):
    return te.EmbreeSceneManager()


def test_new_scene_state(scene):
    assert scene.is_built() is False and scene.has_meshes() is False and scene.has_gpu_meshes() is False
    assert scene.num_instances() == 0 and scene.geometry_build_revision() == 0
    assert scene.max_height() == 0.0 and scene.min_height() == 0.0
    assert scene.is_populate_primitive_soa() is True
    scene.set_populate_primitive_soa(False)
    assert scene.is_populate_primitive_soa() is True
    with pytest.raises(TypeError):
        scene.set_populate_primitive_soa(enabled=False)
    with pytest.raises(TypeError):
        scene.set_num_bands(n=3)
    scene.set_num_bands(3)
    with pytest.raises(AttributeError):
        scene.some_new_attribute = 1


@pytest.mark.parametrize("args, kwargs, exc, message", ADD_MESH_REFUSALS)
def test_add_mesh_refusals_leave_scene_unchanged(scene, args, kwargs, exc, message):
    with pytest.raises(exc) as info:
        scene.add_mesh(*args, **kwargs)
    assert str(info.value) == message
    assert scene.has_meshes() is False and scene.total_triangles() == 0


def test_add_mesh_accepts_any_numeric_array_like(scene):
    v = np.asfortranarray(np.array(TRI_V, np.float64))  # converted with a copy
    assert scene.add_mesh(v, np.zeros((0, 3)), TRI_I.astype(np.int64), material_id=3, texcoords=[[0, 0], [1, 0], [0, 1]]) == 0
    assert scene.add_mesh(TRI_V[:, ::-1], NO_NORMALS, TRI_I) == 1
    assert scene.has_meshes() and scene.total_triangles() == 2
    assert list(scene.get_primitive_mat_ids()) == []  # no instances yet


def test_instances_and_transforms(scene):
    m = scene.add_mesh(TRI_V, NO_NORMALS, TRI_I)
    assert scene.add_instance(m) == 0
    assert scene.add_instance(m, 1, 2, 3) == 1
    assert scene.add_instance(m, x=1.0, scale=2.0) == 2
    xform = np.array([0, -1, 0, 5, 1, 0, 0, 0, 0, 0, 1, 0], np.float32)
    assert scene.add_instance_xform(m, xform[::1]) == 3
    assert scene.add_instances_xform(m, np.tile(xform, (2, 1))) == 4
    assert scene.num_instances() == 6
    verts = scene.primitive_geometry()["vertices"]
    np.testing.assert_allclose(verts[0], TRI_V)
    np.testing.assert_allclose(verts[1], TRI_V + [1, 2, 3])
    np.testing.assert_allclose(verts[2], 2 * TRI_V + [1, 0, 0])
    np.testing.assert_allclose(verts[3], [[5, 0, 0], [5, 1, 0], [4, 0, 0]])

    with pytest.raises(IndexError) as info:
        scene.add_instance(7)
    assert str(info.value) == "instance mesh id 7 is outside [0, 1)"
    with pytest.raises(IndexError, match=r"instance mesh id -1 is outside \[0, 1\)"):
        scene.add_instances_xform(-1, np.zeros((1, 12)))
    assert scene.add_instances_xform(99, np.zeros((0, 12))) == 6  # empty batch: no checks
    with pytest.raises(ValueError, match=r"xform must have shape \(12,\)"):
        scene.add_instance_xform(m, np.zeros(11))
    with pytest.raises(ValueError, match=r"^xforms must have shape \(N, 12\)$"):
        scene.add_instances_xform(m, np.zeros(12))
    # A refused row adds none of the batch, not even the rows before it.
    with pytest.raises(ValueError, match="^xforms row 1 must have an invertible linear part"):
        scene.add_instances_xform(m, np.stack([xform, np.zeros(12, np.float32)]))
    with pytest.raises(RuntimeError) as info:
        scene.update_instance_transform(6, xform)
    assert str(info.value) == "update_instance_transform: id 6 out of range [0, 6)"
    assert scene.num_instances() == 6


def test_build_lifecycle_revisions_and_bounds(scene):
    scene.build()
    assert scene.is_built() and scene.aabb() == ((0, 0, 0), (0, 0, 0))
    with pytest.raises(RuntimeError, match=r"refit_ias: scene not built\. Call build\(\) first\."):
        type(scene)().refit_ias()
    with pytest.raises(RuntimeError, match="build_reuse_gas: scene not built"):
        type(scene)().build_reuse_geometry()

    v, t = unit_cube()
    scene.add_instance(scene.add_mesh(v, NO_NORMALS, t), 10, 0, 0, 2.0)
    scene.build()
    assert scene.geometry_build_revision() == 2
    assert scene.aabb() == ((10, 0, 0), (12, 2, 2))
    assert (scene.min_height(), scene.max_height()) == (0.0, 2.0)

    # A moved instance is seen after the refit, not before.
    scene.update_instance_transform(0, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5])
    assert scene.aabb() == ((10, 0, 0), (12, 2, 2))
    scene.refit_instances()
    assert scene.aabb() == ((0, 0, 5), (1, 1, 6)) and scene.geometry_build_revision() == 3
    scene.refit_ias()
    scene.build_reuse_gas()
    assert scene.geometry_build_revision() == 4

    scene.set_num_bands(5)
    scene.clear_for_reuse()
    assert scene.is_built() and scene.num_instances() == 1 and scene.has_meshes()
    assert scene.geometry_build_revision() == 4 and scene.aabb() == ((0, 0, 5), (1, 1, 6))


def test_rotated_instance_box_covers_transformed_corners(scene):
    v, t = unit_cube()
    c, s = np.cos(np.pi / 4), np.sin(np.pi / 4)
    scene.add_instance_xform(scene.add_mesh(v, NO_NORMALS, t), [c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0])
    scene.build()
    (x0, y0, z0), (x1, y1, z1) = scene.aabb()
    np.testing.assert_allclose([x0, y0, z0, x1, y1, z1], [-s, 0, 0, c, s + c, 1], atol=1e-6)


def test_primitive_numbering(scene):
    v, t = unit_square()
    m = scene.add_mesh(v, NO_NORMALS, t, material_id=4)
    for k in range(3):
        scene.add_instance(m, float(k), 0, 0, 1.0 + k)
    assert scene.get_instance_primitive_offsets() == [0, 2, 4, 6]
    assert scene.instance_triangle_counts() == [2, 2, 2]
    assert scene.n_primitives() == 6 and scene.total_triangles() == 2
    g = scene.primitive_geometry()
    assert list(g) == ["vertices", "normals", "areas", "material_ids", "instance_ids", "primitive_ids"]
    assert g["vertices"].shape == (6, 3, 3) and g["vertices"].dtype == np.float32
    assert list(g["primitive_ids"]) == [0, 1, 0, 1, 0, 1]
    assert list(g["instance_ids"]) == [0, 0, 1, 1, 2, 2]
    assert list(scene.get_primitive_mat_ids()) == [4] * 6
    np.testing.assert_allclose(scene.get_primitive_areas(), [0.5, 0.5, 2.0, 2.0, 4.5, 4.5])
    np.testing.assert_allclose(scene.get_primitive_normals(), np.tile([0, 0, 1], (6, 1)))


def test_degenerate_and_flipped_triangles(scene):
    v = np.array([[0, 0, 0], [1, 0, 0], [2, 0, 0], [0, 1, 0]], np.float32)
    scene.add_instance(scene.add_mesh(v, NO_NORMALS, [[0, 1, 2], [0, 3, 1]]))
    g = scene.primitive_geometry()
    np.testing.assert_array_equal(g["normals"], [[0, 0, 1], [0, 0, -1]])
    np.testing.assert_array_equal(g["areas"], [0.0, 0.5])


def test_empty_and_uninstanced_scenes(scene):
    assert scene.get_instance_primitive_offsets() == [0] and scene.n_primitives() == 0
    v, t = unit_square()
    scene.add_mesh(v, NO_NORMALS, t)
    scene.build()
    g = scene.primitive_geometry()
    assert g["vertices"].shape == (0, 3, 3) and g["areas"].shape == (0,)
    assert scene.get_primitive_normals().shape == (0, 3)
    assert scene.total_triangles() == 2 and scene.n_primitives() == 0 and scene.aabb() == ((0, 0, 0), (0, 0, 0))


def test_large_instanced_scene_builds(scene):
    # 1,000 instances of a 10,000-triangle mesh: 10 million global primitives.
    n = 50
    ys, xs = np.mgrid[0 : n + 1, 0 : n + 1]
    v = np.stack([xs.ravel(), ys.ravel(), np.zeros(xs.size)], axis=1).astype(np.float32) / n
    q = (np.arange(n)[None, :] + (n + 1) * np.arange(n)[:, None]).ravel()
    t = np.concatenate([np.stack([q, q + 1, q + n + 2], 1), np.stack([q, q + n + 2, q + n + 1], 1)]).astype(np.int32)
    t = np.tile(t, (2, 1))  # 10,000 triangles (each square covered twice)
    m = scene.add_mesh(v, NO_NORMALS, t)
    xforms = np.zeros((1000, 12), np.float32)
    xforms[:, [0, 5, 10]] = 1
    xforms[:, 3] = np.arange(1000) % 40
    xforms[:, 7] = np.arange(1000) // 40
    assert scene.add_instances_xform(m, xforms) == 0
    scene.build()
    assert scene.n_primitives() == 10_000_000
    assert scene.aabb() == ((0, 0, 0), (40, 25, 0))
    assert scene.get_instance_primitive_offsets()[-1] == 10_000_000


def test_primitive_numbering_refuses_32bit_overflow(scene):
    v, t = unit_square()
    big = np.tile(t, (500_000, 1))  # one million triangles
    m = scene.add_mesh(v, NO_NORMALS, big)
    xforms = np.tile(np.array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0], np.float32), (2147, 1))
    assert scene.add_instances_xform(m, xforms) == 0
    with pytest.raises(OverflowError, match="32-bit primitive numbering"):
        scene.add_instances_xform(m, xforms[:1])
    with pytest.raises(OverflowError):
        scene.add_instance(m)
    assert scene.num_instances() == 2147 and scene.n_primitives() == 2_147_000_000
