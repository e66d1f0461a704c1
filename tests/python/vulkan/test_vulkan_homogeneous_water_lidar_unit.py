"""_debug_homogeneous_water_lidar_vulkan: the request record the shader receives, the shader file checks, and on a
table of requests the answer of the processor's model (floats within one unit in the last place, status, validity
and bins exactly)."""

import math

import numpy as np
import pytest

KEYS = ["interface_reflectance", "interface_transmission_product", "volume_backscatter", "bottom_echo",
        "interface_arrival_time_seconds", "volume_arrival_time_seconds", "bottom_arrival_time_seconds", "status",
        "valid", "interface_bin", "volume_bin", "bottom_bin", "backend", "workflow", "executor", "native",
        "pipeline_create_jit_seconds", "dispatch_seconds"]
TAIL = ". No fallback was performed."


@pytest.fixture(scope="module")
def shader(module_shader):
    return module_shader("homogeneous_water_lidar.spv")


def echoed_record(tv, vk_context, probe_shader, request):
    """The 27 words of the input record, eleven from each of three echo probes (all result words but the
    validity)."""
    words = []
    for first in (0, 11, 22):
        r = tv._debug_homogeneous_water_lidar_vulkan(vk_context, probe_shader(f"water_lidar_echo_{first}.spv"), request)
        words += np.float32([r[k] for k in KEYS[:7]]).view(np.uint32).tolist() + [r["status"]]
        words += np.int32([r["interface_bin"], r["volume_bin"], r["bottom_bin"]]).view(np.uint32).tolist()
    return words[:27]


def f32(x):
    return int(np.float32(x).view(np.uint32))


def i32(x):
    return int(np.int32(x).view(np.uint32))


# The record of an empty request, word by word: the table's defaults, flags 1.
DEFAULT_RECORD = [f32(1.0), f32(1.333), i32(-1), 0, 0, 0, f32(1.0), 0, i32(-1), i32(-1), 0, 0, f32(1.34), 0, i32(-1),
                  1, 0, 0, 0, 0, f32(1.0), f32(1.0), f32(1.0), 0, 0, f32(0.1), 100000]


@pytest.mark.parametrize("request_, changes", [
    ({}, {}),
    ({"scattering": 0.5}, {5: f32(0.5), 8: 0}),  # a scattering medium takes phase function 0
    ({"scattering": 0.5, "phase_function_id": 3}, {5: f32(0.5), 8: 3}),
    ({"deep_water_leaving": True}, {15: 3}),
    ({"deep_water_leaving": True, "macro_wave_mesh": True, "cox_munk_micro_roughness": True,
      "mesh_contains_micro_roughness": True}, {15: 31}),
    ({"air_path_m": 2.5, "waveform_num_bins": 7, "exterior_region_id": 4}, {16: f32(2.5), 26: 7, 2: 4}),
])
def test_request_reaches_the_shader_as_its_record(tv, vk_context, probe_shader, request_, changes):
    expected = list(DEFAULT_RECORD)
    for word, value in changes.items():
        expected[word] = value
    assert echoed_record(tv, vk_context, probe_shader, request_) == expected


@pytest.mark.parametrize("content, problem", [
    (None, "missing"),
    (bytes(16), "invalid"),
    (bytes(22), "invalid"),
    (b"\x01\x02\x03\x04" + bytes(16), "invalid"),  # 20 bytes, not the SPIR-V magic number
])
def test_shader_file_is_checked_before_any_device_work(tv, vk_context, tmp_path, content, problem):
    path = tmp_path / "water.spv"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(RuntimeError) as refused:
        tv._debug_homogeneous_water_lidar_vulkan(vk_context, str(path), {})
    assert str(refused.value) == f"Vulkan bathymetric LiDAR shader is {problem}: {path}{TAIL}"


