"""The three turbid units of the OptiX module on its test twin, against the CPU module: one script run in two fresh
children (so that domain and state ids agree) gives equal handles, samples, relations, states, moments, fields and
lookups; the CPU unit tests' refusal rows refuse alike on both modules; and what only the OptiX module answers:
its strings, its commit stages, its counters and its registration."""

import hashlib
import json

import numpy as np
import pytest
from optix_environment import TEST_LIBRARY, TWIN, needs_twin, run_twin

pytestmark = needs_twin

# The module the script runs on: the CPU module as it is, or the twin in the CPU module's shape.
MODULES = {
    "embree": "import _trace_embree as m\nCpuShaped = type(None)",
    "optix": "from optix_turbid_twin import CpuShaped, sampling_kernel_file\n"
             "m = CpuShaped(to, to.OptiXContext(), sampling_kernel_file())",
}
# Each module names its own backend, executors and residency, and counts its own device work.
OWN = {"backend", "executor", "residency", "topology_source"}
OPTIX = {"backend": "optix", "executor": "optix.cuda.turbid_domain", "residency": "optix.cuda.device"}

PARITY = """
import hashlib
import numpy as np
from turbid_domain_fixtures import config
from turbid_field_models import BIG_BUDGET, CHANNELS, random_state
from turbid_meshes import component, domain, icosphere, two_crowns

# The value as JSON: with `bits`, every array as its dtype, shape and digest and every float as its hex text
# (equal means bit-equal); else arrays as lists of numbers.
def plain(value, bits):
    if isinstance(value, dict):
        return {k: plain(v, bits) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v, bits) for v in value]
    if isinstance(value, np.ndarray) and bits:
        return [value.dtype.str, list(value.shape), hashlib.sha256(np.ascontiguousarray(value).tobytes()).hexdigest()]
    if isinstance(value, np.ndarray):
        return value.astype(np.float64 if value.dtype.kind == "f" else value.dtype).ravel().tolist()
    return value.hex() if isinstance(value, float) and bits else value

def exact(value):
    return plain(value, True)

def close(value):
    return plain(value, False)

out = {"exact": {}, "close": {}}
scene = m.EmbreeSceneManager()
request = dict(two_crowns(), domain_key=77)
steps = [
    ("single build", lambda: m._build_turbid_domain_embree(scene, request, config(budget=48, seed=5))),
    ("same request", lambda: m._build_turbid_domain_embree(scene, request, config(budget=48, seed=5))),
    ("larger budget", lambda: m._extend_turbid_samples_embree(scene, handle["domain_id"], config(budget=96, seed=5))),
    ("other seed", lambda: m._build_turbid_domain_embree(scene, request, config(budget=64, seed=9))),
    ("property ids only", lambda: m._build_turbid_domain_embree(scene, dict(request, components=[
        dict(c, property_ids=[3, 1, 4, 1]) for c in request["components"]]), config(budget=64, seed=9))),
]
for name, call in steps:
    handle = call()
    out["exact"][name] = [exact(handle), exact(m._debug_turbid_domain_samples_embree(scene, handle["domain_id"]))]
out["exact"]["residency"] = exact(m._debug_turbid_residency_embree(scene))

# A batch over a crown turned a quarter about z and moved to (10, 0, 2): relations synthesized in world space.
sphere = icosphere(1)
crown = domain(sphere, component(3, bounds_min=(9, -1, 1), bounds_max=(11, 1, 3),
                                 object_to_world=[0, -1, 0, 10, 1, 0, 0, 0, 0, 0, 1, 2]), domain_key=88)
placed = m.EmbreeSceneManager()
[batch] = m._build_turbid_domains_embree(placed, [{"request": crown, "config": config(budget=512, per_cell=8,
                                                                                      seed=3)}])
samples = m._debug_turbid_domain_samples_embree(placed, batch["domain_id"])
out["exact"]["batch"] = [exact(batch), exact(samples), exact(m._debug_turbid_scene_relations_embree(placed))]

n = len(samples["sample_id"])
state = m._build_turbid_state_embree(placed, batch["domain_id"], random_state(n, 3))
out["exact"]["state"] = [exact(state), exact(m._validate_turbid_state_token_embree(placed, state))]
fields = ["apar", "temperature", "gs", "phi_f", "apar_total"]
ids = [int(samples["sample_id"][i]) for i in (n - 1, 0, n // 2)]
out["close"]["components"] = close(m._aggregate_turbid_state_embree(placed, state, fields, "components", None))
out["close"]["samples"] = close(m._aggregate_turbid_state_embree(placed, state, fields, "samples", ids))

field = m._build_turbid_field_embree(placed, state, dict(CHANNELS), BIG_BUDGET)
dump = m._debug_turbid_field_embree(placed, field)
topology = ["cell_count", "morton_code", "parent_index", "depth", "sample_count", "owner_cell_offsets",
            "max_leaf_samples", "ancestor_fallback_count"]
out["exact"]["field"] = [exact(field), exact({k: dump[k] for k in topology})]
out["close"]["integrated source"] = dump["integrated_source"]
rng = np.random.default_rng(4)
a, b = rng.integers(0, n, 64), rng.integers(0, n, 64)
t = rng.uniform(0, 1, (64, 1))
points = (samples["position"][a] * t + samples["position"][b] * (1 - t)).astype(np.float32)
normals = samples["normal"][a].astype(np.float32)
for kind in ("source", "direct", "diffuse"):
    found = m._lookup_turbid_field_embree(placed, field, points, normals, kind)
    out["close"][kind] = close({k: found[k] for k in ("values", "matched_depth", "fallback_depth")})
print(json.dumps(out))
print("ok")
"""


