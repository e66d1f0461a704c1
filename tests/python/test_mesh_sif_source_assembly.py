"""assemble_mesh_sif_source_cpu: the fluorescence leaving each face of a mesh element from the excitation
absorbed through both faces and its material's forward and backward matrices, the image of the sources once
transposed into the scene, and the refusals of its request in the order the checks run."""

import numpy as np
import pytest

from host_compiler import set_field_program_requirements
from refusals import assert_refused
from scene_fixtures import add_quad, looking_down
from sif_requests import mesh_request, with_changes


def assemble(te, request):
    return te.assemble_mesh_sif_source_cpu(te.EmbreeSceneManager(), request)


def sources(te, request):
    p = assemble(te, request)["payload"]
    shape = (request["phi_f"].size, request["forward_matrices"].shape[1])
    return p["normal_source"].reshape(shape), p["reverse_source"].reshape(shape)


def test_answer(te):
    answer = assemble(te, mesh_request(n=5, emission=3))
    assert list(answer) == ["payload", "_execution"]
    assert answer["_execution"] == {"backend": "embree", "workflow": "sif_source_assembly",
                                    "executor": "embree.cpu.mesh_sif_source_assembly", "native": True}
    assert list(answer["payload"]) == ["normal_source", "reverse_source"]
    for values in answer["payload"].values():
        assert values.shape == (15,) and values.dtype == np.float32


def test_one_band_each_way_is_exact(te):
    request = mesh_request(n=3, excitation=1, emission=1, materials=1)
    request["material_slots"] = np.int32([0, 0, 0])
    normal, reverse = sources(te, request)
    f, b = request["forward_matrices"][0, 0, 0], request["backward_matrices"][0, 0, 0]
    t, u, phi = request["apar_top"][:, 0], request["apar_bottom"][:, 0], request["phi_f"]
    np.testing.assert_array_equal(normal[:, 0], phi * (f * u + b * t))
    np.testing.assert_array_equal(reverse[:, 0], phi * (f * t + b * u))


def test_no_material_or_no_yield_gives_no_source(te):
    request = mesh_request(n=6)  # slots 0, 1, -1, 0, 1, -1
    request["phi_f"][3] = 0.0
    normal, reverse = sources(te, request)
    for e in (2, 3, 5):
        assert not normal[e].any() and not reverse[e].any(), e
    assert normal[[0, 1, 4]].all() and reverse[[0, 1, 4]].all()


def test_light_from_the_top_and_equal_matrices(te):
    request = mesh_request(n=4, excitation=3, emission=2)
    request["material_slots"] = np.int32([0, 1, 0, 1])
    request["apar_bottom"][:] = 0.0
    normal, reverse = sources(te, request)
    top, slots = request["apar_top"], request["material_slots"]
    backward, forward = request["backward_matrices"][slots], request["forward_matrices"][slots]
    # Light entering through the top leaves it by the backward matrix and the other face by the forward one.
    expected_normal = request["phi_f"][:, None] * np.einsum("emx,ex->em", backward, top)
    expected_reverse = request["phi_f"][:, None] * np.einsum("emx,ex->em", forward, top)
    np.testing.assert_allclose(normal, expected_normal, rtol=1e-6)
    np.testing.assert_allclose(reverse, expected_reverse, rtol=1e-6)

    request = mesh_request(n=4, excitation=3, emission=2)
    request["backward_matrices"] = request["forward_matrices"].copy()
    normal, reverse = sources(te, request)
    np.testing.assert_array_equal(normal, reverse)


def two_leaves(te):
    """Two leaves side by side at 1 m, facing up, two triangles each, in SIF-only mode under a camera of one pixel
    per leaf; two bands."""
    s = te.EmbreeSceneManager()
    s.set_num_bands(2)
    s.upload_spectral_params(np.float32([0.1, 0.1, 0.1, 0.1, 0.05, 0.05, 1.0, 1.0]))
    leaf = s.add_material(14, 0, [], 0, "surface.diffuse_transmitter")
    for x in (0.0, 1.0):
        add_quad(s, [[x, 0, 1], [x + 1, 0, 1], [x + 1, 1, 1], [x, 1, 1]], leaf)
    s.set_emitter(0, [0.0, 0.0, 1.0], 6)
    s.set_sensor(0, 2, 1, 2.0, 1.0, looking_down(1.0, 0.5))
    s.set_sif_only_mode(True)
    set_field_program_requirements(s)
    s.build()
    return s