SCENES = {
    "clear water": {},
    "clear water 100 m below the sensor": {"air_path_m": 100.0, "water_depth_m": 3.0},
    "absorbing water over a bottom": {"absorption": 0.35, "water_depth_m": 6.5, "bottom_projected_response": 0.2,
                                      "air_path_m": 250.0, "pulse_energy": 3.0, "receiver_geometric_factor": 0.7},
    "scattering water, slant incidence": {"absorption": 0.1, "scattering": 0.45, "density_scale": 1.5,
                                          "phase_asymmetry": 0.92, "water_depth_m": 12.0, "sample_depth_m": 4.25,
                                          "sample_thickness_m": 0.3, "incident_cosine_air": 0.63,
                                          "bottom_projected_response": 0.05, "air_path_m": 480.5,
                                          "group_refractive_index": 1.3412},
    "back-scattering phase": {"scattering": 1.0, "sample_thickness_m": 1.0, "phase_asymmetry": -0.6},
    "grazing incidence": {"incident_cosine_air": 0.01, "water_depth_m": 2.0, "sample_depth_m": 1.0,
                          "scattering": 0.2, "sample_thickness_m": 0.5, "bottom_projected_response": 1.0},
    "echoes before and beyond the window": {"air_path_m": 30.0, "water_depth_m": 10.0, "sample_depth_m": 5.0,
                                            "waveform_minimum_range_m": 31.0, "waveform_range_resolution_m": 0.25,
                                            "waveform_num_bins": 40},
    "dense water": {"absorption": 40.0, "water_depth_m": 2.0, "bottom_projected_response": 0.5},
    "glass over water": {"exterior_refractive_index": 1.5, "interior_refractive_index": 1.333,
                         "incident_cosine_air": 0.3},
    "water leaving the deep": {"deep_water_leaving": True, "air_path_m": 10.0},
    "roughness counted twice": {"macro_wave_mesh": True, "cox_munk_micro_roughness": True,
                                "mesh_contains_micro_roughness": True},
    "sample below the bottom": {"sample_depth_m": 2.0, "water_depth_m": 1.0},
    "NaN absorption": {"absorption": math.nan},
    "infinite air path": {"air_path_m": math.inf},
    "overflowing extinction": {"absorption": 3e38, "density_scale": 2.0},
    "scattering without phase": {"scattering": 0.1, "phase_function_id": -1},
    "same region both sides": {"exterior_region_id": 0},
}


def assert_within_one_ulp(actual, expected, key):
    a, e = np.float32(actual), np.float32(expected)
    assert a.tobytes() == e.tobytes() or abs(float(a) - float(e)) <= float(np.spacing(np.abs(e))), \
        f"{key}: {a!r} against {e!r}"


@pytest.mark.parametrize("name", SCENES)
def test_answer_equals_the_processors(tv, te, vk_context, shader, name):
    r = tv._debug_homogeneous_water_lidar_vulkan(vk_context, shader, SCENES[name])
    cpu = te._debug_homogeneous_water_lidar_embree(SCENES[name])
    assert list(r) == KEYS
    for key in KEYS[:7]:
        assert_within_one_ulp(r[key], cpu[key], key)
    for key in ("status", "valid", "interface_bin", "volume_bin", "bottom_bin"):
        assert r[key] == cpu[key] and type(r[key]) is type(cpu[key]), key
    assert r["backend"] == "vulkan" and r["workflow"] == "_homogeneous_water_lidar_debug"
    assert r["executor"] == "vulkan.slang.homogeneous_water_lidar" and r["native"] is True
    assert r["pipeline_create_jit_seconds"] > 0.0 and r["dispatch_seconds"] > 0.0


def test_arguments_are_positional_and_typed(tv, vk_context, shader):
    class Request(dict):
        pass

    assert tv._debug_homogeneous_water_lidar_vulkan(vk_context, shader, Request(deep_water_leaving=True))["status"] == 2
    for call in (lambda: tv._debug_homogeneous_water_lidar_vulkan(vk_context, shader, [("air_path_m", 1.0)]),
                 lambda: tv._debug_homogeneous_water_lidar_vulkan(None, shader, {}),
                 lambda: tv._debug_homogeneous_water_lidar_vulkan(vk_context, shader, request={})):
        with pytest.raises(TypeError):
            call()
    with pytest.raises(RuntimeError):
        tv._debug_homogeneous_water_lidar_vulkan(vk_context, shader, {"waveform_num_bins": 1.5})