def script_output(module, body):
    done = run_twin(MODULES[module] + "\n" + body, TEST_LIBRARY)
    lines = done.stdout.strip().splitlines()
    assert done.returncode == 0 and lines[-1:] == ["ok"], done.stderr[-3000:]
    return json.loads(lines[-2])


def without_own(value):
    """The value with each dict as its (key, value) pairs in order, the module's own entries left out."""
    if isinstance(value, dict):
        return [[k, without_own(v)] for k, v in value.items() if k not in OWN]
    if isinstance(value, list):
        return [without_own(v) for v in value]
    return value


def assert_close(device, host, rel, path=""):
    if isinstance(host, dict):
        assert list(device) == list(host), path
        for k in set(host) - OWN:
            assert_close(device[k], host[k], rel, f"{path}.{k}")
    elif isinstance(host, list):
        assert len(device) == len(host), path
        for i, (d, h) in enumerate(zip(device, host)):
            assert_close(d, h, rel, f"{path}[{i}]")
    elif isinstance(host, float):
        assert device == pytest.approx(host, rel=rel, abs=rel), path
    else:
        assert device == host, path


def test_the_twin_answers_the_cpu_modules_script_alike():
    host, device = script_output("embree", PARITY), script_output("optix", PARITY)
    handle = device["exact"]["single build"][0]
    assert {k: handle[k] for k in OPTIX} == OPTIX
    assert without_own(device["exact"]) == without_own(host["exact"])
    assert host["exact"]["single build"][0]["sample_count"] > 0
    assert host["exact"]["larger budget"][0]["extension_count"] == 1
    assert device["exact"]["state"][0]["executor"] == "optix.cuda.turbid_state"
    assert device["close"]["components"]["executor"] == "optix.cuda.turbid_state_reduction"
    # Moments are summed in another order on the device; field values are float32.
    for key, value in host["close"].items():
        assert_close(device["close"][key], value, 1e-9 if key in ("components", "samples") else 1e-6, key)


# The refusal tests of the CPU module's turbid unit tests, run row by row on each module.
CPU_REFUSALS = [
    ("test_turbid_domain_builds", "test_refused_extensions_leave_the_scene_unchanged"),
    ("test_turbid_domain_batches", "test_relations_are_supplied_once_per_batch"),
    ("test_turbid_domain_batches", "test_descriptions_that_derive_one_key_are_refused_before_any_work"),
    ("test_turbid_domain_batches", "test_coverage_refusals_leave_the_scene_unchanged"),
    ("test_turbid_domain_diagnostics", "test_reports_take_positional_arguments_only"),
    ("test_turbid_domain_diagnostics", "test_preflight_returns_the_budget_limit_or_the_configuration_error"),
    ("test_turbid_domain_diagnostics", "test_identifier_exhaustion_runs_on_a_counter_of_its_own"),
    ("test_turbid_state_builds", "test_refused_builds_fail_in_check_order_and_change_nothing"),
    ("test_turbid_state_builds", "test_validation_refuses_tokens_that_do_not_name_the_stored_state"),
    ("test_turbid_state_builds", "test_a_rebuilt_domain_leaves_earlier_state_tokens_stale"),
    ("test_turbid_state_builds", "test_arguments_are_positional_and_typed"),
    ("test_turbid_state_aggregation", "test_refused_aggregations_fail_in_check_order_and_count_nothing"),
    ("test_turbid_state_aggregation", "test_weighted_reduction_refusals"),
    ("test_turbid_fields", "test_token_dicts_are_read_strictly_and_resolved_against_the_store"),
    ("test_turbid_fields", "test_channels_name_state_fields"),
    ("test_turbid_fields", "test_source_builds_check_their_inputs_before_the_state"),
    ("test_turbid_field_lookups", "test_lookups_refuse_in_order"),
    ("test_turbid_field_lookups", "test_overlapping_owners_need_a_selector"),
]

