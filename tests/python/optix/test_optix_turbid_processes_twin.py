"""The turbid process units of the OptiX module on its test twin: the chain radiation, static physiology, energy
balance and the source fields of its states against the CPU module's, what the units refuse before any work, and
the scene left as it was."""

import json

import numpy as np
import pytest
from optix_environment import TEST_LIBRARY, needs_twin, run_twin
from test_optix_turbid_units_twin import assert_close, without_own

pytestmark = needs_twin

PROCESSES = ["_execute_turbid_radiation_field_optix", "_execute_turbid_static_physiology_optix",
             "_execute_turbid_energy_balance_optix"]

# Each unit on a scene without domains: an unknown domain fails before the request is read (an empty one here),
# wrong arguments fail as the binding library's, nothing changes.
REFUSALS = """
import tempfile
context = to.OptiXContext()
sim = to.Simulator(context, tempfile.mkdtemp())
scene = to.SceneManager(context)
before = to._debug_turbid_state_residency_optix(scene)
rows = {}
for name in %r:
    call = getattr(to, name)
    rows[name] = {
        "unknown domain": outcome(lambda: call(sim, scene, 12345, {})),
        "keywords": outcome(lambda: call(simulator=sim, scene=scene, domain_id=1, request={})),
        "float domain": outcome(lambda: call(sim, scene, 1.0, {})),
        "negative domain": outcome(lambda: call(sim, scene, -1, {})),
        "no simulator": outcome(lambda: call(None, scene, 1, {})),
        "list request": outcome(lambda: call(sim, scene, 1, [])),
    }
rows["unchanged"] = to._debug_turbid_state_residency_optix(scene) == before
print(json.dumps(rows))
print("ok")
"""


def test_refusals_come_before_any_work():
    rows = run(REFUSALS % (PROCESSES,), "")
    assert rows.pop("unchanged") is True
    for name in PROCESSES:
        row = rows[name]
        assert row.pop("unknown domain") == [
            "ValueError", "Stale TurbidDomain handle belongs to another scene/domain. No fallback was performed."]
        # The strict integer reader of every module.
        assert row.pop("negative domain") == ["OverflowError", "domain_id must be an integer in [0, 18446744073709551615]"]
        assert {case: outcome[0] for case, outcome in row.items()} == {case: "TypeError" for case in row}, name


# The twin with its device programs, a simulator over the module files beside the module and the processes given it.
PROCESS_MODULE = """
from optix_turbid_twin import CpuShaped, module_file_folder, sampling_kernel_file
assert emulation.tarn_optix_twin_register_programs() == 0
context = to.OptiXContext()
folder = module_file_folder(("optical_hit", "optical_miss", "energy_balance_radiation", "backward_optical",
                             "backward_optical_diffuse", "backward_optical_turbid", "backward_optical_turbid_diffuse"))
sim = to.Simulator(context, folder)
m = CpuShaped(to, context, sampling_kernel_file(), sim)
render = sim.simulate
"""
CPU_MODULE = "import _trace_embree as m\nrender = m.simulate_cpu\n"

CHAIN = """
import numpy as np
import pytest
from turbid_field_models import BIG_BUDGET
from turbid_process_scenes import LeafCube

def plain(value):
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, np.ndarray):
        return [value.dtype.str, value.astype(np.float64 if value.dtype.kind == "f" else value.dtype).tolist()]
    return value

leaves = LeafCube(m, owners=2, budget=16)
downloads = lambda: leaves.residency()["aggregate_download_count"]
out = {"downloads": [downloads()]}
radiation = leaves.radiation(sky=40.0, rays=4)
out["downloads"].append(downloads())
physiology = leaves.static_physiology(radiation["state_token"])
out["downloads"].append(downloads())
sif = leaves.call("_build_turbid_sif_source", physiology["state_token"], [740.0], [550.0], [[0.5]], [[0.4]], -1.0,
                  BIG_BUDGET)
out["sif"] = [sif, leaves.call("_debug_turbid_field", sif)["integrated_source"]]
energy = leaves.energy_balance(physiology["state_token"])
out["downloads"].append(downloads())
thermal = leaves.call("_build_turbid_thermal_source", energy["state_token"], [10000.0], [0.97], BIG_BUDGET)
out["thermal"] = [thermal, leaves.call("_debug_turbid_field", thermal)["integrated_source"]]
out["results"] = [radiation, physiology, energy]
print(json.dumps(plain(out)))
print("ok")
"""


