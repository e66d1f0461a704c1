"""The plant and SIF units of the OptiX module on its test twin against the CPU module on the same requests: the
element processes bit for bit (the kernels run the processor's element functions), the mesh SIF sources within
1e-6, the functions in their order with their executors, and the scene arguments each takes or refuses."""

import json
import os
import pickle
import tempfile

import numpy as np
import pytest

from absorbed_spectra_requests import par_request, static_request
from host_compiler import set_field_program_requirements
from optix_environment import TEST_LIBRARY, needs_twin, run_twin
from physiology_requests import physiology_request
from sif_requests import (UP, assembly_request, edge_assembly_request, finalization_request, mesh_request,
                          noninteger_assembly_request)

pytestmark = needs_twin

def partitioned_static(partition):
    request = static_request(n=150, seed=5, partition=partition)
    request["material_ids"][::7] = -1
    return request


def partitioned_par(partition):
    request = par_request(n=150, seed=5, partition=partition)
    request["material_ids"][::7] = -1
    return request


def element_yields(request):
    request["element_phi_f"] = np.linspace(0.0, 1.0, len(request["material_ids"]), dtype=np.float32)
    return request


# (function without suffix, takes a scene, request); "sif" scenes carry the SIF workflow's requirements.
CASES = {
    "physiology": ("solve_physiology", None, physiology_request(n=200, bands=3, seed=11)),
    "physiology with energy balance": ("solve_physiology", None, physiology_request(n=200, bands=3, energy=True,
                                                                                    seed=12)),
    "absorbed PAR": ("extract_absorbed_par", "none", partitioned_par(False)),
    "absorbed PAR, partition": ("extract_absorbed_par", "none", partitioned_par(True)),
    "static photosynthesis": ("execute_photosynthesis_process_static", "none", partitioned_static(False)),
    "static photosynthesis, partition": ("execute_photosynthesis_process_static", "none", partitioned_static(True)),
    "static photosynthesis under a contract": ("execute_photosynthesis_process_static", "sif",
                                               partitioned_static(False)),
    "SIF finalisation": ("finalize_sif_process", "sif", finalization_request()),
    "SIF finalisation, partition": ("finalize_sif_process", "sif",
                                    finalization_request(n=129, bands=5, selected=(0, 2, 4), partition=True, seed=4)),
    "SIF finalisation, element yields": ("finalize_sif_process", "sif", element_yields(finalization_request(n=7,
                                                                                                          seed=3))),
    "SIF binning, one cell": ("assemble_sif_source", None,
                              assembly_request([((0.5, 0.5, 0.5), UP, 0, [1.0, 2.0, 3.0], [0.5, 0.5, 0.5])],
                                               [(1, 1, 1)], [0, 0, 0], [1, 1, 1], cell_stride=1)),
    "SIF binning, three instances": ("assemble_sif_source", None, noninteger_assembly_request(samples=600, bands=3)),
    "SIF binning, edges": ("assemble_sif_source", None, edge_assembly_request()),
    "mesh SIF": ("assemble_mesh_sif_source", None, mesh_request(n=43, excitation=5, emission=3, materials=4, seed=2)),
    "mesh SIF, wide excitation": ("assemble_mesh_sif_source", None,
                                  mesh_request(n=9, excitation=60, emission=7, materials=3, seed=3)),
}

