"""SceneManager on the module's test twin over the project's OptiX test library: one scene described alike in
`_trace_embree` and the twin numbers, counts, places and answers alike; refused calls leave the scene as it was;
the class's methods, order, docstrings and aliases. Each table runs in one child process that prints JSON."""

import json
import re

import numpy as np
import pytest
from optix_environment import TEST_LIBRARY, needs_twin, run_twin

pytestmark = needs_twin

# Describes one scene on `s` (either module's class): meshes with and without normals and texcoords, instances
# rotated, non-uniformly scaled and mirrored (or none), a registered surface, a texture binding, two vegetation
# media and a homogeneous one. Then a table of queries, printed as one JSON line per scene.
PARITY = """
import math
import numpy as np
import _trace_embree as te

def describe(s, instanced):
    s.set_num_bands(2)
    s.upload_spectral_params(np.linspace(0.05, 0.6, 24, dtype=np.float32))
    s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_material(0, 4)
    s.add_material(13, 8)
    s.add_material(0, 12)
    tex = s.add_texture2d(2, 2, 1, np.array([0.1, 0.5, 0.2, 0.6], np.float32), np.zeros(0, np.float32), 1, 0, 0,
                          -1.0, world_to_texel=np.float32([1, 0, 0, 0, 1, 0]), mip_level_count=1)
    s.bind_material_texture(1, 1, tex, 0, 0.0)
    quad = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], np.float32)
    s.add_mesh(quad, np.tile(np.float32([0, 0, 1]), (4, 1)), np.array([[0, 1, 2], [0, 2, 3]], np.int32), 0,
               np.array([[0, 0], [1, 0], [1, 1], [0, 1]], np.float32))
    box = np.array([[x, y, z] for z in (0, 1) for y in (0, 1) for x in (0, 1)], np.float32)
    faces = np.array([[0, 2, 1], [1, 2, 3], [4, 5, 6], [5, 7, 6], [0, 1, 4], [1, 5, 4],
                      [2, 6, 3], [3, 6, 7], [0, 4, 2], [2, 4, 6], [1, 3, 5], [3, 7, 5]], np.int32)
    s.add_mesh(box, np.zeros((0, 3), np.float32), faces, 2)
    s.add_mesh(box * np.float32(0.5), np.zeros((0, 3), np.float32), faces, 3)
    s.add_mesh(quad, np.zeros((0, 3), np.float32), np.array([[0, 1, 2]], np.int32), 1)
    s.set_optical_turbid_media(np.float32([1.5, 0.7, 0.3]), np.int32([1, 3, 0]), np.int32([1, -1, 1]),
                               np.float32([0.05, 0.02, 0.1]), np.int32([-1, -1, 0, 2]))
    s.set_homogeneous_medium(2, 16, 290.0, 0.8, 0.5)
    if instanced:
        c, d = math.cos(0.3), math.sin(0.3)
        s.add_instance(0, 0, 0, 0, 4.0)
        s.add_instance_xform(1, np.float32([c, -d, 0, 1, d, c, 0, 1, 0, 0, 1, 0.5]))
        s.add_instances_xform(2, np.float32([[2, 0, 0, 0.5, 0, 0.5, 0, 2, 0, 0, 1.5, 0.2],
                                             [-1, 0, 0, 3, 0, 1, 0, 0.5, 0, 0, 1, 0]]))
        s.add_instance(3, 1, 2, 3, 2.0)

FREE_PATH = [([0], [0, 0, 1], 0.3, 0.5), ([0, 1], [0.6, 0, -0.8], 0.7, 0.2), ([1, 2], [0, 0.6, 0.8], 0.1, 0.9),
             ([0, 1, 2], [1, 0, 0], 0.5, 0.5), ([0, 0], [0, 0, -1], 0.99, 0.01)]
HOTSPOT = [(0, 0.5, 2.0, 1.0, [0, 0, 1], [0, 0, 1]), (0, 0.5, 2.0, 1.0, [0, 0, 1], [0.6, 0, 0.8]),
           (1, 1.2, 1.0, 3.0, [0.6, 0, 0.8], [0, 0.6, 0.8]), (2, 0.3, 2.0, 1.0, [0, 0, 1], [0, 0, 1]),
           (2, 0.3, 0.0, 1.0, [0, 0, 1], [0, 0, 1])]

def queries(s):
    n = s.num_optical_turbid_media()
    return {
        "instances": s.num_instances(), "triangles": s.total_triangles(), "primitives": s.n_primitives(),
        "counts": list(s.instance_triangle_counts()),
        "offsets": np.asarray(s.get_instance_primitive_offsets()).tolist(),
        "material_ids": s.get_primitive_mat_ids().tolist(),
        "areas": s.get_primitive_areas().tolist(), "normals": s.get_primitive_normals().tolist(),
        "aabb": s.aabb(), "heights": [s.min_height(), s.max_height()],
        "medium_ids": list(s.material_medium_ids()),
        "media": [s.optical_turbid_medium(k) for k in range(n)],
        "free_path": [s.sample_combined_free_path(np.int32(ids), np.float32(d), a, b) for ids, d, a, b in FREE_PATH],
        "hotspot": [s.conditional_hotspot_transmittance(m, t, b, c, np.float32(u), np.float32(v))
                    for m, t, b, c, u, v in HOTSPOT],
    }

for instanced in (True, False):
    cpu = te.EmbreeSceneManager()
    describe(cpu, instanced)
    if not instanced:
        # The CPU scene places no instance of its own; the OptiX build places one identity instance per mesh.
        for mesh in range(4):
            cpu.add_instance(mesh)
    cpu.build()
    context = to.OptiXContext()
    twin = to.SceneManager(context)
    twin.set_populate_primitive_soa(True)
    describe(twin, instanced)
    twin.build()
    print(json.dumps([instanced, queries(cpu), queries(twin)]))
    del twin, context
print("ok")
"""