def test_the_chain_and_its_source_fields_equal_the_cpu_modules():
    host, device = run(CPU_MODULE, CHAIN), run(PROCESS_MODULE, CHAIN)
    # Each success counts one download.
    assert host["downloads"] == device["downloads"] == [0, 1, 2, 3]
    radiation, physiology, energy = device["results"]
    # The scene carries field-program requirements: four provenance keys close each result.
    assert [len(r) for r in device["results"]] == [9 + 4, 10 + 4, 7 + 4]
    for result, process in zip(device["results"], ("turbid_radiation", "turbid_static_physiology",
                                                    "turbid_energy_balance")):
        assert result["backend"] == result["state_token"]["backend"] == "optix"
        assert result["executor"] == result["state_token"]["executor"] == "optix.cuda." + process
        assert list(result)[-4:] == ["field_program_profile", "field_program_key", "field_program_requirements",
                                     "field_program_source_sha256"]
        assert result["field_program_key"].startswith("optix:") and result["field_program_key"].endswith(":128:v1")
    # The artifact is each module's own.
    for results in (host["results"], device["results"]):
        for result in results:
            del result["field_program_key"], result["field_program_source_sha256"]
    assert physiology["state_token"]["stage"] == "static_physiology"
    assert energy["state_token"]["state_revision"] == 3
    # Apart from each module's own strings, the same keys in the same order, tokens and sources alike; values
    # within 1e-6 (the twin's leaf transport follows the CPU's rays).
    assert_close(device, host, 1e-6)
    assert without_own(device["results"][0]["state_token"]) == without_own(host["results"][0]["state_token"])
    assert host["sif"][1] > 0 and host["thermal"][1] > 0


# Owners on an instance or a medium the scene lacks, whose leaves no boundary meets or which sit in no medium: the
# energy balance after the radiation follows the CPU's rays. Either is the energy balance's alone to take: the
# radiation refuses both (test_process_inputs_across_modules.py).
NOT_IN_THE_SCENE = """
from turbid_process_scenes import LeafCube
leaves = LeafCube(m, budget=8)
request = leaves.radiation_request(sky=40.0)
request["owners"][0].update(RADIATION_OWNER)
radiation = leaves.call("_execute_turbid_radiation_field", leaves.domain_id, request)
energy = leaves.energy_balance(radiation["state_token"], **ENERGY_OWNER)
print(json.dumps([radiation["groups"], energy["groups"]]))
print("ok")
"""


@pytest.mark.parametrize("radiation_owner, energy_owner", [
    ({}, {"transport_instance_id": 7}),
    ({}, {"transport_medium_id": -1}),
    ({}, {"transport_medium_id": 5}),
], ids=["instance past the table", "medium -1", "medium past the table"])
def test_owners_the_scene_lacks_give_the_cpu_modules_results(radiation_owner, energy_owner):
    body = f"RADIATION_OWNER = {radiation_owner!r}\nENERGY_OWNER = {energy_owner!r}\n" + NOT_IN_THE_SCENE
    host, device = run(CPU_MODULE, body), run(PROCESS_MODULE, body)
    assert host[0][0]["absorbed_sw_direct"][0] > 0 and host[1][0]["converged"] == 8
    assert_close(device, host, 1e-6)


def run(module, body):
    """The JSON line `body` prints in a fresh child on `module`."""
    done = run_twin(module + body, TEST_LIBRARY)
    lines = done.stdout.strip().splitlines()
    assert done.returncode == 0 and lines[-1:] == ["ok"], done.stderr[-3000:]
    return json.loads(lines[-2])


# The slab filling its periodic tile (a sample a step from the wall the sun ray leaves by): every sample sees the
# sun through the wrapped leaves of the closed form. The sunlit probability is the first ray's.
SLAB = """
import numpy as np
import pytest
from turbid_process_scenes import PeriodicSlab
p_sun, expected = PeriodicSlab(m).sunlit_probability(30.0, rays=2)
print(json.dumps([len(p_sun), float(np.abs(p_sun - expected).max()), float(p_sun.mean() / expected.mean())]))
print("ok")
"""


