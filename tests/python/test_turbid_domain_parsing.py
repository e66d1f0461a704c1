import numpy as np
import pytest

U64_MAX = 2**64 - 1
CAST_ERROR = RuntimeError  # the binding layer's refusal of a value it cannot convert


def component(medium, model, **changes):
    c = {
        "instance_id": 1,
        "model_id": model,
        "medium_id": medium,
        "geometry_id": 2,
        "bounds_min": [0, 0, 0],
        "bounds_max": [1, 1, 1],
        "leaf_area_density": 2.0,
        "leaf_length": 0.1,
        "leaf_width": 0.05,
        "leaf_angle_distribution": "spherical",
    }
    c.update(changes)
    return {k: v for k, v in c.items() if v is not None}


def domain(*components, **changes):
    d = {
        "components": list(components) or [component(100, 10), component(101, 11)],
        "vertices": np.zeros((4, 3), np.float32),
        "triangles": np.array([[0, 1, 2], [0, 2, 3]], np.uint32),
    }
    d.update(changes)
    return {k: v for k, v in d.items() if v is not None}


def test_a_full_description_reaches_the_native_request(tt):
    vertices = np.arange(12, dtype=np.float32).reshape(4, 3)
    a = component(
        100, 10, object_to_world=list(range(12)), sidedness=1, closed_orientation=-1,
        leaf_angle_distribution="uniform", property_ids=[5, 6, 7, U64_MAX],
    )
    d = domain(
        a, component(101, 11, instance_id=3, geometry_id=4),
        vertices=vertices, overlap_offsets=[0, 1, 1], overlap_medium_ids=[101],
        component_vertex_offsets=np.array([0, 2, 4], np.int64), part_triangle_offsets=[0, 2],
        contract_revision=1, domain_key=9, domain_revision=2, geometry_revision=3, transport_revision=4,
        property_revision=5, illumination_revision=6, microclimate_revision=7, sampling_revision=8,
    )
    r = tt.parse_domain_description(d, "high", seed=77, sample_budget=0, candidate_limit=2**32 - 1)

    assert r["vertices_address"] == vertices.ctypes.data  # float32 C arrays are used in place
    np.testing.assert_array_equal(r["vertices"], vertices)
    np.testing.assert_array_equal(r["triangles"], d["triangles"])
    assert r["component_vertex_offsets"] == [0, 2, 4] and r["part_triangle_offsets"] == [0, 2]
    assert r["component_triangle_offsets"] == [] and r["component_part_offsets"] == []
    assert r["overlap_offsets"] == [0, 1, 1] and r["overlap_medium_ids"] == [101]
    assert (r["domain_key"], r["contract_revision"], r["sampling_revision"]) == (9, 1, 8)
    assert r["revisions"] == [2, 3, 4, 5, 6, 7]
    assert r["candidate_limit"] == 2**32 - 1
    assert r["sampling"] == {
        "quality": 2, "sample_budget": 16384, "seed": 77,
        "orientation_theta_bins": 4, "orientation_phi_bins": 8, "max_samples_per_leaf_cell": 64,
    }
    first, second = r["components"]
    assert first["object_to_world"] == list(range(12))
    assert (first["sidedness"], first["closed_orientation"], first["leaf_angle_distribution"]) == (1, -1, 5)
    assert first["property_ids"] == [5, 6, 7, U64_MAX]
    assert (second["instance_id"], second["model_id"], second["medium_id"], second["geometry_id"]) == (3, 11, 101, 4)
    assert second["object_to_world"] == [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0]
    assert (second["sidedness"], second["closed_orientation"], second["property_ids"]) == (2, 1, [0, 0, 0, 0])
    assert second["leaf_area_density"] == pytest.approx(2.0) and second["leaf_width"] == pytest.approx(0.05)
    # Set only by the native domain build, never by the parser.
    assert (second["parent_medium_id"], second["linked_medium_id"], second["boundary_geometry_kind"]) == (
        U64_MAX, U64_MAX, 0)


def test_defaults_of_a_minimal_description(tt):
    r = tt.parse_domain_description(domain(vertices=np.zeros((4, 3), np.float64)), "preview", sample_budget=3)
    assert r["overlap_offsets"] == [0, 0, 0] and r["overlap_medium_ids"] == []
    assert r["revisions"] == [1] * 6 and r["sampling_revision"] == 1
    assert (r["domain_key"], r["contract_revision"], r["candidate_limit"]) == (0, 1, 0)
    assert r["sampling"]["sample_budget"] == 3 and r["sampling"]["quality"] == 0