CHILD = """
import os, pickle, tempfile
import numpy as np
from host_compiler import set_field_program_requirements
emulation.tarn_cuda_emulation_live_allocations.restype = ctypes.c_ulonglong
context = to.OptiXContext()
sim = to.Simulator(context, tempfile.mkdtemp())
sif = to.SceneManager(context)
set_field_program_requirements(sif, "sif", materials=False)
scenes = {{"none": None, "sif": sif}}
with open({cases!r}, "rb") as f:
    cases = pickle.load(f)
# Unpickled arrays carry dtype objects of their own; the readers want NumPy's.
for _, _, request in cases.values():
    for key, value in request.items():
        if isinstance(value, np.ndarray):
            request[key] = value.astype(value.dtype.name)
answers = {{}}
for name, (function, scene, request) in cases.items():
    f = getattr(to, function + "_optix")
    answers[name] = f(sim, request) if scene is None else f(sim, scenes[scene], request)
order = [name for name in vars(to) if name.endswith("_optix") and name in {functions!r}]
live = emulation.tarn_cuda_emulation_live_allocations()

# Every allocation of a call failed in turn: its message, and what it left allocated.
failures = {{}}
for name in {failing!r}:
    function, scene, request = cases[name]
    f = getattr(to, function + "_optix")
    rows = []
    for k in range(1, 100):
        emulation.tarn_cuda_emulation_fail_allocation(k, 2)
        try:
            f(sim, request) if scene is None else f(sim, scenes[scene], request)
        except RuntimeError as e:
            rows.append([str(e), emulation.tarn_cuda_emulation_live_allocations()])
            continue
        break
    emulation.tarn_cuda_emulation_fail_allocation(1 << 31, 2)
    failures[name] = rows
with open({answers!r}, "wb") as f:
    pickle.dump([answers, order, live, failures], f)
"""

# A case of each function that runs without device programs, with the step of its allocations.
FAILING = {"physiology with energy balance": "cudaMalloc", "absorbed PAR, partition": "cudaMalloc",
           "static photosynthesis, partition": "cudaMalloc", "SIF finalisation, partition": "cudaMalloc(SIF)",
           "SIF binning, three instances": "cudaMalloc SIF", "mesh SIF": "cudaMalloc SIF"}

PLANT = ["solve_physiology_optix", "execute_photosynthesis_process_static_optix", "extract_absorbed_par_optix",
         "execute_photosynthesis_process_dynamic_optix", "execute_energy_balance_process_optix"]
SIF = ["finalize_sif_process_optix", "assemble_sif_source_optix", "assemble_mesh_sif_source_optix"]


@pytest.fixture(scope="module")
def twin_answers():
    """Every case's answer on the twin, the unit functions in module order, the allocations left live."""
    folder = tempfile.mkdtemp()
    cases, answers = os.path.join(folder, "cases.pickle"), os.path.join(folder, "answers.pickle")
    with open(cases, "wb") as f:
        pickle.dump(CASES, f)
    code = CHILD.format(cases=cases, answers=answers, functions=PLANT + SIF, failing=list(FAILING)) + '\nprint("ok")\n'
    done = run_twin(code, TEST_LIBRARY)
    assert done.returncode == 0 and done.stdout.strip().endswith("ok"), done.stderr[-3000:]
    with open(answers, "rb") as f:
        return pickle.load(f)


def cpu_answer(te, function, scene, request):
    s = te.EmbreeSceneManager()
    if scene == "sif":
        set_field_program_requirements(s, "sif", materials=False)
    return getattr(te, function + "_cpu")(s, request)


@pytest.mark.parametrize("name", CASES)
def test_payloads_equal_the_cpu_modules(te, twin_answers, name):
    function, scene, request = CASES[name]
    device = twin_answers[0][name]
    host = cpu_answer(te, function, scene, request)
    assert list(device) == ["payload", "_execution"]
    assert list(device["payload"]) == list(host["payload"])
    for key, expected in host["payload"].items():
        got = device["payload"][key]
        if not isinstance(expected, np.ndarray):
            assert got == expected, key
            continue
        assert got.dtype == expected.dtype and got.shape == expected.shape, key
        if function == "assemble_mesh_sif_source":
            np.testing.assert_allclose(got, expected, rtol=1e-6, atol=0.0, err_msg=key)
        else:
            assert np.array_equal(got.view(np.uint8), expected.view(np.uint8)), key
    record = device["_execution"]
    workflow = host["_execution"]["workflow"]
    assert record["backend"] == "optix" and record["workflow"] == workflow and record["native"] is True
    operation = "mesh_sif_source_assembly" if function == "assemble_mesh_sif_source" else workflow
    assert record["executor"] == "optix.cuda." + operation


def test_unit_functions_come_in_order_and_free_what_they_allocate(twin_answers):
    _, order, live, _ = twin_answers
    assert order == PLANT + SIF
    assert live == 0


