"""The SIF unit on the Vulkan device: every answer equals the processor's on the same request (the finalisation
and the mesh sources bit for bit, the instance fields within 1e-5), the finalisation's field-program contract with
its shader file as the artifact, refusals before any device work, fresh outputs on every call, and the instance fields
rendered as the scene's setter takes them from the assembly."""

import hashlib
import os

import numpy as np
import pytest

from host_compiler import IDENTITY, set_field_program_requirements
from sif_requests import (UP, assembly_request, edge_assembly_request, finalization_request, mesh_request,
                          noninteger_assembly_request, random_assembly_request)
from sif_source_slab import BY_HAND, FLAT_GRID, GRID, SLAB_MAX, SLAB_MIN, band_first, fluorescent_slab, slab_samples

NO_REQUIREMENTS = ("Field program requirement mismatch: native scene has no compiler Field requirements. "
                   "No fallback was performed.")


@pytest.fixture(scope="module")
def scenes(tv, te, vk_context, trace_shader):
    """A Vulkan and a CPU scene with the SIF workflow's requirements."""
    vulkan, cpu = tv.VulkanSceneManager(vk_context, trace_shader), te.EmbreeSceneManager()
    for s in (vulkan, cpu):
        set_field_program_requirements(s, "sif", materials=False)
    return vulkan, cpu


def assert_same_payload(vulkan, cpu, exact=True):
    assert list(vulkan) == list(cpu)
    for key in cpu:
        a, b = vulkan[key], cpu[key]
        assert a.dtype == b.dtype and a.shape == b.shape, key
        if exact or a.dtype != np.float32:
            assert np.array_equal(a.view(np.uint32), b.view(np.uint32)), key
        else:
            np.testing.assert_allclose(a, b, rtol=1e-5, atol=0, err_msg=key)


def with_element_yields(request):
    request["element_phi_f"] = np.linspace(0.0, 1.0, len(request["material_ids"]), dtype=np.float32)
    return request


def with_zero_totals(request):
    """A valid partition where a band absorbs nothing: the share is 0 there."""
    for key in ("absorbed_top", "absorbed_bottom", "selected_absorbed_top", "selected_absorbed_bottom"):
        request[key][:, 2] = 0.0
    return request


FINALIZATIONS = {
    "three elements, two bands of eight": finalization_request(),
    "partition": finalization_request(n=9, bands=5, selected=(0, 2, 4), partition=True, seed=1),
    "partition with nothing absorbed in a band": with_zero_totals(
        finalization_request(n=6, bands=4, selected=(1, 2), partition=True, seed=2)),
    "element yields": with_element_yields(finalization_request(n=7, seed=3)),
    "every band, 129 elements (two workgroups)": finalization_request(n=129, bands=3, selected=(0, 1, 2),
                                                                       partition=True, seed=4),
}


@pytest.mark.parametrize("name", FINALIZATIONS)
def test_finalisation_equals_the_processors(tv, te, scenes, name):
    vulkan, cpu = scenes
    request = FINALIZATIONS[name]
    assert_same_payload(tv.finalize_sif_process_vulkan(scene=vulkan, request=request)["payload"],
                        te.finalize_sif_process_cpu(cpu, request)["payload"])


