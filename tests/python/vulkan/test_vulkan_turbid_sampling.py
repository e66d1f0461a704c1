"""_debug_turbid_samples_vulkan: turbid samples drawn with the module's
sampling shader equal the CPU module's bit for bit; faulty shaders and
arguments are refused with the shared messages."""

import numpy as np
import pytest

from turbid_meshes import component, cube, cube_with_cavity, domain, two_crowns

EXECUTION = {"backend": "vulkan", "workflow": "_turbid_sampling_debug", "executor": "vulkan.slang.turbid_sampling",
             "native": True}


def sample_vulkan(tv, vk_context, vk_scene, shader, request, quality="preview", seed=0, sample_budget=0,
                  max_candidates=0):
    return tv._debug_turbid_samples_vulkan(vk_context, vk_scene(), shader, request, quality, seed, sample_budget,
                                           max_candidates)


@pytest.mark.parametrize("request_, seed", [
    (domain(cube(), component(1)), 3),
    (cube_with_cavity(), 5),
    (two_crowns(), 7),
    (domain(cube(), component(1, leaf_angle_distribution="extremophile")), 11),
    (domain(cube(), component(1, leaf_angle_distribution="uniform")), 13),
], ids=["cube", "cube with cavity", "two crowns", "extremophile cube", "uniform cube"])
def test_samples_equal_the_cpu_modules_bit_for_bit(tv, te, vk_context, vk_scene, module_shader, request_, seed):
    gpu = sample_vulkan(tv, vk_context, vk_scene, module_shader("turbid_sampling.spv"), request_, seed=seed)
    cpu = te._debug_turbid_samples_embree(te.EmbreeSceneManager(), request_, "preview", seed)
    assert gpu["payload"].keys() == cpu["payload"].keys()
    for key, value in cpu["payload"].items():
        if isinstance(value, np.ndarray):
            assert gpu["payload"][key].dtype == value.dtype, key
            assert gpu["payload"][key].tobytes() == value.tobytes(), key
        else:
            assert gpu["payload"][key] == value, key
    assert gpu["_execution"] == EXECUTION and list(gpu["_execution"]) == list(EXECUTION)


@pytest.mark.parametrize("shader, arguments, error, message", [
    ("missing.spv", {}, RuntimeError,
     "Vulkan Turbid sampling shader is missing: {path}. No fallback was performed."),
    ("turbid_sampling.spv\0.txt", {}, ValueError, "Vulkan Turbid sampling shader path contains a NUL byte"),
    ("sixteen_bytes.spv", {}, RuntimeError,
     "Vulkan Turbid sampling shader is invalid: {path}. No fallback was performed."),
    ("turbid_sampling_index_out_of_sequence.spv", {}, RuntimeError,
     "Turbid downloaded candidate index is not sequential/in range. No fallback was performed."),
    ("turbid_sampling_status_3.spv", {}, RuntimeError,
     "Turbid downloaded candidate status is outside the native ABI. No fallback was performed."),
    ("turbid_sampling_nan_position.spv", {}, RuntimeError,
     "Turbid downloaded candidate contains non-finite data. No fallback was performed."),
    ("turbid_sampling.spv", {"max_candidates": 2**32}, OverflowError,
     "Turbid candidate limit exceeds uint32 candidate indexing"),
    ("turbid_sampling.spv", {"quality": "medium"}, ValueError, "unknown Turbid sampling quality: medium"),
], ids=["missing shader", "path with a NUL byte", "16-byte shader", "index out of sequence", "status 3",
        "NaN position", "candidate limit past 32 bits", "unknown quality"])
def test_refusals(tv, vk_context, vk_scene, module_shader, probe_shader, tmp_path, shader, arguments, error,
                  message):
    if shader.startswith("turbid_sampling.spv"):
        path = module_shader(shader)
    elif shader.startswith("turbid_sampling_"):
        path = probe_shader(shader)
    else:
        path = str(tmp_path / shader)
        if shader == "sixteen_bytes.spv":
            (tmp_path / shader).write_bytes(bytes([3, 2, 0x23, 7]) + bytes(12))
    with pytest.raises(error) as caught:
        sample_vulkan(tv, vk_context, vk_scene, path, domain(cube(), component(1)), **arguments)
    assert str(caught.value) == message.format(path=path)


def test_arguments(tv, vk_context, vk_scene, module_shader):
    request = domain(cube(), component(1))
    shader = module_shader("turbid_sampling.spv")
    by_keyword = tv._debug_turbid_samples_vulkan(context=vk_context, scene=vk_scene(), shader_path=shader,
                                                 request=request, quality="preview", seed=3)
    assert by_keyword["payload"]["owner_offsets"].tolist() == [0, 512]
    with pytest.raises(TypeError):
        tv._debug_turbid_samples_vulkan(None, vk_scene(), shader, request, "preview", 0)
    with pytest.raises(TypeError):
        tv._debug_turbid_samples_vulkan(vk_context, None, shader, request, "preview", 0)
