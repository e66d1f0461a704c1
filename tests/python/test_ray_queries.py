import numpy as np
import pytest

from scene_fixtures import NO_NORMALS, unit_square


def test_trace_closest_records(te):
    scene = te.EmbreeSceneManager()
    with pytest.raises(RuntimeError, match="Embree: build the scene before tracing rays"):
        scene.trace_closest(np.zeros((1, 3)), np.zeros((1, 3)))
    v, t = unit_square()
    m = scene.add_mesh(v, NO_NORMALS, t, material_id=3)
    scene.add_instance(m, 0, 0, 0)
    scene.add_instance(m, 0, 0, 2)
    scene.build()
    origins = np.array([[0.25, 0.75, 5], [0.75, 0.25, 1], [5, 5, 5], [0.3, 0.6, -1]], np.float64)
    dirs = np.array([[0, 0, -1], [0, 0, -1], [0, 0, -1], [0, 0, 1]])
    r = scene.trace_closest(origins, dirs)
    assert list(r) == ["t", "instance_id", "primitive_id", "global_primitive_id", "hit", "is_back_face", "normal",
                       "geometric_normal", "material_id"]
    np.testing.assert_allclose(r["t"][[0, 1, 3]], [3, 1, 1])
    assert r["t"][2] == np.float32(1e30)
    assert list(r["hit"]) == [True, True, False, True]
    assert list(r["instance_id"]) == [1, 0, -1, 0]
    assert list(r["global_primitive_id"]) == [3, 0, -1, 1]
    assert list(r["is_back_face"]) == [False, False, False, True]
    np.testing.assert_array_equal(r["geometric_normal"][3], [0, 0, -1])
    assert list(r["material_id"]) == [3, 3, -1, 3]

    empty = scene.trace_closest(np.zeros((0, 3)), np.zeros((0, 3)))
    assert len(empty) == 9 and all(a.shape[0] == 0 for a in empty.values())
    for o, d in ((np.zeros((2, 2)), np.zeros((2, 2))), (np.zeros((2, 3)), np.zeros((3, 3)))):
        with pytest.raises(ValueError, match=r"origins and directions must have matching shape \(N, 3\)"):
            scene.trace_closest(o, d)
    near = scene.trace_closest([[0.5, 0.5, 1]], [[0, 0, -1]], t_min=0.0, t_max=0.5)
    assert not near["hit"][0] and near["t"][0] == 0.5


def test_concurrent_python_threads_get_identical_results(te):
    import threading

    scene = te.EmbreeSceneManager()
    v, t = unit_square()
    m = scene.add_mesh(v, NO_NORMALS, t)
    xforms = np.zeros((400, 12), np.float32)
    xforms[:, [0, 5, 10]] = 1
    xforms[:, 3] = np.arange(400) % 20
    xforms[:, 7] = np.arange(400) // 20
    xforms[:, 11] = np.random.default_rng(1).uniform(0, 3, 400)
    scene.add_instances_xform(m, xforms)
    scene.build()
    rng = np.random.default_rng(2)
    origins = np.column_stack([rng.uniform(0, 20, 50000), rng.uniform(0, 20, 50000), np.full(50000, 10.0)])
    dirs = np.tile([0.0, 0.0, -1.0], (50000, 1))
    expected = scene.trace_closest(origins, dirs)
    results = [None, None]

    def work(k):
        results[k] = scene.trace_closest(origins, dirs)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(2)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    for r in results:
        for key in expected:
            np.testing.assert_array_equal(r[key], expected[key])