def json_lines(done):
    assert done.returncode == 0 and done.stdout.strip().splitlines()[-1] == "ok", done.stderr[-3000:]
    return [json.loads(line) for line in done.stdout.strip().splitlines()[:-1]]


@pytest.fixture(scope="module")
def parity():
    return {instanced: (cpu, twin) for instanced, cpu, twin in json_lines(run_twin(PARITY, TEST_LIBRARY))}


@pytest.mark.parametrize("instanced", [True, False])
def test_one_scene_numbers_places_and_answers_as_the_cpu_scene(parity, instanced):
    cpu, twin = parity[instanced]
    for key in ("areas", "normals"):
        a, b = cpu.pop(key), twin.pop(key)
        assert len(a) == len(b) > 0
        np.testing.assert_allclose(np.asarray(b), np.asarray(a), rtol=0, atol=1e-6, err_msg=key)
    assert twin == cpu
    assert cpu["primitives"] == (2 + 12 + 2 * 12 + 1 if instanced else 2 + 12 + 12 + 1)
    assert [m["medium_kind"] for m in cpu["media"]] == ["vegetation", "vegetation", "homogeneous"]


SCENE = """
import numpy as np
context = to.OptiXContext()
s = to.SceneManager(context)
tri = np.float32([[0, 0, 0], [1, 0, 0], [0, 1, 0]])
"""


def run_rows(rows, prelude=""):
    """Runs each (name, code) row on a fresh scene; a row's code ends in an expression whose value (or
    exception) is reported with the scene's state after it."""
    done = run_twin(SCENE + prelude + f"""
state = lambda s: [s.num_instances(), s.total_triangles(), s.n_primitives(), s.is_built()]
for name, code in {rows!r}:
    s = to.SceneManager(context)
    s.add_mesh(tri, np.zeros((0, 3), np.float32), np.int32([[0, 1, 2]]))
    *setup, last = code.split("; ")
    for line in setup:
        exec(line)
    before = state(s)
    result = outcome(lambda: eval(last))
    print(json.dumps([name, result, before, state(s)]))
print("ok")
""", TEST_LIBRARY)
    return {name: (result, before, after) for name, result, before, after in json_lines(done)}