def test_sunlit_probability_in_a_periodic_tile_follows_beer_lambert_up_to_its_walls():
    samples, worst, ratio = run(PROCESS_MODULE, SLAB)
    assert samples == 8192 and worst <= 0.02 and abs(ratio - 1) <= 0.005


# Black leaves (LAI 2) fill the unit cube, inactive in air at 300 K: the energy balance leaves them at 300 K and
# their thermal source field renders in a nadir image at 10 um.
IMAGE = """
import numpy as np
import pytest
from host_compiler import set_field_program_requirements
from turbid_field_models import BIG_BUDGET
from turbid_process_scenes import LeafCube
leaves = LeafCube(m, reflectance=0.0, requirements=False)
radiation = leaves.radiation()["state_token"]
token = leaves.energy_balance(radiation, active=0, air_temperature=300.0)["state_token"]
leaves.scene.set_thermal_mode(True, [10000.0])
leaves.call("_build_turbid_thermal_source", token, [10000.0], [1.0], BIG_BUDGET)
leaves.scene.set_sensor(0, 8, 8, 0.8, 0.8, np.float32([1, 0, 0, 0.5, 0, 1, 0, 0.5, 0, 0, 1, 10, 0, 0, 0, 1]))
set_field_program_requirements(leaves.scene, "thermal_surface", turbid=True)
print(json.dumps(render(leaves.scene, 16, 3)["payload"].astype(float).ravel().tolist()))
print("ok")
"""


def test_a_thermal_source_field_renders_as_on_the_cpu_module():
    host = np.array(run(CPU_MODULE, IMAGE))
    device = np.array(run(PROCESS_MODULE, IMAGE))
    assert host.shape == device.shape == (64,) and host.mean() > 0
    close = np.abs(device - host) <= 1e-4 * np.abs(host) + 1e-9
    assert close.mean() >= 0.99, np.abs(device - host).max()


# Each process's new state stays where the device computed it: the commit installs the staged arrays (counted as
# allocations: four with the spectra of a radiation state, two for the others) and uploads nothing, so an armed
# allocation or upload stage of the commit is never reached.
STAGED = """
from turbid_process_scenes import LeafCube
leaves = LeafCube(m, budget=8)
rows = []
token = None
for name, stage in (("radiation", "state_allocation:1"), ("static_physiology", "state_upload:1"),
                    ("energy_balance", "state_allocation:1")):
    before = leaves.residency()
    m._set_turbid_commit_failure_embree(leaves.scene, stage)
    token = (leaves.radiation() if token is None else getattr(leaves, name)(token))["state_token"]
    after = leaves.residency()
    rows.append([after[k] - before[k] for k in ("allocation_count", "upload_count", "device_reduction_count")])
print(json.dumps(rows))
print("ok")
"""


def test_staged_states_are_installed_without_upload():
    assert run(PROCESS_MODULE, STAGED) == [[4, 0, 1], [2, 0, 1], [2, 0, 1]]


# Every device allocation of each process failed in turn: its message, the scene as it was and nothing left
# allocated; then the same call succeeds and holds what a success holds.
SWEEP = """
from turbid_process_scenes import LeafCube
emulation.tarn_cuda_emulation_live_allocations.restype = ctypes.c_ulonglong
live = emulation.tarn_cuda_emulation_live_allocations
leaves = LeafCube(m, budget=8)
def balance(token):
    request = leaves.energy_balance_request(token)
    request["max_iterations"] = 1  # one solving pass and the closing one
    return leaves.call("_execute_turbid_energy_balance", leaves.domain_id, request)
# Each process from a fresh radiation state, made before the failure is armed.
calls = {"radiation": lambda token: leaves.radiation(seed=2), "static_physiology": leaves.static_physiology,
         "energy_balance": balance}
out = {}
for name, call in calls.items():
    call(leaves.radiation()["state_token"])  # the simulator's arrays grown
    baseline = live()
    rows = []
    for k in range(1, 200):
        token = leaves.radiation()["state_token"]
        before = [leaves.residency(), live()]
        emulation.tarn_cuda_emulation_fail_allocation(k, 2)
        failed = outcome(lambda: call(token))
        if failed[0] == "ok":
            break
        # A table the simulator renews per run may be gone.
        rows.append([failed, leaves.residency() == before[0] and live() <= before[1]])
    emulation.tarn_cuda_emulation_fail_allocation(1 << 31, 2)
    out[name] = [rows, live() == baseline]
print(json.dumps(out))
print("ok")
"""
STAGING = "OptiX resident Turbid radiation: "
STAGED_ARRAYS = {
    "radiation": ["state allocation", "convergence allocation", "direct-spectrum allocation",
                  "diffuse-spectrum allocation"],
    "static_physiology": ["state allocation", "convergence allocation"],
    "energy_balance": ["energy-balance state alloc", "energy-balance convergence alloc", "EB T sunlit", "EB T shaded",
                       "EB longwave", "EB sample change", "EB RRT top", "EB RRT bottom", "EB instance source",
                       "EB instance emissivity"],
}