TWO_D = np.zeros((2, 2), np.uint64)


@pytest.mark.parametrize(
    "description, error, message",
    [
        (domain(triangles=None, vertices="not even an array"), ValueError,
         "Turbid sampling diagnostic requires components, vertices, and triangles"),
        (domain(vertices=np.zeros((4, 4), np.float32)), ValueError, "vertices must have float32 shape [n, 3]"),
        (domain(vertices=["a", "b", "c"]), ValueError, "vertices must have float32 shape [n, 3]"),
        (domain(triangles=[0, 1, 2]), ValueError, "triangles must have uint32 shape [n, 3]"),
        (domain(component_vertex_offsets=TWO_D), ValueError,
         "component_vertex_offsets must have uint64 shape [owners+1]"),
        (domain(part_triangle_offsets=TWO_D), ValueError, "part_triangle_offsets must have uint64 shape [parts+1]"),
        (domain(component(100, 10, object_to_world=[1] * 11)), ValueError, "object_to_world must contain 12 values"),
        (domain(component(100, 10, bounds_min=[0, 0])), ValueError, "bounds_min must contain 3 values"),
        (domain(component(100, 10, property_ids=[1, 2, 3])), ValueError,
         "property_ids must contain four stable identifiers"),
        (domain(component(100, 10, leaf_angle_distribution="Spherical")), ValueError,
         "unknown de Wit leaf-angle distribution: Spherical"),
        (domain(component(100, 10, medium_id=None)), KeyError, "medium_id"),
        (domain(component(100, 10, leaf_angle_distribution=None)), KeyError, "leaf_angle_distribution"),
        (domain(component(100, 10, sidedness=256)), OverflowError, "sidedness must be an integer in [0, 255]"),
        (domain(component(-1, 10)), OverflowError, "medium_id must be an integer in [0, 18446744073709551615]"),
        (domain(component(100, 10, model_id=2.0)), CAST_ERROR, "to an integer (model_id)"),
        (domain(component(100, 10, leaf_length="long")), CAST_ERROR, "to a float (leaf_length)"),
        (domain(component(100, 10, leaf_width=np.ones(2))), CAST_ERROR, "to a float (leaf_width)"),
        (domain(component(100, 10, property_ids=[1, 2, 3, -4])), OverflowError,
         "property_ids must be an integer in [0, 18446744073709551615]"),
        (domain(overlap_offsets=[0, 0.5]), CAST_ERROR, "to an integer (overlap_offsets)"),
        (domain(components=[7]), CAST_ERROR, "to a dict (components)"),
        (domain(components=[]), ValueError, "Turbid domain must contain at least one placed component"),
        (domain(component(100, 10, bounds_min=None, bounds_max=None)), ValueError,
         "Turbid component bounds must have positive extent"),
        (domain(component(100, 10, bounds_max=[1, 1, np.inf])), ValueError,
         "component bounds contains a non-finite value"),
        (domain(component(100, 10, leaf_area_density=0.0)), ValueError,
         "Turbid leaf density and dimensions must be positive"),
        (domain(component(100, 10, closed_orientation=0)), ValueError,
         "Turbid closed-boundary orientation must be -1 or +1"),
        (domain(component(100, 10, closed_orientation=2)), ValueError,
         "Turbid closed-boundary orientation must be -1 or +1"),
        (domain(component(100, 10, instance_id=U64_MAX)), ValueError,
         "Turbid component stable identifiers are missing"),
        (domain(component(100, 10), component(100, 11, instance_id=2)), ValueError, "duplicate stable medium id"),
        (domain(component(100, 10), component(101, 10)), ValueError, "duplicate stable instance-component id"),
        (domain(overlap_offsets=[0, 1, 1], overlap_medium_ids=[100]), ValueError,
         "Turbid overlap cannot reference the same medium"),
        (domain(overlap_offsets=[0, 2, 2], overlap_medium_ids=[101, 101]), ValueError,
         "duplicate Turbid overlap edge"),
        (domain(overlap_offsets=[0, 1]), ValueError, "overlap buffer length mismatch"),
        (domain(contract_revision=2), ValueError, "incompatible Turbid contract revision"),
        (domain(geometry_revision=0), ValueError, "geometry revision must be non-zero"),
    ],
)
def test_parse_and_validate_refuse_with_the_first_broken_rule(tt, description, error, message):
    with pytest.raises(error) as raised:
        tt.parse_domain_description(description)
    if message:
        assert message in str(raised.value)


