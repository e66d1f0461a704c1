"""The joint thermo-physiology process of the OptiX module on its test twin: the CPU module's solution on the
shared joint scenes (the coupling loop on the device), the pre-commit validation proved by the injected faults, the
hooks and the commit's generations, the turbid owners refused and the device allocations failed in turn, an unbuilt
scene refused by each module in its own words, a scene without the process scene build's lookup tables refused, and
the arguments refused before any work."""

import numpy as np
import pytest
from optix_environment import needs_twin
from test_optix_turbid_processes_twin import CPU_MODULE, PROCESS_MODULE, run

pytestmark = needs_twin

TEMPERATURES = ("temperature", "temperature_sunlit", "temperature_shaded")
OWN = {"backend", "executor"}

PARITY = """
import numpy as np
from joint_run_scenes import JointCube, open_layer

def plain(value):
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, np.ndarray):
        return value.astype(np.float64 if value.dtype.kind == "f" else value.dtype).tolist()
    return value

cube = JointCube(m)
scenes = {"mesh": (False, False), "mesh_terrain": (False, True), "mesh_terrain_turbid": (True, True)}
out = {name: plain(cube.run(cube.request(turbid=turbid, terrain=terrain)))
       for name, (turbid, terrain) in scenes.items()}
# A scene with no turbid medium at all.
layer, request = open_layer(m)
out["no_medium"] = plain(m._execute_joint_thermo_physiology_embree(layer, request))
# The static-physiology state the turbid run installed, sample by sample.
token = next(iter(out["mesh_terrain_turbid"]["turbid_state_tokens"].values()))
out["samples"] = plain(cube.sample_values(token, ["temperature", "an", "gs", "phi_f"]))
print(json.dumps(out))
print("ok")
"""


def test_same_solution_as_the_cpu_module():
    host, device = run(CPU_MODULE, PARITY), run(PROCESS_MODULE, PARITY)
    for scene in ("mesh", "mesh_terrain", "mesh_terrain_turbid", "no_medium"):
        expected, result = host[scene], device[scene]
        assert (result["converged"], result["iterations"]) == (expected["converged"], expected["iterations"]) == (
            True, expected["iterations"]), scene
        assert result["executor"] == "optix.cuda.joint_thermo_physiology" and result["backend"] == "optix"
        assert list(result) == list(expected) + ["residency"]
        for key, value in expected.items():
            if key in OWN or key == "state_id" or not isinstance(value, list) or not value:
                continue
            if isinstance(value[0], float):
                tolerance = {"rtol": 0, "atol": 1e-3} if key in TEMPERATURES else {"rtol": 1e-4, "atol": 1e-6}
                np.testing.assert_allclose(result[key], value, err_msg=f"{scene} {key}", **tolerance)
            else:
                assert result[key] == value, f"{scene} {key}"
    # Tokens of stage "static_physiology" equal to the CPU module's, but for who made them.
    tokens = [{domain: {k: v for k, v in token.items() if k not in OWN | {"executor"}}
               for domain, token in out["mesh_terrain_turbid"]["turbid_state_tokens"].items()} for out in (host, device)]
    assert tokens[0] == tokens[1] and [t["stage"] for t in tokens[0].values()] == ["static_physiology"]
    assert device["mesh_terrain_turbid"]["turbid"] == host["mesh_terrain_turbid"]["turbid"]
    assert device["samples"] == host["samples"] and host["samples"]


# Each validation fault on the mesh request: its outcome, and whether the scene's joint state and publication are
# as they were.
FAULT_TABLE = """
from joint_run_scenes import JointCube
cube = JointCube(m)
request = cube.request(turbid=False)
def state():
    counters, publication = cube.debug()
    return [counters, publication]
first = cube.run(request)["converged"]
before = state()
rows = []
for k in range(29):
    m._fail_next_joint_result_validation_embree(cube.scene, k)
    failed = outcome(lambda: cube.run(request))
    rows.append([failed[0], failed[1] if failed[0] != "ok" else "ok", state() == before])
    before = state()  # a fault the mesh request cannot break commits
clean = cube.run(request)["converged"]
print(json.dumps({"first": first, "rows": rows, "clean": clean}))
print("ok")
"""


