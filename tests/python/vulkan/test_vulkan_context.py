import os
import re

import pytest

DEVICE_KEYS = ["device_index", "physical_index", "name", "vendor_id", "device_id", "device_type", "is_discrete",
               "api_version", "device_local_memory_mb", "has_compute_queue", "has_acceleration_structure",
               "has_ray_query", "has_buffer_device_address", "compatible", "unavailable_reason"]
CACHE_NAME = re.compile(r"pipeline-[0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{32}\.bin")


@pytest.fixture(scope="module")
def devices(tv):
    return tv.list_vulkan_devices()


def test_device_list_ranks_compatible_devices_first(devices):
    assert devices, "no Vulkan device"
    compatible = [d for d in devices if d["compatible"]]
    assert compatible, "no device with acceleration structures and ray queries"
    assert devices[: len(compatible)] == compatible
    for i, d in enumerate(devices):
        assert list(d) == DEVICE_KEYS
        assert d["device_index"] == (i if d["compatible"] else -1)
        assert (d["unavailable_reason"] == "") == d["compatible"]
        assert d["is_discrete"] == (d["device_type"] == 2)
    # The test run points the loader at the CPU driver only.
    assert {d["device_type"] for d in devices} == {4}


def test_each_compatible_index_opens_its_listed_device(tv, devices):
    compatible = [d for d in devices if d["compatible"]]
    for d in compatible:
        context = tv.VulkanContext(d["device_index"])
        assert context.device_index() == d["device_index"]
        assert (context.device_name(), context.physical_device_index(), context.api_version(),
                context.total_vram_mb()) == (d["name"], d["physical_index"], d["api_version"],
                                             d["device_local_memory_mb"])
        assert context.queue_family_index() >= 0
        del context
    n = len(compatible)
    with pytest.raises(IndexError) as info:
        tv.VulkanContext(n)
    assert str(info.value) == f"Vulkan compatible device index {n} is outside [0, {n})"
    with pytest.raises(IndexError) as info:
        tv.VulkanContext(device=-1)
    assert str(info.value) == "Vulkan device index must be non-negative (device -1)"
    for bad in (0.0, 2**31, None):
        with pytest.raises(TypeError):
            tv.VulkanContext(bad)


def test_without_directory_the_cache_is_in_memory(tv):
    context = tv.VulkanContext(0, "")
    assert context.pipeline_cache_persistent() is False
    assert context.pipeline_cache_location() == ""
    assert context.persist_pipeline_cache() is False


def test_relative_directory_gives_an_absolute_persistent_location(tv, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    context = tv.VulkanContext(pipeline_cache_directory="a/b")
    location = context.pipeline_cache_location()
    assert context.pipeline_cache_persistent() is True
    assert os.path.dirname(location) == str(tmp_path / "a" / "b")
    assert CACHE_NAME.fullmatch(os.path.basename(location))
    assert context.persist_pipeline_cache() is True
    assert os.listdir(tmp_path / "a" / "b") == [os.path.basename(location)]
    del context
    assert os.listdir(tmp_path / "a" / "b") == [os.path.basename(location)]


@pytest.mark.parametrize("contents", [b"", b"not a pipeline cache" * 10])
def test_unusable_cache_files_still_open(tv, tmp_path, contents):
    location = tv.VulkanContext(0, str(tmp_path)).pipeline_cache_location()
    with open(location, "wb") as f:
        f.write(contents)
    context = tv.VulkanContext(0, str(tmp_path))
    assert context.pipeline_cache_location() == location
    assert context.persist_pipeline_cache() is True
    assert os.path.getsize(location) > 0


def test_a_file_in_place_of_the_directory_is_not_persistent(tv, tmp_path):
    (tmp_path / "plain").write_bytes(b"x")
    context = tv.VulkanContext(0, str(tmp_path / "plain"))
    assert context.pipeline_cache_persistent() is False
    assert context.pipeline_cache_location() == ""


def test_a_location_taken_by_a_directory_is_not_written(tv, tmp_path):
    context = tv.VulkanContext(0, str(tmp_path))
    location = context.pipeline_cache_location()
    os.mkdir(location)
    with open(os.path.join(location, "kept"), "wb") as f:
        f.write(b"old")
    assert context.persist_pipeline_cache() is False
    assert os.listdir(tmp_path) == [os.path.basename(location)]
    del context
    assert os.listdir(tmp_path) == [os.path.basename(location)]