def test_unknown_quality_and_candidate_limit_are_refused_after_the_description(tt):
    with pytest.raises(ValueError, match="^unknown Turbid sampling quality: best$"):
        tt.parse_domain_description(domain(), "best")
    with pytest.raises(ValueError, match="object_to_world"):
        tt.parse_domain_description(domain(component(1, 1, object_to_world=[])), "best")
    with pytest.raises(OverflowError, match="^Turbid candidate limit exceeds uint32 candidate indexing$"):
        tt.parse_domain_description(domain(), candidate_limit=2**32)


SAMPLING = {
    "quality": "standard",
    "sample_budget": 0,
    "seed": 5,
    "orientation_theta_bins": 4,
    "orientation_phi_bins": 8,
    "max_samples_per_leaf_cell": 64,
}


def sampling(**changes):
    s = dict(SAMPLING, **changes)
    return {k: v for k, v in s.items() if v is not None}


@pytest.mark.parametrize("quality, budget", [("preview", 512), ("standard", 4096), ("high", 16384)])
def test_a_zero_budget_takes_the_quality_default(tt, quality, budget):
    assert tt.parse_sampling_config(sampling(quality=quality))["sample_budget"] == budget


@pytest.mark.parametrize(
    "changes, error, message",
    [
        ({"sample_budget": 4194303}, None, ""),
        ({"orientation_theta_bins": 46340, "orientation_phi_bins": 46340}, None, ""),
        ({"sample_budget": 4194304}, OverflowError,
         "Turbid accepted sample budget exceeds the native candidate/index limit"),
        ({"orientation_theta_bins": 65536, "orientation_phi_bins": 65536}, ValueError,
         "Turbid orientation exceeds native device indexing"),
        ({"orientation_theta_bins": 0}, ValueError, "Turbid orientation dimensions must be positive"),
        ({"max_samples_per_leaf_cell": 0}, ValueError, "Turbid maximum samples per leaf cell must be positive"),
        ({"quality": "ultra"}, ValueError, "unknown Turbid sampling quality: ultra"),
        ({"quality": "ultra", "seed": None}, KeyError, "seed"),
        ({"sample_budget": -1}, OverflowError, "sample_budget must be an integer in [0, 4294967295]"),
        ({"sample_budget": 2**32}, OverflowError, "sample_budget must be an integer in [0, 4294967295]"),
        ({"seed": 1.0}, CAST_ERROR, "to an integer (seed)"),
        ({"max_samples_per_leaf_cell": np.array([8, 8])}, CAST_ERROR, "to an integer (max_samples_per_leaf_cell)"),
        ({"quality": 1}, CAST_ERROR, "to a str (quality)"),
    ],
)
def test_sampling_configuration_rules(tt, changes, error, message):
    if error is None:
        config = tt.parse_sampling_config(sampling(**changes))
        for key, value in changes.items():
            assert config[key] == value
        return
    with pytest.raises(error) as raised:
        tt.parse_sampling_config(sampling(**changes))
    assert message in str(raised.value)


def test_a_domain_request_joins_description_and_sampling(tt):
    config = sampling(quality="preview", sample_budget=100, seed=9, orientation_theta_bins=6)
    r = tt.parse_domain_request(domain(component(100, 1, geometry_id=2)), config)
    assert r["sampling"] == {
        "quality": 0, "sample_budget": 100, "seed": 9,
        "orientation_theta_bins": 6, "orientation_phi_bins": 8, "max_samples_per_leaf_cell": 64,
    }
    assert r["candidate_limit"] == 102400
    assert r["domain_key"] == 0x66E7E1BF4349DE4A
    # The description is not validated here: the domain build does that next.
    assert tt.parse_domain_request(domain(components=[]), config)["domain_key"] == 0x249B979267E08809


def test_the_derived_key_ignores_instances_and_media_and_keeps_a_given_key(tt):
    config = sampling()
    key = tt.parse_domain_request(domain(component(100, 1, geometry_id=2)), config)["domain_key"]
    moved = domain(component(555, 1, geometry_id=2, instance_id=44, leaf_area_density=9.0))
    assert tt.parse_domain_request(moved, config)["domain_key"] == key
    assert tt.parse_domain_request(domain(component(100, 1, geometry_id=3)), config)["domain_key"] != key
    assert tt.parse_domain_request(domain(domain_key=7), config)["domain_key"] == 7
