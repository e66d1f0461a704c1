import numpy as np
import pytest

U64_MAX = 2**64 - 1


def sample_set(n):
    rng = np.random.default_rng(4)
    return {
        "domain_revision": 3,
        "geometry_revision": 4,
        "sampling_revision": U64_MAX,
        "sample_id": np.arange(n, dtype=np.uint64) + 2**63,
        "position": rng.normal(size=(n, 3)).astype(np.float32),
        "normal": rng.normal(size=(n, 3)).astype(np.float32),
        "weight": rng.random(n).astype(np.float32),
        "instance_id": np.full(n, 7, np.uint64),
        "model_id": np.arange(n, dtype=np.uint64) * 3,
        "medium_id": np.arange(n, dtype=np.uint64) * 5,
        "property_ids": np.arange(4 * n, dtype=np.uint64).reshape(n, 4),
        "owner_offsets": np.array([0, n // 2, n], np.uint64),
        "candidates_tested": np.array([9, 2**32 - 1], np.uint32),
    }


def test_every_sample_field_is_copied_in_order(tt):
    source = sample_set(6)
    packed = tt.pack_leaf_area_samples(source)
    assert list(packed) == ["semantics"] + list(source)
    assert packed["semantics"] == "scientific_leaf_area_integration_point"
    for key, value in source.items():
        if isinstance(value, int):
            assert packed[key] == value, key
            continue
        assert packed[key].dtype == value.dtype and packed[key].shape == value.shape, key
        assert packed[key].flags.c_contiguous and packed[key].flags.owndata, key
        np.testing.assert_array_equal(packed[key], value, err_msg=key)


def test_no_samples_keep_the_per_sample_shapes(tt):
    source = dict(sample_set(0), owner_offsets=np.zeros(1, np.uint64), candidates_tested=np.zeros(0, np.uint32))
    packed = tt.pack_leaf_area_samples(source)
    assert packed["position"].shape == (0, 3) and packed["normal"].shape == (0, 3)
    assert packed["property_ids"].shape == (0, 4) and packed["property_ids"].dtype == np.uint64
    assert packed["sample_id"].shape == (0,) and packed["weight"].dtype == np.float32
    assert packed["owner_offsets"].tolist() == [0] and packed["candidates_tested"].shape == (0,)


def test_sampling_debug_result_names_its_backend(tt):
    for code, name in [(0, "optix"), (1, "vulkan"), (2, "embree")]:
        packed = tt.pack_sampling_debug_result(sample_set(4), code, "test.executor", False)
        assert list(packed) == ["payload", "_execution"]
        assert packed["_execution"] == {
            "backend": name, "workflow": "_turbid_sampling_debug", "executor": "test.executor", "native": False}
        assert list(packed["_execution"]) == ["backend", "workflow", "executor", "native"]
        np.testing.assert_array_equal(packed["payload"]["sample_id"], sample_set(4)["sample_id"])
    with pytest.raises(RuntimeError, match="^unknown native backend identity$"):
        tt.pack_sampling_debug_result(sample_set(4), 3, "test.executor", True)
