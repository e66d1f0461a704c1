"""simulate_four_component on Vulkan beside simulate_four_component_cpu on the same scenes."""

import math

import numpy as np
import pytest

from scene_fixtures import CROWN_LABELS, NO_NORMALS, add_quad, crown_over_soil
from scene_fixtures import looking_down as camera

SUN = np.array([-1.0, 0.0, 1.0], np.float32) / math.sqrt(2.0)
DOC = "Classify what each pixel of an orthographic image sees: sunlit or shaded leaf or soil."


def bare_ground(s, sun=(0.0, 0.0, 1.0)):
    s.upload_spectral_params([0.0])
    add_quad(s, [[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0]], s.add_material(0, 0))
    s.set_emitter(0, np.array(sun, np.float32), 0)
    s.set_sensor(0, 4, 3, 8.0, 6.0, camera(5.0, 5.0))
    s.build()
    return s


def canopy(s, sensor_type=0):
    """Ground (instance 0) under 150 leaf triangles at 1-3 m, lit at 45 degrees."""
    rng = np.random.default_rng(7)
    s.upload_spectral_params([0.0])
    m = s.add_material(0, 0)
    add_quad(s, [[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0]], m)
    for _ in range(150):
        c = rng.uniform([1, 1, 1], [9, 9, 3])
        tri = (c + rng.uniform(-1.2, 1.2, (3, 3))).astype(np.float32)
        s.add_instance(s.add_mesh(tri, NO_NORMALS, [[0, 1, 2]], m), 0, 0, 0)
    s.set_emitter(0, SUN, 0)
    s.set_sensor(sensor_type, 10, 10, 10.0, 10.0, camera(5.0, 5.0))
    s.build()
    return s


def test_bare_ground_under_a_zenith_sun_is_sunlit_soil(tv, vk_scene):
    out = bare_ground(vk_scene()).simulate_four_component(num_samples=4, terrain_instance_id=0)
    assert list(out) == ["labels", "fractions", "_execution"]
    assert out["labels"].dtype == np.uint8 and out["labels"].flags["C_CONTIGUOUS"]
    assert out["labels"].shape == (3, 4) and out["fractions"].shape == (3, 4, 4)
    assert (out["labels"] == 1).all()
    np.testing.assert_array_equal(out["fractions"], np.broadcast_to([1, 0, 0, 0], (3, 4, 4)))
    assert out["_execution"] == {"backend": "vulkan", "workflow": "four_component_classification",
                                 "executor": "vulkan.rayquery.four_component", "native": True}


def test_canopy_classes_agree_with_the_processor(te, vk_scene):
    n = 32
    gpu = canopy(vk_scene()).simulate_four_component(num_samples=n, terrain_instance_id=0)
    cpu = te.simulate_four_component_cpu(canopy(te.EmbreeSceneManager()), num_samples=n, terrain_instance_id=0)
    assert set(np.unique(gpu["labels"])) <= {1, 2, 3, 4}
    # Every class occurs: the scene tests all four.
    assert len(np.unique(gpu["labels"])) == 4
    total = gpu["fractions"].shape[0] * gpu["fractions"].shape[1] * n
    p = cpu["fractions"].reshape(-1, 4).mean(0)
    sigma = np.sqrt(np.maximum(p * (1 - p), 1.0 / total) / total)
    np.testing.assert_array_less(np.abs(gpu["fractions"].reshape(-1, 4).mean(0) - p), 4 * sigma)
    # The same streams and rules: labels differ at most where round-off moves a sample across an edge.
    assert (gpu["labels"] == cpu["labels"]).mean() >= 0.9


def test_a_turbid_crown_is_leaf_at_its_boundary_whatever_its_leaf_area(vk_scene):
    out = crown_over_soil(vk_scene(), 0.1).simulate_four_component(num_samples=16, terrain_instance_id=0)
    np.testing.assert_array_equal(out["labels"], CROWN_LABELS)


def test_periodic_scene_is_seen_through_its_base_tile(vk_scene):
    s = vk_scene()
    s.upload_spectral_params([0.0])
    m = s.add_material(0, 0)
    add_quad(s, [[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0]], m)
    add_quad(s, [[0, 0, 3], [3, 0, 3], [3, 10, 3], [0, 10, 3]], m)
    s.set_emitter(0, SUN, 0)
    s.set_repetitive(5, 10.0, 10.0)
    s.build()
    for x in (5.0, 35.0, -25.0):  # the same view, three tiles apart
        s.set_sensor(0, 5, 1, 10.0, 2.0, camera(x, 5.0))
        out = s.simulate_four_component(num_samples=16, terrain_instance_id=0)
        assert out["labels"][0, [0, 2, 3, 4]].tolist() == [2, 3, 1, 1]


def test_refusals_and_arguments(tv, vk_scene):
    # The signature, then the text, which opens with the summary above.
    signature, _, text = tv.VulkanSceneManager.simulate_four_component.__doc__.partition("\n\n")
    assert signature.startswith("simulate_four_component(") and signature.endswith(") -> dict")
    assert text.splitlines()[0] == DOC
    with pytest.raises(RuntimeError, match="^Vulkan: build the scene before FourComponent classification$"):
        vk_scene().simulate_four_component(num_samples=0)
    s = bare_ground(vk_scene())
    with pytest.raises(ValueError, match=r"^Vulkan FourComponent num_samples must be positive \(num_samples 0\)$"):
        s.simulate_four_component(num_samples=0)
    # A perspective camera is taken as orthographic: its rays run along its axis.
    s.set_sensor(1, 4, 3, 8.0, 6.0, camera(5.0, 5.0))
    perspective = s.simulate_four_component(2, 0)
    s.set_sensor(0, 4, 3, 8.0, 6.0, camera(5.0, 5.0))
    a = s.simulate_four_component(2, 0)
    np.testing.assert_array_equal(perspective["fractions"], a["fractions"])
    b = s.simulate_four_component(terrain_instance_id=0, num_samples=2)
    np.testing.assert_array_equal(a["labels"], b["labels"])
    # Without a terrain instance the ground is vegetation.
    assert (s.simulate_four_component(num_samples=2)["labels"] == 2).all()