def test_validation_faults_fail_as_on_the_cpu_module():
    host, device = run(CPU_MODULE, FAULT_TABLE), run(PROCESS_MODULE, FAULT_TABLE)
    assert device["first"] is host["first"] is True and device["clean"] is host["clean"] is True
    for k, (expected, row) in enumerate(zip(host["rows"], device["rows"])):
        assert row == expected, k
        # Only the emptied token list leaves a mesh result valid, which then commits.
        assert row[2] is (k != 4) and (row[0] == "ok") is (k == 4), k


# The hooks and the commits on one scene: each hook fails the next run once with nothing installed and no device
# array left; then two commits advance the generations and hand new buffers over.
HOOKS = """
from joint_run_scenes import JointCube
emulation.tarn_cuda_emulation_live_allocations.restype = ctypes.c_ulonglong
live = emulation.tarn_cuda_emulation_live_allocations
cube = JointCube(m)
request = cube.request(turbid=False)
identity = lambda: to._debug_joint_thermal_allocation_identity_optix(cube.scene)
def state():
    counters, publication = cube.debug()
    host = {k: v.tolist() for k, v in to._debug_joint_thermal_host_publication_optix(cube.scene).items()}
    return [counters, publication, host, identity()]
out = {"fresh": state(), "failures": []}
# A run that does not converge commits nothing; it grows the simulator's leaf transport arrays, which it keeps.
unconverged = cube.run(dict(request, max_iterations=1))
out["unconverged"] = [unconverged["converged"], unconverged["residency"]]
out["unchanged"] = state() == out["fresh"]
for arm in (to._fail_next_joint_thermal_stage_allocation_optix, to._fail_next_joint_generation_optix):
    before, allocations = state(), live()
    arm(cube.scene)
    out["failures"].append([outcome(lambda: cube.run(request)), state() == before, live() == allocations])
# A turbid store that cannot take the staged static-physiology state fails the joint commit whole.
before, allocations = state(), live()
m._set_turbid_commit_failure_embree(cube.scene, "state_table_replace")
out["turbid"] = [outcome(lambda: cube.run(cube.request())), state() == before, live() == allocations]
out["commits"] = [[result["converged"], result["residency"], state()] for result in
                  (cube.run(request) for _ in range(2))]
print(json.dumps(out))
print("ok")
"""
TURBID_REFUSED = "Injected OptiX Turbid commit failure: state_table_replace"
GENERATION_FAILURE = "Injected OptiX joint generation allocation failure. No fallback was performed."


def test_hooks_fail_once_and_commits_advance_the_generations():
    out = run(PROCESS_MODULE, HOOKS)
    counters, publication, host, identity = out["fresh"]
    assert counters["joint_generation"] == 0 and counters["has_values"] is False and counters["state_id"] == 0
    assert all(values == [] for values in publication.values()) and set(identity.values()) == {0}
    # An unconverged run reports its work as if committed and the generations as they are, and commits nothing.
    converged, residency = out["unconverged"]
    assert converged is False and out["unchanged"] is True
    assert [residency[k] for k in ("joint_generation", "mesh_generation", "turbid_generation")] == [0, 0, 0]
    assert residency["iteration_dispatches"] == 1 and residency["transport_traces"] == residency["scalar_downloads"] > 1
    assert out["failures"] == [
        [["RuntimeError", "Injected OptiX joint thermal staged allocation failure"], True, True],
        [["OverflowError", GENERATION_FAILURE], True, True]]
    assert out["turbid"] == [["RuntimeError", TURBID_REFUSED], True, True]
    ids = []
    for generation, (converged, residency, (counters, publication, host, identity)) in enumerate(out["commits"], 1):
        assert converged is True and counters["has_values"] is True
        assert residency == {k: counters[k] for k in residency}
        assert [counters[k] for k in ("joint_generation", "mesh_generation", "turbid_generation")] == [generation] * 3
        # One trace per pass and one status download each; the device copy is the host's.
        assert counters["transport_traces"] == counters["scalar_downloads"] > 0 and counters["element_downloads"] == 0
        assert publication == host and len(publication["primitive_temperature"]) == 12
        assert len(publication["instance_temperature_sunlit"]) == 1 and 0 not in identity.values()
        ids.append([counters["state_id"], identity])
    assert ids[1][0] > ids[0][0] and ids[1][1] != ids[0][1]