def test_every_failed_allocation_leaves_the_scene_and_the_device_as_they_were():
    out = run(PROCESS_MODULE, SWEEP)
    for name, steps in STAGED_ARRAYS.items():
        rows, clean = out[name]
        assert clean and rows and all(unchanged for _, unchanged in rows), name
        assert all(kind == "RuntimeError" for (kind, _), _ in rows), (name, rows)
        # The staging's own arrays, in the order they are made, each under its name.
        named = [message[len(STAGING):message.index(" failed: ")] for (_, message), _ in rows
                 if message.startswith(STAGING)]
        assert [step for step in named if step in steps] == steps, (name, named)


# Each commit stage armed once on each process: its message, the residency as it was, no device array left beyond
# what a success leaves, and the same call then succeeds.
ARMED = """
from turbid_process_scenes import LeafCube
emulation.tarn_cuda_emulation_live_allocations.restype = ctypes.c_ulonglong
leaves = LeafCube(m, budget=8)
seeds = iter(range(2, 1000))  # a new radiation state each time, so that the commit makes its buffers
processes = {"radiation": lambda token: leaves.radiation(seed=next(seeds)),
             "static_physiology": leaves.static_physiology, "energy_balance": leaves.energy_balance}
for process in processes.values():  # the simulator's arrays grown
    process(leaves.radiation()["state_token"])
# What a failed commit did and undid is counted.
WORK = {"allocation_count", "upload_count", "free_count"}
live = emulation.tarn_cuda_emulation_live_allocations
def residency():
    return {k: v for k, v in leaves.residency().items() if k not in WORK}
rows = []
for name, process in processes.items():
    for stage in %r:
        token = leaves.radiation()["state_token"]
        before = residency()
        m._set_turbid_commit_failure_embree(leaves.scene, stage)
        failed = outcome(lambda: process(token))
        # The simulator keeps its arrays between runs as a success leaves them; the scene replaces the state's.
        kept = [residency() == before, live()]
        repeat = outcome(lambda: process(token))[0]
        rows.append([name, stage, failed if failed[0] != "ok" else "ok", kept == [True, live()], repeat])
print(json.dumps(rows))
print("ok")
"""
# A staged state's commit allocates and uploads nothing: no "state_allocation:k" or "state_upload:k" stage.
COMMIT_STAGES = ["state_packaging", "derived_prune_stage", "state_table_stage", "state_table_replace",
                 "state_removal"]


def test_an_armed_commit_stage_fails_once_and_changes_nothing():
    for process, stage, failed, unchanged, repeat in run(PROCESS_MODULE, ARMED % (COMMIT_STAGES,)):
        assert failed == ["RuntimeError", f"Injected OptiX Turbid commit failure: {stage}"], (process, stage)
        assert unchanged and repeat == "ok", (process, stage)


def test_registering_the_programs_without_the_test_library_fails_without_ending_the_interpreter():
    # No test library on the library path: the registration cannot find it, and says so.
    done = run_twin("""
        print(emulation.tarn_optix_twin_register_programs())
        print("ok")
    """)
    assert done.returncode == 0 and done.stdout.split()[-2:] == ["1", "ok"], done.stderr
    assert "lacks tarn_test_optix_register_program" in done.stderr