@pytest.mark.parametrize("name", FAILING)
def test_each_failed_allocation_names_its_step_and_leaves_nothing_allocated(twin_answers, name):
    rows = twin_answers[3][name]
    assert len(rows) > 3
    assert rows == [[FAILING[name] + ": out of memory", 0]] * len(rows)


def test_contract_records_name_the_processes_own_source_identities(twin_answers):
    sif = twin_answers[0]["SIF finalisation"]["_execution"]
    plant = twin_answers[0]["static photosynthesis under a contract"]["_execution"]
    assert sif["field_program_key"] == plant["field_program_key"] == "optix:sif:mesh:constant:128:v1"
    identities = {sif["field_program_source_sha256"], plant["field_program_source_sha256"]}
    assert len(identities) == 2 and all(len(i) == 64 and int(i, 16) >= 0 for i in identities)
    # Without a scene nothing is checked and nothing is named.
    assert "field_program_key" not in twin_answers[0]["static photosynthesis"]["_execution"]


SCENE_ROWS = """
import numpy as np
from absorbed_spectra_requests import par_request
from coupled_process_requests import dynamic_request, energy_balance_request
context = to.OptiXContext()
sim = to.Simulator(context, tempfile.mkdtemp())
def kind(call):
    return outcome(call)[0]
rows = {
    "dynamic without scene": kind(lambda: to.execute_photosynthesis_process_dynamic_optix(sim, None, {})),
    "energy balance without scene": kind(lambda: to.execute_energy_balance_process_optix(sim, None, {})),
    "finalisation without scene": kind(lambda: to.finalize_sif_process_optix(sim, None, {})),
    "assembly with a scene": kind(lambda: to.assemble_sif_source_optix(sim, to.SceneManager(context), {})),
    "absorbed PAR without scene": kind(lambda: to.extract_absorbed_par_optix(sim, None, par_request())),
    "absorbed PAR by keywords": kind(lambda: to.extract_absorbed_par_optix(simulator=sim, scene=None,
                                                                          request=par_request())),
    "physiology without simulator": kind(lambda: to.solve_physiology_optix(None, {})),
}
print(json.dumps(rows))
from sif_requests import finalization_request, mesh_request, random_assembly_request
short = dict(finalization_request(partition=True), absorption_partition_valid=np.uint8([1, 0]))
eem = dict(mesh_request(), backward_matrices=np.zeros((2, 2, 2), np.float32))
stride = dict(random_assembly_request(samples=8), cell_stride=4)
print(json.dumps({
    "partition of another shape": outcome(lambda: to.finalize_sif_process_optix(sim, to.SceneManager(context), short)),
    "matrices of another shape": outcome(lambda: to.assemble_mesh_sif_source_optix(sim, eem)),
    "grid past the cell stride": outcome(lambda: to.assemble_sif_source_optix(sim, stride)),
}))
"""


def test_arguments_are_taken_or_refused_before_any_device_work():
    done = run_twin("import tempfile\n" + SCENE_ROWS + 'print("ok")\n', TEST_LIBRARY)
    assert done.returncode == 0 and done.stdout.strip().endswith("ok"), done.stderr[-3000:]
    rows, refusals = (json.loads(line) for line in done.stdout.strip().splitlines()[-3:-1])
    assert rows == {"dynamic without scene": "TypeError", "energy balance without scene": "TypeError",
                    "finalisation without scene": "TypeError", "assembly with a scene": "TypeError",
                    "absorbed PAR without scene": "ok", "absorbed PAR by keywords": "ok",
                    "physiology without simulator": "TypeError"}
    assert refusals == {
        "partition of another shape": ["ValueError", "selected SIF absorption must match [element, band] and "
                                                     "absorption_partition_valid must match [element]"],
        "matrices of another shape": ["ValueError", "EEM arrays must have matching shape [material, emission, "
                                                    "excitation]"],
        "grid past the cell stride": ["ValueError", "SIF grid_dims must be positive and fit cell_stride"]}
