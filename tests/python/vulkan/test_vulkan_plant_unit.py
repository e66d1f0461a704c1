"""The plant unit on the device against the CPU module: the physiology solver, static photosynthesis and absorbed
PAR on the same requests, dynamic photosynthesis on the same two facing plates, the answers' keys and records, the
CPU tests' refusal tables, and a missing photosynthesis shader."""

import numpy as np
import pytest

import test_absorbed_par as cpu_par
import test_dynamic_photosynthesis_process as cpu_dynamic
import test_plant_unit as cpu_physiology
import test_static_photosynthesis as cpu_static
from absorbed_spectra_requests import par_request, static_request
from coupled_process_requests import dynamic_request, layers_scene
from physiology_requests import physiology_request
from test_vulkan_energy_balance import vk_layers, vk_triangle


def payloads(tv, te, vk_scene, function, request, cpu_scene=None, vk_scene_=None):
    """The payloads of `function` on the device and on the processor for one request."""
    device = getattr(tv, f"{function}_vulkan")(vk_scene_ or vk_scene(), request)
    host = getattr(te, f"{function}_cpu")(cpu_scene or te.EmbreeSceneManager(), request)
    assert device["_execution"] == {"backend": "vulkan", "workflow": host["_execution"]["workflow"],
                                    "executor": "vulkan.slang." + host["_execution"]["workflow"], "native": True}
    assert list(device["payload"]) == list(host["payload"])
    return device["payload"], host["payload"]


def assert_columns_agree(device, host):
    """Every column equal: the leaf models run the processor's float operations and its own exp and pow."""
    for key, h in host.items():
        np.testing.assert_array_equal(device[key], h, err_msg=key)


@pytest.mark.parametrize("energy", [False, True], ids=["leaf", "energy"])
@pytest.mark.parametrize("light", ["dark", "day"])
def test_physiology_solver_matches_the_processor(tv, te, vk_scene, energy, light):
    request = physiology_request(n=1000, bands=3, energy=energy, seed=11)
    if light == "dark":
        request["apar"] = np.zeros_like(request["apar"])
    else:
        request["apar"] *= np.float32(1000.0 / 750.0)  # about 1000 in all on average
    device, host = payloads(tv, te, vk_scene, "solve_physiology", request)
    assert_columns_agree(device, host)


@pytest.mark.parametrize("partition", [False, True], ids=["whole", "partitioned"])
def test_absorbed_spectra_processes_match_the_processor(tv, te, vk_scene, partition):
    request = static_request(n=300, seed=5, partition=partition)
    request["material_ids"][::7] = -1
    device, host = payloads(tv, te, vk_scene, "execute_photosynthesis_process_static", request)
    assert_columns_agree(device, host)
    assert device["formulation"][::7].tolist() == [255] * len(device["formulation"][::7])
    assert device["fingerprint_schema_version"] == 2
    par_request_ = par_request(n=300, seed=5, partition=partition)
    par_request_["material_ids"] = request["material_ids"]
    device, host = payloads(tv, te, vk_scene, "extract_absorbed_par", par_request_)
    assert_columns_agree(device, host)


def test_dynamic_photosynthesis_matches_the_processor_on_facing_plates(tv, te, vk_scene):
    request = dynamic_request(4, conditional=True, sunlit_fraction=np.float32([0.0, 0.3, 0.7, 1.0]))
    device, host = payloads(tv, te, vk_scene, "execute_photosynthesis_process_dynamic", request,
                            cpu_scene=layers_scene(te, layers=2), vk_scene_=vk_layers(tv, vk_scene, layers=2))
    np.testing.assert_allclose(device["temperature"], host["temperature"], atol=0.05)
    for key in ("element_converged", "active_mask", "iterations", "converged"):
        np.testing.assert_array_equal(device[key], host[key], err_msg=key)
    np.testing.assert_array_equal(device["an"][[0, 3]], [device["an_shaded"][0], device["an_sunlit"][3]])


def test_unconditional_dynamic_photosynthesis_leaves_the_parts_empty(tv, vk_scene):
    s = vk_layers(tv, vk_scene, layers=2)
    payload = tv.execute_photosynthesis_process_dynamic_vulkan(s, dynamic_request(4))["payload"]
    for key in cpu_dynamic.CONDITIONAL_KEYS:
        assert payload[key].shape == (0,), key
    np.testing.assert_array_equal(s.get_primitive_temperatures(), payload["temperature"])


# The CPU tests' refusal tables: the device refuses with the same types and texts.
REFUSALS = ([("solve_physiology",) + c for c in cpu_physiology.REFUSALS]
            + [("execute_photosynthesis_process_static",) + c for c in cpu_static.REFUSALS]
            + [("extract_absorbed_par",) + c for c in cpu_par.REFUSALS])


@pytest.mark.parametrize("function,what,request_,error,message", REFUSALS, ids=[f"{c[0]}-{c[1]}" for c in REFUSALS])
def test_refusals_are_the_processors(tv, vk_scene, function, what, request_, error, message):
    with pytest.raises(error) as raised:
        getattr(tv, f"{function}_vulkan")(vk_scene(), request_)
    if message is not None:
        assert (raised.value.args[0] if error is KeyError else str(raised.value)) == message


@pytest.mark.parametrize("request_,error,message", [c[1:] for c in cpu_dynamic.REFUSED],
                         ids=[c[0] for c in cpu_dynamic.REFUSED])
def test_dynamic_refusals_are_the_processors(tv, vk_scene, request_, error, message):
    s = vk_triangle(tv, vk_scene)
    with pytest.raises(error) as raised:
        tv.execute_photosynthesis_process_dynamic_vulkan(s, request_)
    if message is not None:
        assert str(raised.value) == message
    assert s.get_primitive_emissivities().size == 0


def test_without_the_photosynthesis_shader_only_the_solver_runs(tv, vk_context, module_shader, shader_directory):
    shader_directory.put(module_shader("physiology.spv"), "physiology.spv")
    s = tv.VulkanSceneManager(vk_context, shader_directory.trace)
    assert tv.solve_physiology_vulkan(s, physiology_request())["payload"]["converged"].tolist() == [1] * 4
    missing = f"Vulkan shader not found: {shader_directory.path('photosynthesis_process.spv')}"
    for function, request in (("execute_photosynthesis_process_static", static_request()),
                              ("extract_absorbed_par", par_request())):
        with pytest.raises(RuntimeError) as raised:
            getattr(tv, f"{function}_vulkan")(s, request)
        assert str(raised.value) == missing