REFUSALS = {
    "vertices (N, 4)": ("s.add_mesh(np.zeros((3, 4), np.float32), np.zeros((0, 3), np.float32), np.int32([[0, 1, 2]]))",
                        ["ValueError", "vertices, normals, and indices must have shape (N, 3)"]),
    "texcoords (N+1, 2)": ("s.add_mesh(tri, np.zeros((0, 3), np.float32), np.int32([[0, 1, 2]]), 0, "
                           "np.zeros((4, 2), np.float32))",
                           ["ValueError", "texcoords must have shape (N, 2) matching vertices"]),
    "index -1": ("s.add_mesh(tri, np.zeros((0, 3), np.float32), np.int32([[0, 1, 2], [0, -1, 2]]))",
                 ["ValueError", "mesh triangle 1 references a vertex outside the vertex buffer"]),
    "index = vertex count": ("s.add_mesh(tri, np.zeros((0, 3), np.float32), np.int32([[0, 1, 3]]))",
                             ["ValueError", "mesh triangle 0 references a vertex outside the vertex buffer"]),
    "mesh 5 of 1": ("s.add_instance(5)", ["IndexError", "instance mesh id 5 is outside [0, 1)"]),
    "xforms (N, 3, 4)": ("s.add_instances_xform(0, np.zeros((2, 3, 4), np.float32))",
                         ["ValueError", "xforms must have shape (N, 12)"]),
    "no xforms": ("s.add_instances_xform(7, np.zeros((0, 12), np.float32))", ["ok", 0]),
    "empty build": ("s = to.SceneManager(context); s.build()",
                    ["RuntimeError", "Scene is empty, nothing to build. Add a mesh with add_mesh first."]),
    "refit after add_instance": ("s.build(); s.add_instance(0); s.refit_ias()",
                                 ["RuntimeError",
                                  "refit_ias: scene not built or update buffer not allocated. Call build() first."]),
    "reuse without GPU meshes": ("s.build_reuse_gas()",
                                 ["RuntimeError", "No GPU meshes to reuse. Call build() first."]),
    "reuse after add_mesh": ("s.build(); s.add_mesh(tri, np.zeros((0, 3), np.float32), np.int32([[0, 1, 2]])); "
                             "s.build_reuse_geometry()",
                             ["RuntimeError", "OptiX: meshes, instances or transforms changed since the last build; "
                              "call build or refit_ias instead of reusing the acceleration structures"]),
    "non-numeric scalar": ("s.add_material(0, 0, [1, 'x'])", ["RuntimeError", None]),
    # The refused material took no id: the next one is the first.
    "material after a non-numeric scalar": ("outcome(lambda: s.add_material(0, 0, [1, 'x'])); s.add_material(0, 4)",
                                            ["ok", 0]),
    "type 14 without id": ("s.add_material(14, 0)", ["ValueError", "unknown built-in Surface identifier: "]),
    "num_bands 0": ("s.set_num_bands(3); s.set_num_bands(0)", ["ValueError", "num_bands must be positive"]),
    "update before upload": ("s.update_spectral_params(0, np.float32([1]))",
                             ["RuntimeError", "Spectral params not uploaded yet"]),
    "update past the end": ("s.upload_spectral_params(np.float32([1, 2, 3])); "
                            "s.update_spectral_params(2, np.float32([1, 2]))",
                            ["IndexError", "OptiX spectral update is outside the buffer"]),
    "update below 0": ("s.upload_spectral_params(np.float32([1, 2, 3])); "
                       "s.update_spectral_params(-1, np.float32([1]))",
                       ["IndexError", "OptiX spectral update is outside the buffer"]),
    "empty update at the end": ("s.upload_spectral_params(np.float32([1, 2, 3])); "
                                "s.update_spectral_params(3, np.float32([]))", ["ok", None]),
    "short emitter direction": ("s.set_emitter(0, np.float32([0, 1]), 0)",
                                ["ValueError", "emitter direction must contain three values"]),
    "emissivities (N, 1)": ("s.set_primitive_emissivities(np.zeros((2, 1), np.float32))",
                            ["RuntimeError", "emissivities must be 1D"]),
    "temperatures without primitives": ("s.set_primitive_temperatures(np.zeros(0, np.float32))",
                                        ["RuntimeError", "set_primitive_temperatures: per-instance prefix sum not "
                                         "populated. Build the scene in thermal/SIF mode, or call "
                                         "set_populate_primitive_soa(true) before build()."]),
    "instance SIF spectra length": ("s.add_instance(0); s.set_instance_sif_spectra(np.zeros(3, np.float32), 2)",
                                    ["RuntimeError",
                                     "set_instance_sif_spectra: array length 3 != n_sif_bands * num_instances = 2"]),
    "SIF grid 2x2x2 over stride 7": ("s.add_instance(0); s.set_instance_sif_source_fields"
                                     "(*[np.zeros(n, np.float32) for n in ((1, 1, 7), (1, 1, 1), (1, 1, 7, 1), (1, 1, 7, 1))], "
                                     "np.zeros((1, 3), np.float32), np.ones((1, 3), np.float32), np.int32([[2, 2, 2]]), "
                                     "1, 7, 1, 1)",
                                     ["ValueError", "OptiX instance SIF source fields: invalid instance grid"]),
    "SIF grid 2x2x2 in stride 8": ("s.add_instance(0); s.set_instance_sif_source_fields"
                                   "(*[np.zeros(n, np.float32) for n in ((1, 1, 8), (1, 1, 1), (1, 1, 8, 1), (1, 1, 8, 1))], "
                                     "np.zeros((1, 3), np.float32), np.ones((1, 3), np.float32), np.int32([[2, 2, 2]]), "
                                     "1, 8, 1, 1)", ["ok", None]),
    "SIF fields flat": ("s.add_instance(0); s.set_instance_sif_source_fields"
                        "(*[np.zeros(n, np.float32) for n in (16, 2, 16, 16)], np.zeros(3, np.float32), "
                        "np.ones(3, np.float32), np.int32([2, 2, 2]), 2, 8, 1, 1)", ["ok", None]),
    "scene gone with no context": ("del context; context = None; s.build(); s.is_built()", ["ok", True]),
}