# Where the device answers in its own words.
DEVICE_MESSAGES = {"Turbid field orientation has no populated ancestor":
                   "Turbid field lookup has no populated spatial/orientation ancestor"}

REFUSALS = """
import importlib
from optix_turbid_twin import run_test
messages = %r if isinstance(m, CpuShaped) else {}
outcomes = {f"{file}::{name}": run_test(importlib.import_module(file), name, m, messages) for file, name in %r}
print(json.dumps(outcomes))
print("ok")
""" % (DEVICE_MESSAGES, CPU_REFUSALS)


@pytest.fixture(scope="module")
def refusal_outcomes():
    return {module: script_output(module, REFUSALS) for module in MODULES}


@pytest.mark.parametrize("module", list(MODULES))
@pytest.mark.parametrize("test", [f"{file}::{name}" for file, name in CPU_REFUSALS])
def test_the_cpu_refusal_rows_refuse_alike_on_each_module(refusal_outcomes, module, test):
    rows = refusal_outcomes[module][test]
    assert rows, "the test has no rows"
    assert [r for r in rows if r != "ok"] == []


# What only the OptiX module answers: each commit stage armed in turn fails its call with the OptiX text and leaves
# stores, device tables, catalog and live emulated allocations as they were (the work counters record what was
# made and freed again); the same call then succeeds.
STAGES = {
    "domain": ["packaging", "derived_prune_stage", "allocation:1", "upload:1", "table_stage", "table_replace"],
    "removal": ["removal"],
    "state": ["state_packaging", "derived_prune_stage", "state_allocation:1", "state_upload:1", "state_table_stage",
              "state_table_replace", "state_removal"],
    "field": ["field_packaging", "field_assembly", "field_allocation:1", "field_upload:1", "field_table_stage",
              "field_table_replace", "field_removal"],
}

COMMITS = """
import itertools
from turbid_domain_fixtures import config
from turbid_field_models import BIG_BUDGET, random_state
from turbid_meshes import component, cube, domain
emulation.tarn_cuda_emulation_live_allocations.restype = ctypes.c_ulonglong
scene = m.EmbreeSceneManager()
fresh = itertools.count(2)

# What a failed commit did and undid.
WORK = {"allocation_count", "upload_count", "free_count", "device_assembly_count"}

def stores(value):
    if isinstance(value, dict):
        return {k: stores(v) for k, v in value.items() if k not in WORK}
    if isinstance(value, list):
        return [stores(v) for v in value]
    return value

def report():
    return [stores(m._debug_turbid_residency_embree(scene)), m._debug_turbid_scene_relations_embree(scene),
            stores(m._debug_turbid_state_residency_embree(scene)), stores(m._debug_turbid_field_residency_embree(scene)),
            emulation.tarn_cuda_emulation_live_allocations()]

def item(key):
    return {"request": domain(cube(3 * key, 3 * key + 1), component(key, bounds_min=(3 * key,) * 3,
                                                                     bounds_max=(3 * key + 1,) * 3),
                              domain_key=key), "config": config(budget=8)}

[first] = m._build_turbid_domains_embree(scene, [item(1)])
n = first["sample_count"]
current = {"state": m._build_turbid_state_embree(scene, first["domain_id"], random_state(n, 1))}
channels = itertools.cycle([{"source": "apar", "direct": "temperature", "diffuse": "an"},
                           {"source": "temperature", "direct": "apar", "diffuse": "gs"}])
# Each call changes the scene, so that every stage is reached.
calls = {
    "domain": lambda seed: m._build_turbid_domain_embree(scene, item(next(fresh))["request"], config(budget=8)),
    "removal": lambda seed: m._build_turbid_domains_embree(scene, [item(1)]),
    "state": lambda seed: m._build_turbid_state_embree(scene, first["domain_id"], random_state(n, seed)),
    "field": lambda seed: m._build_turbid_field_embree(scene, current["state"], next(channels), BIG_BUDGET),
}
rows = []
for seed, (call, stage) in enumerate(%r):
    before = report()
    m._set_turbid_commit_failure_embree(scene, stage)
    failed = outcome(lambda: calls[call](seed + 2))
    changed = [i for i, (a, b) in enumerate(zip(report(), before)) if a != b]
    repeat = outcome(lambda: calls[call](seed + 2))
    if call == "state" and repeat[0] == "ok":
        current["state"] = repeat[1]
    rows.append([call, stage, failed, changed, repeat[0]])
print(json.dumps(rows))
print("ok")
"""


