"""_debug_turbid_samples_optix on the module's test twin: the sampling kernel (its host form, run by the emulated
device's stand-in driver) draws the processor's samples bit for bit, and the argument rows of the diagnostic.
One child process runs every case and prints one JSON line each."""

import json
import os

import pytest
from optix_environment import TEST_LIBRARY, needs_twin, run_twin

pytestmark = needs_twin

CASES = """
import hashlib, os, tempfile
import numpy as np
import _trace_embree as te
from optix_turbid_twin import sampling_kernel_file
from turbid_meshes import component, cube, domain, icosphere
emulation.tarn_cuda_emulation_live_allocations.restype = ctypes.c_ulonglong
context = to.OptiXContext()
folder = tempfile.mkdtemp()
ptx = sampling_kernel_file()
no_symbol = os.path.join(folder, "other.ptx")
with open(no_symbol, "w") as f:
    f.write(".version 8.0\\n.visible .entry somethingElse(\\n")

def request():
    mesh = icosphere(1)
    stretched = (np.vstack([mesh[0], cube()[0]]), np.vstack([mesh[1], cube()[1] + len(mesh[0])]))
    return domain(stretched, component(1, (-1, -1, -1), (1, 1, 1), leaf_angle_distribution="plagiophile"),
                  component(2, (0, 0, 0), (1, 1, 1), leaf_angle_distribution="erectophile"),
                  component_vertex_offsets=np.array([0, len(mesh[0]), len(mesh[0]) + 8], np.uint64),
                  component_triangle_offsets=np.array([0, len(mesh[1]), len(mesh[1]) + 12], np.uint64))

def digest(payload):
    return hashlib.sha256(b"".join(np.ascontiguousarray(payload[k]).tobytes() for k in payload
                                   if isinstance(payload[k], np.ndarray))).hexdigest()

def outcome(call):
    try:
        return call()
    except Exception as e:
        return [type(e).__name__, str(e)]

def emit(name, value):
    print(json.dumps({name: value}))

scene = to.SceneManager(context)
for seed, budget, cap in [(0, 300, 0), (7, 40, 0), (3, 50, 400)]:
    device = outcome(lambda: to._debug_turbid_samples_optix(context, scene, ptx, request(), "preview", seed, budget, cap))
    host = te._debug_turbid_samples_embree(te.EmbreeSceneManager(), request(), "preview", seed, budget, cap)
    same = isinstance(device, dict) and list(device["payload"]) == list(host["payload"]) and \\
        digest(device["payload"]) == digest(host["payload"])
    emit(f"parity {seed} {budget} {cap}", [same, device["_execution"] if isinstance(device, dict) else device])
emit("live", [emulation.tarn_cuda_emulation_live_allocations(), list(to._debug_turbid_samples_optix(
    context, to.SceneManager(context), ptx, request(), "preview", 0, 20, 0))])
for quality in ("preview", "standard", "high"):
    p = to._debug_turbid_samples_optix(context, scene, ptx, domain(cube(), component(1)), quality, 1)["payload"]
    emit(quality, p["owner_offsets"].tolist())
emit("Preview", outcome(lambda: to._debug_turbid_samples_optix(context, scene, ptx, request(), "Preview", 0)))
emit("2^32", outcome(lambda: to._debug_turbid_samples_optix(context, scene, ptx, request(), "preview", 0, 1, 2**32)))
emit("2^32-1", outcome(lambda: to._debug_turbid_samples_optix(context, scene, ptx, request(), "preview", 0, 1,
                                                              2**32 - 1)["payload"]["candidates_tested"].tolist()))
emit("no components", outcome(lambda: to._debug_turbid_samples_optix(context, scene, ptx + ".missing",
                                                                     {"vertices": np.zeros((0, 3), np.float32)},
                                                                     "preview", 0)))
emit("missing file", [ptx + ".missing", outcome(lambda: to._debug_turbid_samples_optix(
    context, scene, ptx + ".missing", request(), "preview", 0))])
emit("missing symbol", [no_symbol, outcome(lambda: to._debug_turbid_samples_optix(
    context, scene, no_symbol, request(), "preview", 0)), emulation.tarn_cuda_emulation_live_allocations()])
emit("negative seed", outcome(lambda: to._debug_turbid_samples_optix(context, scene, ptx, request(), "preview", -1)))
emit("no scene", outcome(lambda: to._debug_turbid_samples_optix(context, None, ptx, request(), "preview", 0)))
print("ok")
"""


@pytest.fixture(scope="module")
def rows():
    done = run_twin(CASES, TEST_LIBRARY)
    lines = done.stdout.strip().splitlines()
    assert done.returncode == 0 and lines[-1:] == ["ok"], done.stderr[-3000:]
    return {k: v for line in lines[:-1] for k, v in json.loads(line).items()}


EXECUTION = {"backend": "optix", "workflow": "_turbid_sampling_debug", "executor": "optix.cuda.turbid_sampling",
             "native": True}


@pytest.mark.parametrize("case", ["parity 0 300 0", "parity 7 40 0", "parity 3 50 400"])
def test_device_samples_equal_the_processors_bit_for_bit(rows, case):
    same, execution = rows[case]
    assert same, execution
    assert execution == EXECUTION


def test_any_scene_gives_the_same_result_and_nothing_stays_allocated(rows):
    live, keys = rows["live"]
    assert live == 0 and keys == ["payload", "_execution"]


def test_quality_defaults(rows):
    assert [rows[q] for q in ("preview", "standard", "high")] == [[0, 512], [0, 4096], [0, 16384]]


def test_refusals_reach_python_with_their_messages(rows):
    assert rows["Preview"] == ["ValueError", "unknown Turbid sampling quality: Preview"]
    assert rows["2^32"] == ["OverflowError", "Turbid candidate limit exceeds uint32 candidate indexing"]
    assert isinstance(rows["2^32-1"], list) and rows["2^32-1"][0] >= 1
    assert rows["no components"] == ["ValueError", "Turbid sampling diagnostic requires components, vertices, and "
                                                   "triangles"]
    path, error = rows["missing file"]
    assert error == ["RuntimeError", f"OptiX Turbid sampling PTX is missing: {path}. No fallback was performed."]
    path, error, live = rows["missing symbol"]
    assert error == ["RuntimeError", f"Backend 'optix' private feature '_turbid_sampling_debug' artifact '{path}' is "
                                     "missing symbol 'turbidSamplingCandidates': OptiX CUDA Turbid sampling: "
                                     "cuModuleGetFunction(turbidSamplingCandidates) failed (CUDA_ERROR_NOT_FOUND: "
                                     "named symbol not found). No fallback was performed."]
    assert live == 0
    # Integer parameters are read as every module reads them: the range named.
    assert rows["negative seed"] == ["OverflowError", "seed must be an integer in [0, 18446744073709551615]"]
    assert rows["no scene"][0] == "TypeError"


@pytest.mark.parametrize("kernel, entry", [("turbid_sampling", "turbidSamplingCandidates"),
                                           ("homogeneous_water_lidar", "homogeneousWaterLidar")])
def test_the_module_builds_its_kernel_files_beside_itself(to, kernel, entry):
    with open(os.path.join(os.path.dirname(to.__file__), kernel + ".ptx")) as f:
        assert f".entry {entry}(" in f.read()