@pytest.fixture(scope="module")
def refusals():
    return run_rows([(name, code) for name, (code, _) in REFUSALS.items()])


@pytest.mark.parametrize("name", REFUSALS)
def test_refused_calls_leave_the_scene_as_it_was(refusals, name):
    result, before, after = refusals[name]
    expected = REFUSALS[name][1]
    assert result[0] == expected[0], result
    if expected[1] is not None:
        assert result[1] == expected[1]
    if result[0] != "ok":
        assert after == before


def test_state_setters_count_the_scene_as_it_stands():
    done = run_twin(SCENE + """
strip = np.float32([[k // 2, k % 2, 0] for k in range(12)])
s.add_mesh(strip, np.zeros((0, 3), np.float32), np.int32([[t, t + 1, t + 2] for t in range(10)]))
s.add_instance(0); s.add_instance(0, 0, 0, 1)
s.set_populate_primitive_soa(True)
s.build()
rows = [
    outcome(lambda: s.set_primitive_temperatures(np.full(19, 300, np.float32))),
    outcome(lambda: s.set_primitive_temperatures(np.full((20, 1), 300, np.float32))),
]
a = np.arange(40, dtype=np.float32) + 250
s.set_primitive_temperatures(a[::2])
rows.append(s.get_primitive_temperatures().tolist() == a[::2].tolist())
s.add_instance(0, 0, 0, 2)
rows.append(s.n_primitives())
rows.append(outcome(lambda: s.set_primitive_temperatures(np.full(20, 300, np.float32))))
s.update_instance_transform(2, np.float32([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 3]))
rows.append(outcome(lambda: s.build_reuse_gas())[0])
s.build()
rows.append(np.asarray(s.get_instance_primitive_offsets()).tolist())
print(json.dumps(rows))
del s, context
print("ok")
""", TEST_LIBRARY)
    [rows] = json_lines(done)
    assert rows[0] == ["RuntimeError", "set_primitive_temperatures: array length 19 does not match n_primitives() = 20"]
    assert rows[1] == ["RuntimeError", "temperatures must be 1D"]
    assert rows[2] is True
    assert rows[3] == 30
    assert rows[4] == ["RuntimeError", "set_primitive_temperatures: array length 20 does not match n_primitives() = 30"]
    assert rows[5] == "RuntimeError"
    assert rows[6] == [0, 10, 20, 30]