def test_an_armed_commit_stage_fails_once_and_changes_nothing():
    table = [(call, stage) for call, stages in STAGES.items() for stage in stages]
    rows = script_output("optix", COMMITS % (table,))
    for call, stage, failed, changed, repeat in rows:
        assert failed == ["RuntimeError", f"Injected OptiX Turbid commit failure: {stage}"], (call, stage)
        assert changed == [] and repeat == "ok", (call, stage, changed)


SURFACE = """
from turbid_domain_fixtures import config
from turbid_field_models import random_state
from turbid_meshes import component, cube, domain
scene = m.EmbreeSceneManager()
handle = m._build_turbid_domain_embree(scene, domain(cube(), component(1), domain_key=3), config(budget=8))
state = m._build_turbid_state_embree(scene, handle["domain_id"], random_state(handle["sample_count"], 1))
counts = []
first = int(m._debug_turbid_domain_samples_embree(scene, handle["domain_id"])["sample_id"][0])
for mode, requested in (("components", None), ("samples", [first]), ("components", None), ("components", [])):
    outcome(lambda: m._aggregate_turbid_state_embree(scene, state, ["apar"], mode, requested))
    r = m._debug_turbid_state_residency_embree(scene)
    counts.append([r["aggregate_download_count"], r["sample_download_count"], r["device_reduction_count"]])
print(json.dumps({
    "handle": handle, "counts": counts,
    "budget": [to.TURBID_MAX_SAMPLE_BUDGET, to._preflight_turbid_sampling_optix(scene, config()),
               outcome(lambda: to._preflight_turbid_sampling_optix(scene, config(budget=4194304)))],
    "exhaustion": [list(to._test_turbid_domain_id_exhaustion().items())],
    "keywords": [outcome(lambda: to._set_turbid_commit_failure_optix(scene=scene, stage=""))[0],
                 outcome(lambda: to._turbid_domain_revisions_optix(scene=scene, domain_id=handle["domain_id"]))[0],
                 outcome(lambda: to._build_turbid_state_optix(scene, handle["domain_id"], request={}))[0],
                 outcome(lambda: to._test_turbid_weighted_reduction_optix(scene, values=[1], weights=[1]))[0]],
    "named": outcome(lambda: to._build_turbid_domain_optix(context=m.context, scene=scene, artifact=m.artifact,
                                                           request=domain(cube(), component(1), domain_key=3),
                                                           config=config(budget=8)))[0],
}))
print("ok")
"""


def test_the_module_surface_counters_and_limits():
    found = script_output("optix", SURFACE)
    handle = found["handle"]
    assert len(handle) == 21 and handle["native"] is True
    # One download of its kind and one device reduction per successful aggregation; a refused one counts nothing.
    assert found["counts"] == [[1, 0, 1], [1, 1, 2], [2, 1, 3], [2, 1, 3]]
    assert found["budget"][:2] == [4194303, 4194303]
    assert found["budget"][2] == ["OverflowError", "Turbid accepted sample budget exceeds the native candidate/index limit"]
    assert found["exhaustion"] == [[["last_id", 2**64 - 2], ["first_exhausted", True], ["second_exhausted", True],
                                    ["reused", False]]]
    assert found["keywords"] == ["TypeError"] * 4
    assert found["named"] == "ok"
