"""Every public callable of the three modules (the CPU module, the Vulkan module, the OptiX module's test twin),
found by introspection, called in every scene state and with wrong kinds of each argument (entry_sweep.py says
how): no call may crash the interpreter, hang, allocate without bound, trip the Vulkan validation layer, or
return non-finite numbers from finite arguments, and where one module refuses a call that another answers in the
same state (or given the same non-finite or huge value), the difference is listed below with its reason.

The cases run in child processes side by side, a list of cases per child; a crash or a hang ends the child and
is pinned on the case it began (a crash is run again alone to tell whether the case itself crashes), and the
rest of the list goes on in a new child."""

import collections
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

from child_process import memory_limit

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, "optix"))
from optix_environment import TEST_LIBRARY, TWIN  # noqa: E402

import entry_sweep  # noqa: E402

WORKERS = len(os.sched_getaffinity(0))
CASES_PER_CHILD = 300
# Longer is a hang: the sweep's calls are small, but a child's first Vulkan pass of a kind may compile its shaders
# cold, which takes a minute or more on a loaded machine.
CASE_SECONDS = 300
MEMORY_GIB = 4

GPU = ("optix", "vulkan")
EMPTY = ("the GPU modules refuse to build a scene without meshes (an acceleration structure needs one) and stay "
         "unbuilt; the CPU module builds it empty and its calls see nothing")
MESH_ADDED = ("after a mesh is added to a built scene the CPU module traces its last build until the next build(), "
              "which takes the mesh in; the GPU modules refuse to trace or reuse until the scene is built again")
CLEARED = ("clear_for_reuse() keeps the CPU scene built over its geometry, while the GPU scenes are not built until "
           "build_reuse_geometry(): what reads no material there (four-component classification) or takes its "
           "materials from the request (the energy balance and its processes) answers on the CPU alone")
REFIT = ("OptiX refits only a built scene; after clear_for_reuse() the CPU and Vulkan modules refit the acceleration "
         "structures they kept")
MISSING = ("a mesh naming a material the scene lacks is a black surface to the CPU and OptiX renderers; Vulkan's image "
           "pass refuses the mesh (its backward render's scene checks) and its energy-balance pass, which the "
           "multiband balance and the processes run, refuses the primitives (its energy-balance packing)")
LATE_BANDS = ("Vulkan compiles the materials again when a pass asks, so a band count raised after build() is read in "
              "full; the CPU and OptiX modules compile at build() and refuse materials compiled for another band "
              "count until the scene is built again (what reads the sky is refused on every module here, by the "
              "sky's block past the table)")
CONTRACT = ("before the first build() the CPU and OptiX scenes hold no compiled materials for these processes' "
            "field-program contract to check; Vulkan compiles them when the process asks")
LEAF_OPTICS = ("the CPU leaf transport takes its leaves' optics from the media's materials and does not read the "
               "per-medium optics arrays; the Vulkan and OptiX passes hold those arrays to leaf optics")
LAYER_ORDER = ("layer bounds out of order: the CPU and OptiX forward runs count a point by the layer rule (the first "
               "layer that holds it, else the end it lies beyond); the Vulkan pass wants them strictly increasing")


def rows(reason, names, states, refusing=GPU):
    return {(name, state, refusing): reason for name in names for state in states}


SIMULATIONS = ["simulate", "simulate_flux", "simulate_forward", "simulate_lidar", "simulate_four_component",
               "run_energy_balance", "run_energy_balance_multiband", "run_turbid_leaf_rrt"]
