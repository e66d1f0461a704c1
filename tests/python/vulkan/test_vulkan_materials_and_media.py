"""Materials, textures, the spectral table and the optical turbid media of
VulkanSceneManager; the medium methods answer as the CPU module does."""

import math

import numpy as np
import pytest

TEXTURE = dict(width=2, height=2, channels=1, values=np.full(4, 0.5, np.float32), wavelengths=[550.0], mapping=0,
               filter=0, wrap=0, outside_spectral_value=0.0)


def test_add_material_identifiers_and_parameters(vk_scene):
    s = vk_scene()
    assert s.add_material(14, 0, [], 0, "surface.water") == 0
    assert s.add_material(0, 0, [1, 2.5, np.float32(3)] + [0] * 7) == 1
    for args, exc, message in (
        ((14, 0), ValueError, "unknown built-in Surface identifier: "),
        ((14, 0, [], 0, "surface.Water"), ValueError, "unknown built-in Surface identifier: surface.Water"),
        ((1, 0, [], 0, "surface.water"), ValueError, "surface_id is valid only for a registered Surface"),
        ((0, 0, [1.0, "x"]), RuntimeError, "add_material: scalar_params must be numbers"),
    ):
        with pytest.raises(exc) as info:
            s.add_material(*args)
        assert str(info.value) == message
    with pytest.raises(TypeError):
        s.add_material(0, 0, (1.0,))  # a list, not any sequence
    s.set_optical_turbid_media([], [], [], [], [-1, -1])  # still exactly two materials


def test_texture_bindings_share_the_cpu_checks(vk_scene):
    s = vk_scene()
    s.add_material(1, 0)
    tex = s.add_texture2d(**TEXTURE)
    for args, message in (
        ((0, 1, tex + 1), "texture binding references an invalid material or resource"),
        ((0, 7, tex), "texture binding quantity is not a Property parameter"),
        ((0, 11, tex, 2, 2.5), "spectral texture fallback must lie in [0, 1]"),
        ((0, 12, tex, 2, 1.0), "spectral texture fallback must lie in [0, 1]"),
    ):
        with pytest.raises(ValueError) as info:
            s.bind_material_texture(*args)
        assert str(info.value) == message
    s.bind_material_texture(0, 11, tex, 2, 1.5)
    for overrides, message in ((dict(values=np.zeros((2, 2))), "texture values and wavelengths must be flat arrays"),
                               (dict(world_to_texel=np.eye(2, 3)),
                                "world_to_texel must be a flat array of six coefficients")):
        with pytest.raises(ValueError) as info:
            s.add_texture2d(**{**TEXTURE, **overrides})
        assert str(info.value) == message
    assert s.add_texture2d(**{**TEXTURE, "validity": np.array([True, False, True, True])}) == tex + 1


def test_spectral_table_updates_stay_inside_it(vk_scene):
    s = vk_scene()
    s.upload_spectral_params(np.arange(6, dtype=np.float64).reshape(2, 3))  # six values in C order
    s.update_spectral_params(6, [])
    s.update_spectral_params(4, np.array([[7.0, 8.0]]))
    for offset, values in ((5, [1.0, 2.0]), (-1, [1.0]), (7, [])):
        with pytest.raises(IndexError) as info:
            s.update_spectral_params(offset, values)
        assert str(info.value) == "Vulkan spectral update is outside the buffer"