def test_finalisation_record_names_its_shader_as_the_artifact(tv, scenes, module_shader):
    with open(module_shader("sif_process.spv"), "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    answer = tv.finalize_sif_process_vulkan(scenes[0], finalization_request())
    assert list(answer) == ["payload", "_execution"]
    assert answer["_execution"] == {
        "backend": "vulkan", "workflow": "sif_process_finalization", "executor": "vulkan.slang.sif_process_finalization",
        "native": True, "field_program_profile": "constant", "field_program_key": "vulkan:sif:mesh:constant:128:v1",
        "field_program_requirements": IDENTITY, "field_program_source_sha256": digest}


def test_a_scene_with_turbid_media_runs_the_turbid_program(tv, vk_scene):
    s = vk_scene()
    s.add_material(0, 0)
    s.upload_spectral_params(np.float32([0.5]))
    s.set_optical_turbid_media(np.float32([1.0]), np.int32([0]), np.int32([1]), np.float32([0.1]), np.int32([0]))
    set_field_program_requirements(s, "sif", turbid=True)
    record = tv.finalize_sif_process_vulkan(s, finalization_request())["_execution"]
    assert record["field_program_key"] == "vulkan:sif:turbid:constant:128:v1"


def test_finalisation_needs_the_compilers_requirements_and_its_shader_file(tv, vk_context, shader_directory):
    s = tv.VulkanSceneManager(vk_context, shader_directory.trace)
    with pytest.raises(RuntimeError) as refused:
        tv.finalize_sif_process_vulkan(s, finalization_request())
    assert str(refused.value) == NO_REQUIREMENTS
    set_field_program_requirements(s, "sif", materials=False)
    with pytest.raises(RuntimeError) as refused:
        tv.finalize_sif_process_vulkan(s, finalization_request())
    assert str(refused.value) == ("native Field program artifact is missing: " + shader_directory.path("sif_process.spv")
                                  + ". No fallback was performed.")


@pytest.mark.parametrize("function, request_, message", [
    ("finalize_sif_process_vulkan", dict(finalization_request(), material_ids=np.int32([0, 2, -1])),
     "material_ids is out of range"),
    ("assemble_sif_source_vulkan", dict(random_assembly_request(samples=8), cell_stride=4),
     "SIF grid_dims must be positive and fit cell_stride"),
    ("assemble_mesh_sif_source_vulkan", dict(mesh_request(), phi_f=np.float32([0.5, 1.5, 0.5, 0.5])),
     "phi_f must be in [0, 1]"),
])
def test_requests_are_refused_as_on_the_processor(tv, scenes, function, request_, message):
    with pytest.raises(ValueError) as refused:
        getattr(tv, function)(scenes[0], request_)
    assert str(refused.value) == message


MESHES = {
    "one element, one band each way": mesh_request(n=1, excitation=1, emission=1),
    "elements without material": mesh_request(n=6, excitation=3, emission=2, materials=2, seed=1),
    "43 elements by 3 bands (two workgroups)": mesh_request(n=43, excitation=5, emission=3, materials=4, seed=2),
    "wide excitation": mesh_request(n=9, excitation=60, emission=7, materials=3, seed=3),
}


@pytest.mark.parametrize("name", MESHES)
def test_mesh_sources_equal_the_processors_bit_for_bit(tv, te, scenes, name):
    request = MESHES[name]
    answer = tv.assemble_mesh_sif_source_vulkan(scenes[0], request)
    assert_same_payload(answer["payload"], te.assemble_mesh_sif_source_cpu(scenes[1], request)["payload"])
    no_material = request["material_slots"] == -1
    emission = request["forward_matrices"].shape[1]
    assert not answer["payload"]["normal_source"].reshape(-1, emission)[no_material].any()
    assert answer["_execution"] == {"backend": "vulkan", "workflow": "sif_source_assembly",
                                    "executor": "vulkan.slang.mesh_sif_source_assembly", "native": True}


ASSEMBLIES = {
    "one instance, cell and bin": assembly_request([((0.5, 0.5, 0.5), UP, 0, [1.0, 2.0, 3.0], [0.5, 0.5, 0.5])],
                                                   [(1, 1, 1)], [0, 0, 0], [1, 1, 1], cell_stride=1),
    "three instances, 2000 samples": noninteger_assembly_request(),
    "samples on edges": edge_assembly_request(),
}


@pytest.mark.parametrize("name", ASSEMBLIES)
def test_instance_fields_equal_the_processors(tv, te, scenes, name):
    request = ASSEMBLIES[name]
    answer = tv.assemble_sif_source_vulkan(scenes[0], request)
    assert_same_payload(answer["payload"], te.assemble_sif_source_cpu(scenes[1], request)["payload"], exact=False)
    assert answer["_execution"] == {"backend": "vulkan", "workflow": "sif_source_assembly",
                                    "executor": "vulkan.slang.sif_source_assembly", "native": True}
    # Nothing carries over from one call to the next.
    again = tv.assemble_sif_source_vulkan(scenes[0], request)["payload"]
    for key, value in answer["payload"].items():
        assert np.array_equal(again[key], value), key


def test_one_cell_and_bin_give_band_long_fields(tv, scenes):
    payload = tv.assemble_sif_source_vulkan(scenes[0], ASSEMBLIES["one instance, cell and bin"])["payload"]
    for key in ("spatial_field", "orientation_field", "joint_field", "direct_joint_field"):
        assert payload[key].shape == (3,), key
    for key in ("spatial_counts", "orientation_counts", "joint_counts"):
        assert payload[key].tolist() == [1], key
    assert payload["joint_field"].tolist() == [1.0, 2.0, 3.0]


def test_mesh_sources_past_65535_workgroups(tv, te, scenes):
    """8,388,481 elements of one band each way need a second row of workgroups."""
    n = 8388481
    request = {
        "material_slots": np.zeros(n, np.int32),
        "phi_f": np.full(n, 0.5, np.float32),
        "apar_top": np.arange(n, dtype=np.float32).reshape(n, 1),
        "apar_bottom": np.ones((n, 1), np.float32),
        "forward_matrices": np.float32([[[0.25]]]),
        "backward_matrices": np.float32([[[0.125]]]),
    }
    vulkan = tv.assemble_mesh_sif_source_vulkan(scenes[0], request)["payload"]
    cpu = te.assemble_mesh_sif_source_cpu(scenes[1], request)["payload"]
    for key in ("normal_source", "reverse_source"):
        assert vulkan[key][-1] == cpu[key][-1] != 0.0, key
        assert np.array_equal(vulkan[key], cpu[key]), key


def test_assembled_instance_fields_go_into_the_scene_with_their_band_axis_moved_first(tv, vk_scene):
    """The assembly's fields with their band axis moved first render the slab as the fields written by hand; flat
    band-first fields as the same fields with their axes."""
    p = tv.assemble_sif_source_vulkan(vk_scene(), assembly_request(slab_samples(), [2, 2, 1], SLAB_MIN, SLAB_MAX,
                                                                   cell_stride=4, theta_bins=2))["payload"]
    s = fluorescent_slab(vk_scene)
    s.set_instance_sif_source_fields(**BY_HAND, **GRID)
    by_hand = s.simulate_backward(spp=4, max_depth=2)["payload"]
    s.set_instance_sif_source_fields(**band_first(p), **GRID)
    np.testing.assert_array_equal(s.simulate_backward(spp=4, max_depth=2)["payload"], by_hand)
    s.set_instance_sif_source_fields(**{k: np.float32(v).ravel() for k, v in BY_HAND.items()}, **FLAT_GRID)
    np.testing.assert_array_equal(s.simulate_backward(spp=4, max_depth=2)["payload"], by_hand)
    s.set_instance_sif_source_fields(**{k: np.float32(v)[::-1] for k, v in BY_HAND.items()}, **GRID)
    assert not np.array_equal(s.simulate_backward(spp=4, max_depth=2)["payload"], by_hand)