# The static-physiology state a converged turbid run assembled on the device is installed as it is: its two arrays
# counted as allocations, nothing uploaded.
TURBID_STAGED = """
from joint_run_scenes import JointCube
cube = JointCube(m)
before = cube.residency()
converged = cube.run(cube.request())["converged"]
after = cube.residency()
print(json.dumps([converged, [after[k] - before[k] for k in ("allocation_count", "upload_count",
                                                             "device_reduction_count")]]))
print("ok")
"""


def test_the_turbid_state_assembled_on_the_device_is_installed_without_upload():
    assert run(PROCESS_MODULE, TURBID_STAGED) == [True, [2, 0, 1]]


# Owners of a zero domain and owners of two resident domains, refused after the scene checks and before any work,
# with the first device allocation armed to fail (a refusal that allocated would name that step instead): the
# message and whether the joint state, its publication and the turbid states are as they were; then the next run
# meets the armed failure still pending and the run after it is clean.
DOMAIN_REFUSALS = """
from joint_requests import signed
from joint_run_scenes import JointCube
emulation.tarn_cuda_emulation_live_allocations.restype = ctypes.c_ulonglong
live = emulation.tarn_cuda_emulation_live_allocations
cube = JointCube(m, domains=2)
first, second = cube.domain_ids
# Element 0 made an owner carries an instance of its own, which the scene lacks: that check comes later.
def owners(domains):
    request = cube.request()
    for element, domain in domains.items():
        for key, value in (("representation_codes", 1), ("local_indices", 0), ("domain_ids", domain),
                           ("transport_medium_ids", 0), ("transport_instance_ids", cube.instance + 1 - element)):
            request[key][element] = value
    return signed(request)
def state():
    return [*cube.debug(), cube.call("_debug_turbid_state_residency")["states"]]
cases = {"zero id": {1: 0}, "zero id after a domain": {0: first, 1: 0}, "two ids": {0: second, 1: first}}
before, allocations = state(), live()
emulation.tarn_cuda_emulation_fail_allocation(1, 2)
rows = {name: [outcome(lambda: cube.run(owners(domains))), state() == before, live() == allocations]
        for name, domains in cases.items()}
pending = outcome(lambda: cube.run())
clean = cube.run()["converged"]
print(json.dumps({"rows": rows, "pending": pending, "clean": clean}))
print("ok")
"""
NO_DOMAIN = "OptiX joint_thermo_physiology requires a resident Turbid domain. No fallback was performed."
TWO_DOMAINS = "OptiX joint_thermo_physiology currently requires one resident Turbid domain. No fallback was performed."


def test_owners_of_no_domain_or_two_domains_are_refused_before_any_work():
    out = run(PROCESS_MODULE, DOMAIN_REFUSALS)
    assert out["rows"] == {"zero id": [["RuntimeError", NO_DOMAIN], True, True],
                           "zero id after a domain": [["RuntimeError", NO_DOMAIN], True, True],
                           "two ids": [["RuntimeError", TWO_DOMAINS], True, True]}
    assert out["pending"] == ["RuntimeError", "joint staged primitive temperature: out of memory"]
    assert out["clean"] is True


