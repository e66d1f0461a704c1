"""Independent re-implementation of the state-field metadata content hash.

The C++ suite asserts the same expected values for the same records
(tests/cpp/common/state_fields/test_state_field_hash.cpp), so a drift on either side
fails one of the two. Run this file directly to print the values.
"""

import struct

import pytest

MASK = (1 << 64) - 1
SEED = 0xCBF29CE484222325


def combine(h, v):
    return (h ^ ((v + 0x9E3779B97F4A7C15 + (h << 6) + (h >> 2)) & MASK)) & MASK


def u(v):
    assert v >= 0
    return v & MASK


def i32(v):
    # Sign-extended to 64 bits.
    return v & MASK


def dbl(v):
    return struct.unpack("<Q", struct.pack("<d", v))[0]


def metadata_hash(r):
    words = [
        u(r["producer"]), u(r["producer_revision"]), u(r["state_revision"]),
        i32(r["value_type"]), i32(r["quantity"]), i32(r["domain"]), i32(r["layout"]),
        i32(r["element_count"]), i32(r["band_count"]), u(r["dependency_mask"]),
        *[u(x) for x in r["dependency_revisions"]],
        u(r["provenance_schema"]), u(r["semantic_quantity"]), u(r["semantic_id"]),
        u(r["unit"]), u(r["topology"]), u(r["normalization"]), i32(r["axis_count"]),
    ]
    for kind, extent, identity in r["axes"][: max(0, min(r["axis_count"], 4))]:
        words += [u(kind), i32(extent), u(identity)]
    vk, valid, count, mask = r["validity"]
    ck, iterations, residual, tolerance = r["convergence"]
    uk, resource, source, bound = r["uncertainty"]
    words += [u(vk), u(valid), u(count), u(mask)]
    words += [u(ck), i32(iterations), dbl(residual), dbl(tolerance)]
    words += [u(uk), i32(resource), u(source), dbl(bound)]
    words.append(i32(r["upstream_count"]))
    for h, role in r["upstream"][: max(0, min(r["upstream_count"], 8))]:
        words += [u(h), u(role)]
    h = SEED
    for w in words:
        h = combine(h, w)
    return h or 1


def values_hash(values):
    h = SEED
    for v in values:
        h = combine(h, struct.unpack("<I", struct.pack("<f", v))[0])
    return h or 1


def record(**fields):
    r = {
        "producer": 0, "producer_revision": 0, "state_revision": 0, "value_type": 0, "quantity": 0,
        "domain": 0, "layout": 0, "element_count": 0, "band_count": 0, "dependency_mask": 0,
        "dependency_revisions": [0] * 9, "provenance_schema": 0, "semantic_quantity": 0, "semantic_id": 0,
        "unit": 0, "topology": 0, "normalization": 0, "axis_count": 0, "axes": [(0, 0, 0)] * 4,
        "validity": (0, 0, 0, 0), "convergence": (0, 0, 0.0, 0.0), "uncertainty": (0, 0, 0, 0.0),
        "upstream_count": 0, "upstream": [(0, 0)] * 8,
    }
    r.update(fields)
    return r


# The same records are built field by field in the C++ test.
RECORDS = {
    "all_zero": record(),
    "primitive_apar": record(
        producer=4, producer_revision=1, state_revision=3, value_type=1, quantity=9, layout=1,
        element_count=4, band_count=2, provenance_schema=1, semantic_quantity=9, semantic_id=9,
        unit=3, topology=1, normalization=3, axis_count=2,
        axes=[(1, 4, 0), (2, 2, 0), (0, 0, 0), (0, 0, 0)],
        validity=(1, 8, 8, 0), convergence=(1, 0, 0.0, 0.0), uncertainty=(1, -1, 0, 0.0),
        upstream_count=2, upstream=[(0x0629C6F76C79ED3B, 1), (3, 2)] + [(0, 0)] * 6,
    ),
    "turbid_converged": record(
        producer=3, producer_revision=5, state_revision=0xFFFFFFFFFFFFFFFF, value_type=1, quantity=19,
        domain=1, element_count=1000, band_count=3, dependency_mask=(1 << 0) | (1 << 4) | (1 << 8) | (1 << 40),
        dependency_revisions=[11, 0, 0, 0, 12, 0, 0, 0, 13], provenance_schema=1, semantic_quantity=10,
        semantic_id=0x8DBBE194EFFE3527, unit=7, topology=2, normalization=5, axis_count=3,
        axes=[(3, 1000, 0xABCDEF0123456789), (4, 1, 2), (2, 3, 0), (0, 0, 0)],
        validity=(2, 2999, 3000, 77), convergence=(2, 7, 0.25, 0.5), uncertainty=(5, 3, 99, 1.5e-3),
        upstream_count=3, upstream=[(21, 1), (22, 2), (21, 3)] + [(0, 0)] * 5,
    ),
    "negative_counts": record(
        producer=2, producer_revision=1, state_revision=1, value_type=0, quantity=5, element_count=-7,
        band_count=1, provenance_schema=1, semantic_quantity=5, semantic_id=5, unit=2, topology=1,
        normalization=1, axis_count=-1, axes=[(1, 7, 0)] * 4, validity=(1, 7, 7, 0),
        convergence=(4, -2, -0.0, float("inf")), uncertainty=(1, -1, 0, 0.0),
        upstream_count=-3, upstream=[(5, 1)] * 8,
    ),
}

EXPECTED = {
    "all_zero": 0x465AC6204FE13E6E,
    "primitive_apar": 0x545DB1B34E045CCF,
    "turbid_converged": 0x002FD8C7C6F77FE7,
    "negative_counts": 0xC66446918F218310,
}


@pytest.mark.parametrize("name", sorted(RECORDS))
def test_metadata_hash_matches_the_native_vectors(name):
    assert metadata_hash(RECORDS[name]) == EXPECTED[name]


def test_values_hash_vectors():
    assert values_hash([]) == 0xCBF29CE484222325
    assert values_hash([0.0]) == 0x0629C6F72CF9ED3B
    assert values_hash([1.0]) == 0x0629C6F76C79ED3B
    assert values_hash([1.0, 2.0]) == 0x2C1A6FA5D49DAB18


if __name__ == "__main__":
    for name in sorted(RECORDS):
        print(f"{name}: {metadata_hash(RECORDS[name]):#018x}")
