import numpy as np
import pytest

U64_MAX = 2**64 - 1
CAST_ERROR = RuntimeError  # the binding layer's refusal of a value it cannot convert

# Corner tetrahedron with outward faces.
TETRA_VERTICES = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]]
TETRA_TRIANGLES = [[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]]


def owner(owner_id, medium, **changes):
    o = {"owner_id": owner_id, "instance_id": 10 + owner_id, "model_id": 20 + owner_id, "medium_id": medium,
         "domain_key": 40}
    o.update(changes)
    return {k: v for k, v in o.items() if v is not None}


def part(part_id, owner_id, medium, instance, **changes):
    p = {
        "part_id": part_id, "owner_id": owner_id, "medium_id": medium, "alias_medium_id": U64_MAX,
        "domain_key": 40, "backend_instance_id": instance, "bounds_min": [0, 0, 0], "bounds_max": [1, 1, 1],
        "volume": 1 / 6, "vertex_offset": 0, "vertex_count": 4, "triangle_offset": 0, "triangle_count": 4,
    }
    p.update(changes)
    return {k: v for k, v in p.items() if v is not None}


def relations(**changes):
    """Two owners (media 3 and 5), each bounded by the same tetrahedron; 5 also by a shifted copy."""
    r = {
        "contract_revision": 1,
        "relation_revision": 4,
        "owners": [owner(1, 3), owner(2, 5)],
        "parts": [part(7, 1, 3, 0), part(8, 2, 5, 1), part(9, 2, 5, 2, alias_medium_id=6, shift=[2, 0, 0])],
        "overlaps": np.array([[3, 5]], np.uint64),
        "vertices": np.array(TETRA_VERTICES, np.float32),
        "triangles": np.array(TETRA_TRIANGLES, np.uint32),
    }
    r.update(changes)
    return {k: v for k, v in r.items() if v is not None}


def test_every_record_reaches_the_native_relations(tt):
    r = tt.parse_scene_relations(relations(vertices=np.array(TETRA_VERTICES, np.float64), triangles=TETRA_TRIANGLES))
    assert (r["contract_revision"], r["relation_revision"], r["content_hash"]) == (1, 4, 0)
    assert r["owners"] == [(1, 11, 21, 3, 40), (2, 12, 22, 5, 40)]
    assert [p["ids"] for p in r["parts"]] == [
        (7, 1, 3, U64_MAX, 40, 0), (8, 2, 5, U64_MAX, 40, 1), (9, 2, 5, 6, 40, 2)]
    copy = r["parts"][2]
    assert copy["shift"] == [2, 0, 0] and r["parts"][0]["shift"] == [0, 0, 0]
    assert copy["bounds_min"] == [0, 0, 0] and copy["bounds_max"] == [1, 1, 1]
    assert copy["volume"] == 1 / 6
    assert copy["ranges"] == (0, 4, 0, 4)
    assert r["overlaps"] == [(3, 5)]
    assert r["vertices"] == [c for v in TETRA_VERTICES for c in v]
    assert r["triangles"] == [i for t in TETRA_TRIANGLES for i in t]


def test_relations_without_owners_or_geometry_are_valid(tt):
    r = tt.parse_scene_relations(relations(
        owners=[], parts=[], overlaps=np.zeros((0, 2)), vertices=np.zeros((0, 3)), triangles=np.zeros((0, 3))))
    assert r["owners"] == [] and r["parts"] == [] and r["vertices"] == []


@pytest.mark.parametrize(
    "changes, error, message",
    [
        ({"overlaps": np.zeros((1, 3)), "vertices": np.zeros(3)}, ValueError,
         "Turbid global overlaps must have [n,2] shape"),
        ({"overlaps": [3, 5]}, ValueError, "Turbid global overlaps must have [n,2] shape"),
        ({"overlaps": "3, 5"}, ValueError, "Turbid global overlaps must have [n,2] shape"),
        ({"vertices": np.zeros((4, 2))}, ValueError, "Turbid scene relation geometry must have [n,3] shapes"),
        ({"triangles": [0, 1, 2]}, ValueError, "Turbid scene relation geometry must have [n,3] shapes"),
        ({"relation_revision": None}, KeyError, "relation_revision"),
        ({"parts": [part(7, 1, 3, 0, volume=None)]}, KeyError, "volume"),
        ({"parts": [part(7, 1, 3, 0, bounds_max=[1, 1])]}, ValueError, "bounds_max must contain 3 values"),
        ({"parts": [part(7, 1, 3, -2**31 - 1)]}, OverflowError,
         "backend_instance_id must be an integer in [-2147483648, 2147483647]"),
        ({"owners": [owner(-1, 3)]}, OverflowError, "owner_id must be an integer in [0, 18446744073709551615]"),
        ({"parts": [part(7, 1, 3, 0, volume=[1.0, 2.0])]}, CAST_ERROR, "to a float (volume)"),
        ({"owners": [7]}, CAST_ERROR, "to a dict (owners)"),
        ({"owners": [owner(1, 3, domain_key=0)]}, ValueError, "Turbid scene owner stable identifier is reserved"),
        ({"parts": [part(7, 1, 3, 0, bounds_max=None)]}, ValueError, "invalid Turbid scene part bounds or shift"),
        ({"overlaps": np.array([[5, 3]])}, ValueError, "invalid Turbid global overlap relation"),
        ({"contract_revision": 2}, ValueError, "incompatible Turbid scene relation contract revision"),
    ],
)
def test_shapes_keys_and_rules_are_refused(tt, changes, error, message):
    with pytest.raises(error) as raised:
        tt.parse_scene_relations(relations(**changes))
    assert message in str(raised.value)