def media_calls():
    """Calls on the medium methods, each with its arguments: answers or errors."""
    up, slant = [0, 0, 1], np.array([[0.3, 0.0, 0.9539392]], np.float32)
    return [
        ("set_optical_turbid_media", ([1.0, 0.5, 2.0], [0, 1, 5], [1, -1, 1], [0.1, 0.0, 0.05], [2, -1])),
        ("set_optical_turbid_media", ([1.0], [0], [1], [0.1], [0])),  # refused: three materials exist
        ("set_optical_turbid_media", ([1.0, 1.0], [0, 6], [1, 1], [0.1, 0.1], [-1, -1, -1])),
        ("set_homogeneous_medium", (2, 4, 290.0, 3.0, 2.0)),
        ("set_homogeneous_medium", (1, 0, 290.0, 2.0, 2.5)),
        ("set_homogeneous_medium", (3, 0, 290.0, 1.0, 0.5)),
        ("num_optical_turbid_media", ()),
        ("material_medium_ids", ()),
        ("optical_turbid_medium", (0,)),
        ("optical_turbid_medium", (2,)),
        ("optical_turbid_medium", (-1,)),
        ("sample_combined_free_path", ([0, 1, 2], slant, 0.37, 0.61)),
        ("sample_combined_free_path", ([2, 0], up, 0.9, 0.99)),
        ("sample_combined_free_path", ([0] * 9, up, 0.5, 0.5)),
        ("sample_combined_free_path", ([[0]], up, 0.5, 0.5)),
        ("sample_combined_free_path", ([3], up, 0.5, 0.5)),
        ("sample_combined_free_path", ([0], [0, 1], 0.5, 0.5)),
        ("conditional_hotspot_transmittance", (0, 1.2, 2.0, 1.5, up, slant)),
        ("conditional_hotspot_transmittance", (0, 9.0, 2.0, 1.0, up, up)),
        ("conditional_hotspot_transmittance", (2, 0.7, 2.0, 1.0, up, slant)),
        ("conditional_hotspot_transmittance", (5, 0.7, 2.0, 1.0, up, [0, 1])),
        ("conditional_hotspot_transmittance", (5, 0.7, 2.0, 1.0, up, up)),
    ]


def answer(scene, name, args):
    try:
        return getattr(scene, name)(*args)
    except Exception as e:  # the kind and text of a refusal are part of the answer
        return type(e), str(e)


def test_medium_methods_answer_as_the_cpu_module(te, vk_scene):
    cpu, gpu = te.EmbreeSceneManager(), vk_scene()
    for s in (cpu, gpu):
        for _ in range(3):
            s.add_material(0, 0)
    for name, args in media_calls():
        assert answer(gpu, name, args) == answer(cpu, name, args), name


def test_free_path_selection_and_distance(vk_scene):
    s = vk_scene()
    s.set_optical_turbid_media([0.0, 0.0], [0, 0], [1, 1], [0.0, 0.0], [])
    s.set_homogeneous_medium(0, 0, 290.0, 1.0, 0.0)
    s.set_homogeneous_medium(1, 0, 290.0, 3.0, 0.0)
    for selection, slot in ((0.2, 0), (0.3, 1)):
        r = s.sample_combined_free_path([0, 1], [0, 0, 1], 0.5, selection)
        assert (r["selected_slot"], r["medium_id"], r["sigma_total"]) == (slot, slot, 4.0)
    r = s.sample_combined_free_path([0, 1], [0, 0, 1], 1.0, 0.5)
    assert r["distance"] == pytest.approx(-math.log(1e-7) / 4.0, rel=1e-6)
    assert r["distance"] == pytest.approx(16.118096 / 4.0, rel=1e-6)
    with pytest.raises(ValueError) as info:
        s.sample_combined_free_path(list(range(9)), [0, 0, 1], 0.5, 0.5)
    assert str(info.value) == "At most 8 overlapping active turbid media are supported."


def test_builds_refuse_a_material_past_the_spectral_table(vk_scene):
    # build() compiles the materials, as on every module: a material a mesh uses whose blocks reach past the table
    # is refused there (ValueError) rather than by a simulation, and so is a reuse build over a table cut after the
    # build. Material 0, which no mesh uses, is never read.
    past = "material field reads spectral parameters [2, 4) past the spectral parameter table of 3 values"
    s = vk_scene()
    s.set_num_bands(2)
    s.add_material(14, 7, [], 0, "surface.lambertian")
    s.add_mesh(np.float32([[0, 0, 0], [1, 0, 0], [0, 1, 0]]), np.float32([[0, 0, 1]] * 3), [[0, 1, 2]], 1)
    s.add_material(14, 2, [], 0, "surface.lambertian")
    s.upload_spectral_params([0.5, 0.5, 0.5])
    with pytest.raises(ValueError) as refused:
        s.build()
    assert str(refused.value) == past
    s.upload_spectral_params([0.5] * 4)
    s.build()
    s.upload_spectral_params([0.5] * 3)
    for build in (s.build_reuse_geometry, s.build_reuse_gas, s.build):
        with pytest.raises(ValueError) as refused:
            build()
        assert str(refused.value) == past