# Each module on an unbuilt scene, the request valid: refused in the module's own words, the scene's joint state as
# it was.
UNBUILT = """
from joint_requests import joint_request, signed
scene = unbuilt()
failed = outcome(lambda: execute(scene, signed(joint_request())))
print(json.dumps([failed, debug(scene)["state_id"]]))
print("ok")
"""
VULKAN_MODULE = """
import os
import _trace_vulkan as tv
context = tv.VulkanContext()
unbuilt = lambda: tv.VulkanSceneManager(context, os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv"))
execute, debug = tv._execute_joint_thermo_physiology_vulkan, tv._debug_joint_thermo_physiology_vulkan
"""
CPU_SHAPED = """
unbuilt = m.EmbreeSceneManager
execute, debug = m._execute_joint_thermo_physiology_embree, m._debug_joint_thermo_physiology_embree
"""


@pytest.mark.parametrize("module, label", [(CPU_MODULE + CPU_SHAPED, "Embree joint thermo-physiology"),
                                           (VULKAN_MODULE, "Vulkan joint_thermo_physiology"),
                                           (PROCESS_MODULE + CPU_SHAPED, "OptiX joint_thermo_physiology")],
                         ids=["embree", "vulkan", "optix"])
def test_unbuilt_scene_is_refused_in_each_modules_words(module, label):
    assert run(module, UNBUILT) == [["RuntimeError", f"{label} requires a built scene. No fallback was performed."], 0]


# A second turbid run after a converged one finds the domain's current state of stage static physiology, which the
# first installed: refused in each module's words before any work, the scene's joint state as it was.
SECOND_RUN = """
from joint_run_scenes import JointCube
cube = make_cube()
first = cube.run()["converged"]
before = cube.debug()
failed = outcome(lambda: cube.run())
print(json.dumps([first, failed, cube.debug() == before]))
print("ok")
"""


@pytest.mark.parametrize("module, label", [
    (CPU_MODULE + "make_cube = lambda: JointCube(m)\n", "joint Turbid state"),
    (VULKAN_MODULE + "make_cube = lambda: JointCube(tv, device=context)\n", "Vulkan joint Turbid state"),
    (PROCESS_MODULE + "make_cube = lambda: JointCube(m)\n", "OptiX joint Turbid state")], ids=["embree", "vulkan", "optix"])
def test_a_current_state_of_another_stage_is_refused_in_each_modules_words(module, label):
    assert run(module, SECOND_RUN) == [True, ["ValueError", f"{label} requires resident radiation"], True]


# A scene built without the process scene build has no instance lookup tables: the run is refused before any work,
# with the first device allocation armed to fail (a run that allocated would name that step); built again with it,
# the same scene runs.
NO_LOOKUP_TABLES = """
from joint_run_scenes import open_layer
from optix_turbid_twin import CpuShaped
emulation.tarn_cuda_emulation_live_allocations.restype = ctypes.c_ulonglong
live = emulation.tarn_cuda_emulation_live_allocations

class WithoutProcessBuild(CpuShaped):
    def EmbreeSceneManager(self):
        return self.module.SceneManager(self.context)

layer, request = open_layer(WithoutProcessBuild(to, context, m.artifact, sim))
allocations = live()
emulation.tarn_cuda_emulation_fail_allocation(1, 2)
refused = [outcome(lambda: m._execute_joint_thermo_physiology_embree(layer, request)), live() == allocations,
           m._debug_joint_thermo_physiology_embree(layer)["joint_generation"]]
emulation.tarn_cuda_emulation_fail_allocation(0, 2)
layer.set_populate_primitive_soa(True)
layer.build()
rebuilt = m._execute_joint_thermo_physiology_embree(layer, request)["converged"]
print(json.dumps({"refused": refused, "rebuilt": rebuilt}))
print("ok")
"""
NO_LOOKUP = "OptiX joint_thermo_physiology requires resident instance lookup tables. No fallback was performed."