# Where modules differ by design, the difference in the sweep's outcomes: (callable, state or argument kind,
# modules that refuse) -> reason. The sweep fails on a difference not listed, and on a listed one it no longer
# finds.
DIFFERENCES = {
    **rows(EMPTY, ["Scene.build"], ["fresh", "built empty"]),
    **rows(EMPTY, ["Scene.build_reuse_gas", "Scene.build_reuse_geometry", "Scene.refit_ias", "Scene.refit_instances",
                   "simulate_four_component", "run_energy_balance"], ["built empty"]),
    **rows(MESH_ADDED, SIMULATIONS + ["Scene.build_reuse_gas", "Scene.build_reuse_geometry", "Scene.refit_ias",
                                      "Scene.refit_instances"], ["mesh added"]),
    **rows(MESH_ADDED, ["simulate_brf"], ["mesh added"], ("vulkan",)),  # OptiX has no BRF
    **rows(CLEARED, ["simulate_four_component", "run_energy_balance", "execute_energy_balance_process",
                     "execute_photosynthesis_process_dynamic"], ["cleared"]),
    **rows(REFIT, ["Scene.refit_ias", "Scene.refit_instances"], ["cleared"], ("optix",)),
    **rows(MISSING, ["simulate", "simulate_brf", "run_energy_balance", "run_energy_balance_multiband",
                     "execute_energy_balance_process", "execute_photosynthesis_process_dynamic"],
           ["reused missing material"], ("vulkan",)),
    **rows(LATE_BANDS, ["simulate_lidar", "run_energy_balance", "run_energy_balance_multiband", "run_turbid_leaf_rrt",
                        "execute_energy_balance_process", "execute_photosynthesis_process_dynamic",
                        "execute_photosynthesis_process_static", "extract_absorbed_par", "finalize_sif_process"],
           ["bands raised"], ("cpu", "optix")),
    **rows(CONTRACT, ["execute_photosynthesis_process_static", "extract_absorbed_par", "finalize_sif_process"],
           ["filled"], ("cpu", "optix")),
    **rows(LEAF_OPTICS, ["run_turbid_leaf_rrt"], [f"{kind} medium_{name}" for kind in ("nan", "inf", "2**63")
                                                  for name in ("reflectance", "back_reflectance", "transmittance")]),
    **rows(LAYER_ORDER, ["simulate_forward"], ["2**63 layer_heights"], ("vulkan",)),
}

# Results that hold NaN or infinity from finite arguments: (module, callable, the wrong argument or None) -> reason.
SOIL = ("the microwave soil models take any finite soil parameter: a parameter of 2**63 gives NaN (no range rule "
        "exists for them yet)")
NON_FINITE = {
    ("optix", "Simulator.simulate_microwave", "mw_soil_params"): SOIL,
    ("optix", "Simulator.simulate_active_microwave", "mw_soil_params"): SOIL,
}


# ---------------------------------------------------------------------------------------------------------------
# Running cases in children


def modules_here():
    keys = ["cpu"]
    for key in ("vulkan", "optix"):
        if key == "optix" and (TWIN is None or TEST_LIBRARY is None):
            continue
        done = subprocess.run([sys.executable, "-c", f"import entry_sweep; entry_sweep.Module({key!r})"],
                              env=child_env(key), capture_output=True, text=True, timeout=120)
        if done.returncode == 0:
            keys.append(key)
        elif "ModuleNotFoundError" not in done.stderr:
            raise AssertionError(f"{key} cannot be opened:\n{done.stderr[-3000:]}")
    return keys


def child_env(key, log=None):
    # Python's debug allocator overwrites freed memory: a read of a freed object fails at once.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([HERE, os.path.join(HERE, "optix")] + sys.path),
               PYTHONMALLOC="debug")
    if key == "optix":
        env["LD_LIBRARY_PATH"] = os.pathsep.join(filter(None, [TEST_LIBRARY, env.get("LD_LIBRARY_PATH")]))
    line, extra = memory_limit(MEMORY_GIB, beyond_current=True)
    env.update(extra, SWEEP_MEMORY_LIMIT=line)
    if log is not None and "VK_LAYER_KHRONOS_validation" in env.get("VK_INSTANCE_LAYERS", ""):
        settings = log + ".settings"
        with open(settings, "w") as f:
            f.write("khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n")
            f.write("khronos_validation.report_flags = error,warn\n")
            f.write(f"khronos_validation.log_filename = {log}\n")
        env["VK_LAYER_SETTINGS_PATH"] = settings
    return env