def test_num_emitters_counts_the_uploaded_sun_record_also_without_set_emitter():
    done = run_twin(SCENE + """
s.add_mesh(tri, np.zeros((0, 3), np.float32), np.int32([[0, 1, 2]]))
rows = [s.num_emitters()]
s.build()
rows.append(s.num_emitters())
s.clear_for_reuse()
rows.append(s.num_emitters())
s.build_reuse_gas()
rows.append(s.num_emitters())
print(json.dumps(rows))
del s, context
print("ok")
""", TEST_LIBRARY)
    assert json_lines(done) == [[0, 1, 0, 1]]


def test_class_methods_in_order_with_docstrings_aliases_and_positional_arguments(to):
    methods = [k for k in vars(to.SceneManager) if not k.startswith("_")]
    assert methods[:8] == ["add_mesh", "add_instance", "add_instance_xform", "add_instances_xform",
                           "update_instance_transform", "refit_ias", "refit_instances", "set_num_bands"]
    assert methods[-3:] == ["clear_instance_sif_source_fields", "instance_triangle_counts", "set_sif_only_mode"]
    assert len(methods) == 71 and len(set(methods)) == 71
    assert methods.index("set_primitive_temperatures") == methods.index("get_primitive_mat_ids") + 1
    for name, doc in (("n_primitives", "The number of primitives: the triangles of every instance (a mesh placed "
                                       "twice counts twice)."),
                      ("get_primitive_areas", "The world-space area of every primitive, in m^2 (the instance's "
                                              "transform applied)."),
                      ("set_primitive_emissivities", "Set one longwave emissivity per primitive (0 to 1), used by the "
                                                     "energy balance.")):
        lines = getattr(to.SceneManager, name).__doc__.splitlines()
        assert (lines[2] if len(lines) > 2 else None) == doc, name
    # Methods without a one-line text of their own carry prose after the signature.
    assert len(to.SceneManager.refit_ias.__doc__.splitlines()) > 2
    # Their arguments are named as in their help and still taken by position only.
    for name, names in (("set_num_bands", ("num_bands",)), ("upload_spectral_params", ("parameters",)),
                        ("update_spectral_params", ("offset", "parameters")),
                        ("set_emitter", ("type", "direction", "spectral_offset")),
                        ("update_emitter_direction", ("direction",)),
                        ("set_homogeneous_medium", ("medium_id", "spectral_offset", "temperature",
                                                    "extinction_majorant", "maximum_scattering"))):
        signature = getattr(to.SceneManager, name).__doc__.splitlines()[0]
        assert re.findall(r"(\w+): ", signature) == ["self", *names] and signature.endswith(", /) -> None"), signature


def test_passive_source_contract_answers_as_the_cpu_module():
    done = run_twin(SCENE + """
import _trace_embree as te
cpu = te.EmbreeSceneManager()
rows = []
for mode in (0, 1, 2):
    values = (2.5, 3.14159265, 9.0)
    rows.append([to._test_passive_source_contract_optix(s, mode, *values),
                 te._test_passive_source_contract_embree(cpu, mode, *values)])
rows.append(outcome(lambda: to._test_passive_source_contract_optix(s, 3, 1.0, 1.0, 1.0)))
print(json.dumps(rows))
print("ok")
""", TEST_LIBRARY)
    [rows] = json_lines(done)
    for optix, embree in rows[:3]:
        assert list(optix) == ["backend", "workflow", "executor", "native", "source_mode", "radiance"]
        assert optix["backend"] == "optix" and optix["executor"] == "optix.cpp.passive_source_contract"
        assert {k: v for k, v in optix.items() if k not in ("backend", "executor")} == \
               {k: v for k, v in embree.items() if k not in ("backend", "executor")}
    assert rows[3] == ["ValueError", "reserved passive source mode"]