def test_scene_without_lookup_tables_is_refused_before_any_work():
    out = run(PROCESS_MODULE, NO_LOOKUP_TABLES)
    assert out == {"refused": [["RuntimeError", NO_LOOKUP], True, 0], "rebuilt": True}


# Every device allocation of a turbid cube run failed in turn, after a run that did not converge (which commits
# nothing) grew the simulator's leaf transport arrays: the message, whether the joint state, its publication and
# the turbid states are as they were, and the live allocations against those before; then a clean run.
ALLOCATION_FAILURES = """
from joint_run_scenes import JointCube
emulation.tarn_cuda_emulation_live_allocations.restype = ctypes.c_ulonglong
live = emulation.tarn_cuda_emulation_live_allocations
cube = JointCube(m)
request = cube.request()
def state():
    return [*cube.debug(), cube.call("_debug_turbid_state_residency")["states"]]
warm = cube.run(dict(request, max_iterations=1))["converged"]
before, allocations = state(), live()
rows = []
for k in range(1, 2000):
    emulation.tarn_cuda_emulation_fail_allocation(k, 2)
    failed = outcome(lambda: cube.run(request)["converged"])
    if failed[0] == "ok":
        break
    rows.append([failed[0], failed[1], state() == before, int(live()) - int(allocations)])
emulation.tarn_cuda_emulation_fail_allocation(0, 2)
print(json.dumps({"warm": warm, "rows": rows, "clean": failed}))
print("ok")
"""


def test_failed_allocations_of_a_turbid_run_leave_nothing_behind():
    out = run(PROCESS_MODULE, ALLOCATION_FAILURES)
    assert out["warm"] is False and out["clean"] == ["ok", True]
    steps = [message for kind, message, unchanged, left in out["rows"]]
    for kind, message, unchanged, left in out["rows"]:
        assert kind == "RuntimeError" and message.endswith("out of memory"), message
        assert unchanged is True, message
        # The simulator may drop a table whose rebuild failed; nothing is left behind.
        assert left <= 0, message
    for step in ("joint elements", "joint values", "joint Turbid sample sentinel", "joint primitive longwave keep",
                 "joint Turbid owner rows", "joint Turbid state allocation", "joint Turbid convergence allocation"):
        assert f"{step}: out of memory" in steps, step


# Arguments of another type, keywords and values outside uint8 fail in the binding, before any work.
REFUSALS = """
import tempfile
context = to.OptiXContext()
sim = to.Simulator(context, tempfile.mkdtemp())
scene = to.SceneManager(context)
calls = {
    "keywords": lambda: to._execute_joint_thermo_physiology_optix(simulator=sim, scene=scene, request={}),
    "no simulator": lambda: to._execute_joint_thermo_physiology_optix(None, scene, {}),
    "scene for simulator": lambda: to._execute_joint_thermo_physiology_optix(scene, scene, {}),
    "list request": lambda: to._execute_joint_thermo_physiology_optix(sim, scene, []),
    "no scene": lambda: to._fail_next_joint_generation_optix(None),
    "fault keyword": lambda: to._fail_next_joint_result_validation_optix(scene, fault=1),
    "float fault": lambda: to._fail_next_joint_result_validation_optix(scene, 1.0),
    "fault 256": lambda: to._fail_next_joint_result_validation_optix(scene, 256),
    "fault -1": lambda: to._fail_next_joint_result_validation_optix(scene, -1),
    "debug of simulator": lambda: to._debug_joint_thermo_physiology_optix(sim),
}
rows = {name: outcome(call)[0] for name, call in calls.items()}
rows["unchanged"] = to._debug_joint_thermo_physiology_optix(scene)["joint_generation"] == 0
print(json.dumps(rows))
print("ok")
"""


def test_wrong_arguments_are_type_errors():
    rows = run("", REFUSALS)
    assert rows.pop("unchanged") is True
    assert rows == dict.fromkeys(rows, "TypeError")