def listed_cases(key):
    """Every case of a module: each callable in each state, then each wrong kind of each argument."""
    code = ("import json, entry_sweep\nm = entry_sweep.Module(%r)\nprint(json.dumps({e: [p[0] for p in "
            "entry_sweep.signature_of(*entry_sweep.resolve(m.module, e)[::2]) or [] if p[0] != 'self'] "
            "for e in entry_sweep.entries(m.module)}))" % key)
    done = subprocess.run([sys.executable, "-c", code], env=child_env(key), capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr[-3000:]
    parameters = json.loads(done.stdout.strip().splitlines()[-1])
    cases = []
    for entry, names in parameters.items():
        for state in entry_sweep.STATES:
            if state != "context deleted" or key != "cpu":
                cases.append({"entry": entry, "state": state})
        cases += [{"entry": entry, "state": "built", "kind": [name, kind]} for name in names
                  for kind in entry_sweep.KINDS]
    return cases


def run_children(key, cases, folder):
    """Runs `cases` in as many children as crashes and hangs need; returns id -> record."""
    records, pending = {}, list(cases)
    while pending:
        ran = run_child(key, pending, folder)
        records.update(ran)
        failed = [c for c in pending if records.get(c["id"], {}).get("outcome") in ("crash", "hang")]
        for case in failed:
            if case is not pending[0] and records[case["id"]]["outcome"] == "crash":
                records[case["id"]]["alone"] = run_child(key, [case], folder).get(case["id"], {}).get("outcome")
        pending = [c for c in pending if c["id"] not in records]
    return records


def run_child(key, cases, folder):
    """One child over `cases` until it ends: the records it reported, and a crash or hang for the case it was
    in when it ended."""
    path = os.path.join(folder, f"cases-{cases[0]['id']}.json")
    with open(path, "w") as f:
        json.dump(cases, f)
    log = os.path.join(folder, f"validation-{cases[0]['id']}.log")
    read, write = os.pipe()
    child = subprocess.Popen([sys.executable, "-c", "import entry_sweep; entry_sweep.child_main()", key, path,
                              str(write), log], env=child_env(key, log), cwd=folder, pass_fds=(write,),
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    os.close(write)
    events, stderr = queue.Queue(), []

    def read_events():
        try:
            for line in os.fdopen(read):
                events.put(json.loads(line))
        except ValueError:  # a line cut short by a crash
            pass
        finally:
            events.put(None)

    readers = [threading.Thread(target=read_events, daemon=True),
               threading.Thread(target=lambda: stderr.append(child.stderr.read()), daemon=True)]
    for reader in readers:
        reader.start()
    records, current, ended = {}, None, None
    while ended is None:
        try:
            event = events.get(timeout=CASE_SECONDS)
        except queue.Empty:
            child.kill()
            ended = "hang"
            continue
        if event is None:
            ended = "crash"
        elif "start" in event:
            current = event["start"]
        elif "id" in event:
            records[event["id"]] = event
            current = None
    child.wait()
    for reader in readers:
        reader.join()
    said = "".join(stderr)
    if current is not None:
        tail = "\n".join(line for line in said.splitlines() if not line.startswith(entry_sweep.CASE_MARKER))
        records[current] = {"outcome": ended, "returncode": child.returncode, "stderr": tail[-2000:]}
    if not records:
        raise AssertionError(f"{key} child ran nothing (exit {child.returncode}):\n{said[-3000:]}")
    pin_undefined_behaviour(said, records)
    return records


def pin_undefined_behaviour(stderr, records):
    """The sanitizer runtime's "runtime error:" reports, each on the case whose marker precedes it."""
    case = None
    for line in stderr.splitlines():
        if line.startswith(entry_sweep.CASE_MARKER):
            case = int(line[len(entry_sweep.CASE_MARKER):])
        elif "runtime error:" in line and case in records:
            records[case].setdefault("undefined", line[:500])


@pytest.fixture(scope="module")
def sweep():
    """{module: [(case, record)]} over every module built here."""
    keys = modules_here()
    cases = {key: listed_cases(key) for key in keys}
    batches = []
    for key in keys:
        for i, case in enumerate(cases[key]):
            case["id"] = i
        for start in range(0, len(cases[key]), CASES_PER_CHILD):
            batches.append((key, cases[key][start:start + CASES_PER_CHILD]))
    with tempfile.TemporaryDirectory() as folder, ThreadPoolExecutor(WORKERS) as pool:
        done = list(pool.map(lambda batch: (batch[0], batch[1], run_children(*batch, folder)), batches))
    results = collections.defaultdict(list)
    for key, batch, records in done:
        results[key] += [(case, records[case["id"]]) for case in batch]
    return dict(results)


def described(key, case, record):
    kind = f" with {case['kind'][1]} {case['kind'][0]}" if case.get("kind") else ""
    return f"{key} {case['entry']} in state {case['state']}{kind}: {json.dumps(record)[:600]}"


# ---------------------------------------------------------------------------------------------------------------
# The checks


def test_no_call_crashes_hangs_allocates_without_bound_or_misbehaves(sweep):
    faults = [described(key, case, record) for key, rows in sweep.items() for case, record in rows
              if record["outcome"] in ("crash", "hang", "setup failed") or record.get("undefined")
              # A MemoryError other than the modules' own refusal of a size beyond the machine's memory is an
              # allocation that ran into the limit.
              or (record.get("error") == "MemoryError" and "more than the machine's" not in record["message"])]
    assert not faults, "\n".join(faults)


def test_no_call_trips_the_validation_layer(sweep):
    said = [described(key, case, record) for key, rows in sweep.items() for case, record in rows
            if record.get("validation")]
    assert not said, "\n".join(said)


def test_finite_arguments_give_finite_results(sweep):
    found = {(key, case["entry"], (case.get("kind") or [None])[0]) for key, rows in sweep.items()
             for case, record in rows
             if record.get("non_finite") and (case.get("kind") or [None, None])[1] not in entry_sweep.NON_FINITE_KINDS}
    assert found - set(NON_FINITE) == set(), sorted(found - set(NON_FINITE))
    assert set(NON_FINITE) - found == set(), ("listed but no longer found", sorted(set(NON_FINITE) - found))


def comparable_key(entry):
    """The name a callable goes by on every module: module suffixes dropped, the scene classes' simulations
    and the OptiX simulator's methods named as the CPU module's functions."""
    head, _, method = entry.partition(".")
    aliases = {"simulate_backward": "simulate", "simulate_forward_radiation": "simulate_forward"}
    if method and (head == "Simulator" or method.startswith(("simulate", "run_"))):
        return aliases.get(entry_sweep.stem(method), entry_sweep.stem(method))
    if method:
        role = "Context" if head.endswith("Context") else "Scene"
        return f"{role}.{method}"
    return entry_sweep.stem(head)


def differences(sweep):
    """(callable, state or kind, refusing modules) of every call that one module refuses and another answers,
    where both answered the sound call."""
    outcome = collections.defaultdict(dict)
    for key, rows in sweep.items():
        for case, record in rows:
            kind = case.get("kind")
            if kind and (kind[1] not in ("nan", "inf", "2**63") or not record.get("numeric")):
                continue  # conversions of wrong kinds differ by binding; numbers are compared
            where = f"{kind[1]} {kind[0]}" if kind else case["state"]
            outcome[(comparable_key(case["entry"]), where)][key] = record["outcome"]
    found = set()
    for (name, where), by_module in outcome.items():
        if where == "built":
            continue
        sound = outcome.get((name, "built"), {})
        answered = {k for k, o in by_module.items() if o == "answered" and sound.get(k) == "answered"}
        refused = {k for k, o in by_module.items() if o == "refused" and sound.get(k) == "answered"}
        if answered and refused:
            found.add((name, where, tuple(sorted(refused))))
    return found


def test_modules_refuse_and_answer_alike(sweep):
    found = differences(sweep)
    assert found - set(DIFFERENCES) == set(), "\n".join(map(str, sorted(found - set(DIFFERENCES))))
    assert set(DIFFERENCES) - found == set(), ("listed but no longer found", sorted(set(DIFFERENCES) - found))


def test_the_sound_calls_of_the_simulations_answer(sweep):
    # The sweep reaches the simulations only when its arguments are sound: each answers in the built state.
    for key, rows in sweep.items():
        answered = {comparable_key(case["entry"]) for case, record in rows
                    if case["state"] == "built" and not case.get("kind") and record["outcome"] == "answered"}
        expected = {"simulate", "simulate_flux", "simulate_forward", "simulate_lidar", "simulate_four_component",
                    "run_energy_balance", "run_energy_balance_multiband", "run_turbid_leaf_rrt"}
        if key != "optix":
            expected.add("simulate_brf")
        assert expected <= answered, (key, sorted(expected - answered))