def test_sources_transposed_into_the_scene_give_each_leaf_its_own_spectrum(te):
    # One excitation band; leaf 1 (primitives 2 and 3) absorbs ten times leaf 0's light through its top, and the
    # backward matrix sends 0.3 and 0.7 of it to the two emission bands of that face.
    s = two_leaves(te)
    elements, bands = s.n_primitives(), 2
    request = {"material_slots": np.zeros(elements, np.int32), "phi_f": np.full(elements, 0.02, np.float32),
               "apar_top": np.float32([[1], [1], [10], [10]]), "apar_bottom": np.zeros((elements, 1), np.float32),
               "forward_matrices": np.zeros((1, bands, 1), np.float32),
               "backward_matrices": np.float32([[[0.3], [0.7]]])}
    p = te.assemble_mesh_sif_source_cpu(s, request)["payload"]
    first = 0.02 * np.float32([0.3, 0.7])
    s.set_primitive_sif_spectra_sided(p["normal_source"].reshape(elements, bands).T.ravel(),
                                      p["reverse_source"].reshape(elements, bands).T.ravel(), bands)
    image = te.simulate_cpu(s, spp=4, max_depth=4)["payload"]
    np.testing.assert_allclose(image[0], [first, 10 * first], rtol=1e-6)
    # As they come (element-major) the lengths fit, but the leaves' spectra are scrambled.
    s.set_primitive_sif_spectra_sided(p["normal_source"], p["reverse_source"], bands)
    scrambled = te.simulate_cpu(s, spp=4, max_depth=4)["payload"]
    assert not np.allclose(scrambled[0], image[0], rtol=0.1)


def changed(drop=(), **changes):
    return with_changes(mesh_request(n=3, excitation=2, emission=2, materials=2), drop, **changes)


REFUSALS = [
    ("missing key", changed(drop=["backward_matrices"]), KeyError, "backward_matrices"),
    ("phi_f n + 1", changed(phi_f=np.zeros(4, np.float32)), ValueError,
     "material_slots and phi_f must have matching shape [element]"),
    ("apar_bottom of 3 bands", changed(apar_bottom=np.zeros((3, 3), np.float32)), ValueError,
     "APAR arrays must have matching shape [element, excitation]"),
    ("matrices over 3 excitation bands", changed(forward_matrices=np.zeros((2, 2, 3), np.float32),
                                                 backward_matrices=np.zeros((2, 2, 3), np.float32)),
     ValueError, "EEM arrays must have matching shape [material, emission, excitation]"),
    ("no emission band", changed(forward_matrices=np.zeros((2, 0, 2), np.float32),
                                 backward_matrices=np.zeros((2, 0, 2), np.float32)),
     ValueError, "n_emission_bands must be positive"),
    ("infinite APAR", changed(apar_top=np.full((3, 2), np.inf, np.float32)), ValueError,
     "apar_top contains a non-finite value"),
    ("slot -2", changed(material_slots=np.int32([0, -2, 1])), ValueError, "material_slots is out of range"),
    ("slot 2 of 2", changed(material_slots=np.int32([0, 2, 1])), ValueError, "material_slots is out of range"),
    ("yield above 1", changed(phi_f=np.float32([0.1, 1.1, 0.1])), ValueError, "phi_f must be in [0, 1]"),
    ("negative bottom APAR", changed(apar_bottom=-np.ones((3, 2), np.float32)), ValueError,
     "apar_bottom cannot be negative"),
    ("negative backward matrix", changed(backward_matrices=-np.ones((2, 2, 2), np.float32)), ValueError,
     "backward_matrices cannot be negative"),
]


@pytest.mark.parametrize("request_, error, message", [r[1:] for r in REFUSALS], ids=[r[0] for r in REFUSALS])
def test_refusals(te, request_, error, message):
    assert_refused(lambda: assemble(te, request_), error, message)

