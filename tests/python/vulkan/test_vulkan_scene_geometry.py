"""Meshes, instances, builds and the geometry queries of VulkanSceneManager."""

import numpy as np
import pytest

from child_process import memory_limit
from scene_fixtures import ADD_MESH_REFUSALS, NO_NORMALS, TRI_I, TRI_V, unit_cube, unit_square

IDENTITY = np.array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0], np.float32)


def strip(n):
    """A strip of n triangles along x."""
    v = np.array([[k // 2, k % 2, 0] for k in range(n + 2)], np.float32)
    return v, np.array([[k, k + 1, k + 2] for k in range(n)], np.int32)


def test_new_scene_and_positional_only_setters(vk_scene):
    s = vk_scene()
    assert (s.is_built(), s.geometry_build_revision(), s.has_meshes(), s.has_gpu_meshes(), s.num_instances()) == (
        False, 0, False, False, 0)
    assert s.aabb() == ((0, 0, 0), (0, 0, 0))
    s.set_num_bands(3)
    s.set_measurement_plane(2.5)
    s.set_populate_primitive_soa(False)
    assert s.is_populate_primitive_soa() is True
    for call in (lambda: s.set_num_bands(n=3), lambda: s.set_measurement_plane(height=1.0),
                 lambda: s.set_populate_primitive_soa(enabled=True)):
        with pytest.raises(TypeError):
            call()


@pytest.mark.parametrize("args, kwargs, exc, message", ADD_MESH_REFUSALS)
def test_add_mesh_refusals_leave_scene_unchanged(vk_scene, args, kwargs, exc, message):
    s = vk_scene()
    with pytest.raises(exc) as info:
        s.add_mesh(*args, **kwargs)
    assert str(info.value) == message
    assert s.has_meshes() is False and s.total_triangles() == 0


def test_primitive_counts_and_offsets_of_placed_meshes(vk_scene):
    s = vk_scene()
    a = s.add_mesh(strip(10)[0], NO_NORMALS, strip(10)[1])
    b = s.add_mesh(strip(4)[0], NO_NORMALS, strip(4)[1], material_id=7)
    assert s.add_instances_xform(a, np.tile(IDENTITY, (3, 1))) == 0
    assert s.add_instance(b, 0, 0, 5) == 3
    assert (s.total_triangles(), s.n_primitives()) == (14, 34)
    assert s.get_instance_primitive_offsets() == [0, 10, 20, 30, 34]
    assert s.instance_triangle_counts() == [10, 10, 10, 4]
    assert list(s.get_primitive_mat_ids()) == [0] * 30 + [7] * 4
    g = s.primitive_geometry()
    assert list(g) == ["vertices", "normals", "areas", "material_ids", "instance_ids", "primitive_ids"]
    assert list(g["instance_ids"][28:32]) == [2, 2, 3, 3] and list(g["primitive_ids"][28:32]) == [8, 9, 0, 1]
    np.testing.assert_allclose(g["vertices"][30], strip(4)[0][:3] + [0, 0, 5])
    np.testing.assert_allclose(s.get_primitive_areas(), np.full(34, 0.5))
    assert s.get_primitive_normals().shape == (34, 3)


def test_instance_refusals_leave_counts_unchanged(vk_scene):
    s = vk_scene()
    m = s.add_mesh(TRI_V, NO_NORMALS, TRI_I)
    s.add_instance(m, 0, 0, 0)
    cases = [
        (lambda: s.add_instance(3, 0, 0, 0), IndexError, "instance mesh id 3 is outside [0, 1)"),
        (lambda: s.add_instance_xform(-1, IDENTITY), IndexError, "instance mesh id -1 is outside [0, 1)"),
        (lambda: s.add_instances_xform(1, np.tile(IDENTITY, (2, 1))), IndexError, "instance mesh id 1 is outside [0, 1)"),
        (lambda: s.add_instance_xform(m, np.eye(4)), ValueError,
         "transform must contain 12 floats (transform shape (4, 4))"),
        (lambda: s.add_instance_xform(m, np.float32(1)), ValueError, "transform must contain 12 floats (transform shape ())"),
        (lambda: s.add_instances_xform(m, IDENTITY), ValueError, "transforms must have shape (N, 12)"),
        (lambda: s.add_instances_xform(m, np.zeros((2, 11))), ValueError, "transforms must have shape (N, 12)"),
        (lambda: s.update_instance_transform(1, IDENTITY), IndexError,
         "Vulkan instance id is outside the scene (instance_id 1, instances 1)"),
        (lambda: s.update_instance_transform(0, np.zeros(13)), ValueError,
         "transform must contain 12 floats (transform shape (13,))"),
        (lambda: s.build_reuse_geometry(), RuntimeError, "Vulkan: no acceleration structures to reuse; call build first"),
        (lambda: s.refit_ias(), RuntimeError, "Vulkan: build the scene before updating instance transforms"),
        (lambda: vk_scene().build(), RuntimeError, "Vulkan: cannot build an empty scene; add a mesh with add_mesh first"),
    ]
    for call, exc, message in cases:
        with pytest.raises(exc) as info:
            call()
        assert str(info.value) == message
    assert (s.num_instances(), s.n_primitives(), s.total_triangles()) == (1, 1, 1)
    for shape in ((12,), (3, 4), (4, 3), (1, 12)):
        s.add_instance_xform(m, IDENTITY.reshape(shape))
    assert s.add_instances_xform(99, np.zeros((0, 12))) == 5  # an empty batch checks nothing


def test_revisions_bounds_and_the_built_flag(vk_scene):
    s = vk_scene()
    v, t = unit_cube()
    s.add_mesh(v, NO_NORMALS, t)
    s.add_mesh(v, NO_NORMALS, t)
    s.build()  # no instances: each mesh once, unmoved
    assert (s.num_instances(), s.instance_triangle_counts(), s.geometry_build_revision()) == (2, [12, 12], 1)
    assert (s.n_primitives(), s.get_instance_primitive_offsets()) == (24, [0, 12, 24])  # numbered like added ones
    s.build()
    assert (s.num_instances(), s.n_primitives(), s.geometry_build_revision()) == (2, 24, 2)
    s.update_instance_transform(1, [2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3])
    assert s.is_built() is False and s.aabb() == ((0, 0, 0), (1, 1, 1))
    s.refit_instances()
    assert s.is_built() and s.geometry_build_revision() == 3
    assert s.aabb() == ((0, 0, 0), (3, 4, 5)) and (s.min_height(), s.max_height()) == (0.0, 5.0)
    s.clear_for_reuse()
    assert s.is_built() is False
    s.build_reuse_gas()
    assert s.is_built() and s.geometry_build_revision() == 3


def test_reuse_and_refit_refuse_geometry_the_structures_do_not_hold(vk_scene):
    s = vk_scene()
    v, t = unit_square()
    s.add_instance(s.add_mesh(v, NO_NORMALS, t), 0, 0, 0)
    s.build()
    s.update_instance_transform(0, IDENTITY)
    with pytest.raises(RuntimeError) as info:
        s.build_reuse_geometry()
    assert str(info.value) == ("Vulkan: meshes, instances or transforms changed since the last build; call build "
                               "or refit_ias instead of reusing the acceleration structures")
    s.add_instance(s.add_mesh(v, NO_NORMALS, t), 2, 0, 0)
    with pytest.raises(RuntimeError) as info:
        s.refit_ias()
    assert str(info.value) == "Vulkan: build the scene before updating instance transforms"
    assert s.is_built() is False and s.geometry_build_revision() == 1


def test_a_missing_trace_shader_shows_at_the_first_build(tv, vk_context, tmp_path):
    path = str(tmp_path / "trace.spv")
    s = tv.VulkanSceneManager(vk_context, path)
    v, t = unit_square()
    s.add_mesh(v, NO_NORMALS, t)
    with pytest.raises(RuntimeError) as info:
        s.build()
    assert str(info.value) == "Vulkan shader not found: " + path
    assert s.is_built() is False


def test_arrays_of_absurd_declared_size_are_refused_before_any_copy(run_python):
    # Zero-stride views: a copy would need 16 to 96 GiB, the child may hold 4 more than it maps.
    limit, env = memory_limit(4, beyond_current=True)
    done = run_python(f"""
import os
import numpy as np
import _trace_vulkan as tv
s = tv.VulkanSceneManager(tv.VulkanContext(), os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv"))
s.add_mesh(np.eye(3, dtype=np.float32), np.zeros((0, 3), np.float32), np.int32([[0, 1, 2]]))
{limit}
rows = [
    (lambda: s.add_instances_xform(0, np.broadcast_to(np.float32(0), (2**31, 12))),
     "transforms declares 2147483648 entries along an axis; at most 2147483647 are accepted"),
    (lambda: s.upload_spectral_params(np.broadcast_to(np.float32(0.5), (2**16, 2**16))),
     "spectral parameter count exceeds native device indexing"),
]
for call, message in rows:
    try:
        call()
    except ValueError as e:
        assert str(e) == message, str(e)
    else:
        raise AssertionError(message)
assert s.num_instances() == 0
print("ok")
""", **env)
    assert done.returncode == 0 and done.stdout.strip().endswith("ok"), done.stderr[-3000:]
