import math

import numpy as np
import pytest

from scene_fixtures import CROWN_LABELS, add_quad, crown_over_soil
from scene_fixtures import looking_down as camera

SUN = np.array([-1.0, 0.0, 1.0], np.float32) / math.sqrt(2.0)  # 45 degrees, light travelling toward +x
DOC = "Classify what each pixel of an orthographic image sees: sunlit or shaded leaf or soil."


def strip_scene(te, rows=1, sensor_type=0):
    """Six 2 m pixel columns over x in [0, 12], `rows` 2 m rows over y in [0, 10]:
    0 a flat leaf at 3 m (x in [0, 3]): sunlit leaf;
    1 half that leaf, half the ground in its shadow (x in [3, 6]);
    2 ground in the shadow: shaded soil;    3 open ground: sunlit soil;
    4 a leaf tilted 60 degrees, its visible side turned away from the sun: shaded leaf;
    5 nothing."""
    s = te.EmbreeSceneManager()
    s.upload_spectral_params([0.0])
    m = s.add_material(0, 0)
    add_quad(s, [[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0]], m)  # instance 0: the soil
    add_quad(s, [[0, 0, 3], [3, 0, 3], [3, 10, 3], [0, 10, 3]], m)
    top = 0.05 + 2.0 * math.tan(math.radians(60.0))
    add_quad(s, [[8, 0, top], [10, 0, 0.05], [10, 10, 0.05], [8, 10, top]], m)
    s.set_emitter(0, SUN, 0)
    s.set_sensor(sensor_type, 6, rows, 12.0, 2.0 * rows, camera(6.0, rows))
    s.build()
    return s


def test_labels_and_fractions_of_the_four_components(te):
    s = strip_scene(te)
    out = te.simulate_four_component_cpu(s, num_samples=64, terrain_instance_id=0)
    assert list(out) == ["labels", "fractions", "_execution"]
    assert out["labels"].dtype == np.uint8 and out["labels"].shape == (1, 6)
    assert out["fractions"].dtype == np.float32 and out["fractions"].shape == (1, 6, 4)
    labels, fractions = out["labels"][0], out["fractions"][0]
    assert labels[[0, 2, 3, 4, 5]].tolist() == [2, 3, 1, 4, 0]
    expected = np.zeros((6, 4), np.float32)
    expected[0, 1] = expected[2, 2] = expected[3, 0] = expected[4, 3] = 1.0
    np.testing.assert_array_equal(fractions[[0, 2, 3, 4, 5]], expected[[0, 2, 3, 4, 5]])
    # The mixed pixel: about half sunlit leaf, half shaded soil, every sample seeing one of them.
    assert fractions[1, 0] == 0.0 and fractions[1, 3] == 0.0
    assert fractions[1, 1] + fractions[1, 2] == 1.0
    assert fractions[1, 1] == pytest.approx(0.5, abs=4 * math.sqrt(0.25 / 64))
    assert out["_execution"] == {"backend": "embree", "workflow": "four_component_classification",
                                 "executor": "embree.cpu.four_component", "native": True}
    # Without soil every hit is vegetation.
    leaf_only = te.simulate_four_component_cpu(s, num_samples=64)
    assert leaf_only["labels"][0].tolist() == [2, labels[1] if labels[1] == 2 else 4, 4, 2, 4, 0]
    assert not leaf_only["fractions"][..., [0, 2]].any()


def test_a_turbid_crown_is_leaf_at_its_boundary_whatever_its_leaf_area(te):
    # Leaf area density 0.1: the crown lets 90 % of vertical rays through, yet every ray reaching it is a leaf,
    # and the soil behind it in the sun's direction is shaded.
    out = te.simulate_four_component_cpu(crown_over_soil(te.EmbreeSceneManager(), 0.1), num_samples=16,
                                         terrain_instance_id=0)
    np.testing.assert_array_equal(out["labels"], CROWN_LABELS)
    np.testing.assert_array_equal(out["fractions"], np.eye(5, 4, -1, dtype=np.float32)[CROWN_LABELS])


def test_ties_go_to_the_lower_component(te):
    # The mixed pixel's counts are read back from its fractions; some sample counts tie them.
    s = strip_scene(te)
    ties = 0
    for n in range(2, 81, 2):
        out = te.simulate_four_component_cpu(s, num_samples=n, terrain_instance_id=0)
        leaf, soil = (round(float(f) * n) for f in out["fractions"][0, 1, 1:3])
        assert leaf + soil == n
        ties += leaf == soil
        assert out["labels"][0, 1] == (2 if leaf >= soil else 3), n
    assert ties > 0


def test_results_do_not_depend_on_the_thread_count(te):
    s = strip_scene(te, rows=5)
    one = te.simulate_four_component_cpu(s, num_samples=16, terrain_instance_id=0, num_threads=1)
    eight = te.simulate_four_component_cpu(s, num_samples=16, terrain_instance_id=0, num_threads=8)
    np.testing.assert_array_equal(one["labels"], eight["labels"])
    np.testing.assert_array_equal(one["fractions"], eight["fractions"])
    assert one["labels"][:, 0].tolist() == [2] * 5


def test_periodic_scene_is_seen_through_its_base_tile(te):
    # A 10 m tile: ground with a leaf at 3 m over x in [0, 3]; its shadow [3, 6] wraps nowhere.
    s = te.EmbreeSceneManager()
    s.upload_spectral_params([0.0])
    m = s.add_material(0, 0)
    add_quad(s, [[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0]], m)
    add_quad(s, [[0, 0, 3], [3, 0, 3], [3, 10, 3], [0, 10, 3]], m)
    s.set_emitter(0, SUN, 0)
    s.set_repetitive(5, 10.0, 10.0)
    s.build()
    results = []
    for x in (5.0, 35.0, -25.0):  # the same view, three tiles apart
        s.set_sensor(0, 5, 1, 10.0, 2.0, camera(x, 5.0))
        results.append(te.simulate_four_component_cpu(s, num_samples=16, terrain_instance_id=0))
    for r in results:
        # Column 1 is mixed (leaf and its shadow).
        assert r["labels"][0, [0, 2, 3, 4]].tolist() == [2, 3, 1, 1]
        # The copies' camera rays differ by round-off: at most one sample moves across an edge.
        np.testing.assert_allclose(r["fractions"], results[0]["fractions"], atol=1.5 / 16)


def test_edge_cases_and_refusals(te):
    # The signature, then the text, which opens with the summary above.
    signature, _, text = te.simulate_four_component_cpu.__doc__.partition("\n\n")
    assert signature.startswith("simulate_four_component_cpu(") and signature.endswith(") -> dict")
    assert text.splitlines()[0] == DOC
    s = strip_scene(te, rows=2)
    # No samples would classify every pixel as "nothing seen"; a sensor without columns has no image.
    with pytest.raises(ValueError, match="^num_samples must be at least 1$"):
        te.simulate_four_component_cpu(s, num_samples=0)
    with pytest.raises(ValueError, match="^sensor width must be at least 1$"):
        s.set_sensor(0, 0, 2, 12.0, 4.0, camera(6.0, 2.0))
    # A perspective sensor is taken as orthographic: its rays run along its axis.
    perspective = te.simulate_four_component_cpu(strip_scene(te, sensor_type=1), 8, 0)
    orthographic = te.simulate_four_component_cpu(strip_scene(te), 8, 0)
    np.testing.assert_array_equal(perspective["fractions"], orthographic["fractions"])
