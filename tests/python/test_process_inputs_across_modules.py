"""Process inputs that each module answers as its own rules say: the leaf physiology's number of radiating sides (any
positive multiplier) and the range its refusals name; the joint thermo-physiology's elements of an unknown
representation, model rows past the element rows, terrain primitives without a terrain element, and elements
that share a primitive, an instance or the terrain (taken, and refused by the check of the result when they
disagree); the turbid processes' owners outside the scene's media or instances, and radiation requests of more bands
than the scene's (refused before any work); the temperatures the processes emit from, up to the hottest that emits and
refused past it; batches that name one domain twice (committed once on the CPU module, refused by the device modules'
commit). Each module runs the table in a child
process, so that a crash fails the test instead of ending the runner."""

import json
import math
import os
import sys

import pytest
from child_process import run_child
from planck import planck

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "optix"))
from optix_environment import TEST_LIBRARY, TWIN, run_twin  # noqa: E402

# Each prelude defines `m` and `EXTRA` (the module and arguments the shared scenes take), physiology(request) and
# batch(items) over the module's own entry points.
PRELUDES = {
    "embree": """
import _trace_embree as m
EXTRA = {}
physiology = lambda request: m.solve_physiology_cpu(m.EmbreeSceneManager(), request)["payload"]
batch = lambda items: m._build_turbid_domains_embree(m.EmbreeSceneManager(), items)
""",
    "vulkan": """
import os, _trace_vulkan as m
context = m.VulkanContext()
EXTRA = {"device": context}
shader = lambda name: os.path.join(os.path.dirname(m.__file__), name)
new_scene = lambda: m.VulkanSceneManager(context, shader("trace_closest.spv"))
physiology = lambda request: m.solve_physiology_vulkan(new_scene(), request)["payload"]
batch = lambda items: m._build_turbid_domains_vulkan(context, new_scene(), shader("turbid_sampling.spv"), items)
""",
}

TWIN_FUNCTIONS = """
EXTRA = {}
physiology = lambda request: to.solve_physiology_optix(sim, request)["payload"]
batch = lambda items: m._build_turbid_domains_embree(m.EmbreeSceneManager(), items)
"""

TABLE = """
import json
import numpy as np
from coupled_process_requests import energy_balance_request
from host_compiler import set_field_program_requirements
from joint_requests import joint_request, signed
from joint_run_scenes import PER_ELEMENT, JointCube
from physiology_requests import physiology_request
from turbid_domain_fixtures import config
from turbid_field_models import BIG_BUDGET
from turbid_meshes import component, cube, domain
from turbid_process_scenes import LeafCube

def outcome(make):
    try:
        return ["ok", make()]
    except Exception as e:
        return [type(e).__name__, str(e)]

rows = {}

# Leaf physiology: the energy budget's closed forms hold whatever the number of sides.
SIGMA, RHO_CP = 5.6703744e-8, 1.225 * 1005.0

def closes(payload, r):
    t = payload["temperature"].astype(np.float64)
    emitted = r["emissivity"] * r["sidedness"] * SIGMA * t ** 4
    net = r["absorbed_shortwave"] + r["absorbed_longwave"] - emitted
    ra = 200.0 * np.sqrt(r["leaf_width"] / np.maximum(r["wind"], 0.1))
    sensible = r["sidedness"] * RHO_CP / ra * (t - r["air_temperature"])
    return bool(np.allclose(payload["net_radiation"], net, rtol=1e-4, atol=1e-2) and
                np.allclose(payload["sensible_heat"], sensible, rtol=1e-4, atol=1e-2) and
                payload["converged"].all())

def sides(value):
    r = physiology_request(n=3, energy=True)
    r["sidedness"] = np.full(3, value, np.float32)
    return closes(physiology(r), {k: np.asarray(v, np.float64) for k, v in r.items() if k != "apar"})

def edited_physiology(key, value):
    r = physiology_request(n=3, energy=True)
    r[key][1] = value
    return lambda: physiology(r) and None

rows["half a side"] = outcome(lambda: sides(0.5))
rows["three sides"] = outcome(lambda: sides(3.0))
rows["no side"] = outcome(edited_physiology("sidedness", 0.0))
rows["quantum yield 1.5"] = outcome(edited_physiology("quantum_yield", 1.5))

# Joint thermo-physiology on the leaf cube: a leaf on primitive 0, a solved surface on primitive 1 and a solved
# terrain over primitives 3 and 4.
joint = JointCube(m, **EXTRA)

def with_row(request, row, **changes):
    # `request` with a copy of element `row` appended under a new stable id, changed as given.
    out = dict(request)
    n = len(request["stable_ids"])
    for key, value in request.items():
        if isinstance(value, np.ndarray) and value.shape == (n,):
            out[key] = np.append(value, value[row]).astype(value.dtype)
    out["stable_ids"][-1] = out["stable_ids"].max() + 1
    for key, value in changes.items():
        out[key][-1] = value
    return signed(out)

def changed(request, **changes):
    for key, (index, value) in changes.items():
        request[key] = request[key].copy()
        request[key][index] = value
    return signed(request)

mesh_terrain = lambda: joint.request(turbid=False, terrain=True)
run = lambda request: joint.run(request)
temperatures = lambda request: run(request)["temperature"].tolist()

def unknown_representation():
    result = run(changed(mesh_terrain(), representation_codes=(1, 7)))
    return [result["converged"], float(result["absorbed_longwave"][1])]
rows["representation 7"] = outcome(unknown_representation)
rows["model row past the rows"] = outcome(
    lambda: temperatures(changed(mesh_terrain(), farquhar_indices=(0, 99))) == temperatures(mesh_terrain()))
lone = joint.request(turbid=False)
far = dict(lone, terrain_primitive_indices=np.uint32([10**6]))
rows["terrain primitives without terrain"] = outcome(lambda: temperatures(far) == temperatures(lone))
rows["two terrains that differ"] = outcome(lambda: run(with_row(mesh_terrain(), 2, sidedness=2.0)) and None)
one_pass = dict(with_row(mesh_terrain(), 2, sidedness=2.0), max_iterations=1)
def unconverged_terrains():
    result = run(one_pass)
    one_side, two_sides = result["absorbed_longwave"][2:4]
    return [result["converged"], bool(two_sides > one_side > 0.0)]
rows["two terrains that differ, one pass"] = outcome(unconverged_terrains)
def twins():
    result = run(with_row(mesh_terrain(), 1))
    return [result["converged"], bool(result["temperature"][1] == result["temperature"][3])]
rows["two equal elements on one primitive"] = outcome(twins)
rows["two elements that differ on one primitive"] = outcome(
    lambda: run(with_row(mesh_terrain(), 1, emissivity=0.9)) and None)
rows["terrain over a mesh element's primitive"] = outcome(
    lambda: run(dict(mesh_terrain(), terrain_primitive_indices=np.uint32([1, 3, 4]))) and None)

# Two owners of one domain on one instance: each solved on its own leaves, one instance state.
owners = LeafCube(m, owners=2, budget=8, requirements=False, **EXTRA)
owners.radiation()
def shared_instance():
    source = joint_request()
    request = {k: v[[0, 1, 1]].copy() if isinstance(v, np.ndarray) and v.shape == (PER_ELEMENT,) else v
               for k, v in source.items()}
    request.update(stable_ids=np.uint64([1, 2, 3]), representation_codes=np.uint8([0, 1, 1]),
                   local_indices=np.uint32([0, 0, 1]), domain_ids=np.uint64([0, owners.domain_id, owners.domain_id]),
                   transport_medium_ids=np.int32([-1, 0, 0]),
                   transport_instance_ids=np.int32([-1, owners.instance, owners.instance]),
                   terrain_primitive_indices=np.zeros(0, np.uint32), sky_lw_radiance=100.0)
    return owners.call("_execute_joint_thermo_physiology", signed(request)) and None
rows["two owners on one instance"] = outcome(shared_instance)

# The turbid energy balance of owners whose medium or instance the scene lacks: their leaves in no medium, under
# no boundary, and the scene's media and instances at their defaults.
leaves = LeafCube(m, budget=8, requirements=False, **EXTRA)
def balance(**owner):
    result = leaves.energy_balance(leaves.radiation()["state_token"], **owner)
    return [[g["converged"], g["fields"]["temperature"]["mean"]] for g in result["groups"]]
rows["owner in medium -1"] = outcome(lambda: balance(transport_medium_id=-1) == balance(transport_medium_id=5))
rows["owner on instance 7"] = outcome(lambda: balance(transport_instance_id=7) == balance(transport_instance_id=-1))
# The turbid radiation refuses an owner whose transport instance the scene lacks as it refuses -1 (its leaves lie in
# that instance), before any work: the store and its counters stay.
def refused_before_any_work(cube, call):
    before = cube.residency()
    return outcome(lambda: call() and None) + [cube.residency() == before]
def radiation(instance):
    request = leaves.radiation_request(sky=40.0)
    request["owners"][0]["transport_instance_id"] = instance
    return refused_before_any_work(
        leaves, lambda: leaves.call("_execute_turbid_radiation_field", leaves.domain_id, request))
for label, instance in (("-1", -1), ("past the table", leaves.instance + 1), ("100000", 100000)):
    rows[f"radiation owner on instance {label}"] = radiation(instance)
# A radiation request of more bands than a scene of two is refused as the leaf transport refuses it, before any work;
# the scene's own two bands are its control, and a scene of one band serves every band.
two_bands = LeafCube(m, bands=2, budget=8, requirements=False, **EXTRA)
def bands(cube, count):
    wavelengths = [450.0 + 100.0 * b for b in range(count)]
    return refused_before_any_work(cube, lambda: cube.radiation(wavelengths=wavelengths))
for count in (3, 5):
    rows[f"radiation of {count} bands on a scene of 2"] = bands(two_bands, count)
rows["radiation of 2 bands on a scene of 2"] = bands(two_bands, 2)
rows["radiation of 3 bands on a scene of 1"] = bands(leaves, 3)

# Temperatures about the hottest that emits (1e9 K) where a process emits from its request or its source state: the
# joint solve's turbid owner (its leaves emit at its start temperatures) and air, the turbid energy balance's source
# state (inactive owners keep it) and air (a radiation state starts the leaves there), the energy-balance process's
# start temperatures (inactive materials keep them), and a turbid thermal source field from a state. Without a sky,
# what the inactive leaves and layers absorb is their emission times a factor of the scene's; 300 K is the
# reference.
HOT = {"300 K": 300.0, "1e9 K": 1e9, "the next float": 1000000064.0, "1.5e9 K": 1.5e9, "1e11 K": 1e11,
       "1e12 K": 1e12, "2**63 K": 2.0**63, "infinite": np.inf, "NaN": np.nan}
def owner_start(t):
    request = joint.request()
    for key in ("initial_temperature", "initial_temperature_sunlit", "initial_temperature_shaded"):
        request[key][1] = t
    result = run(signed(dict(request, max_iterations=1)))
    return [float(result[k][1]) for k in ("temperature", "emitted_longwave", "absorbed_longwave")]
def joint_air(t):
    request = joint.request()
    request["microclimate"] = dict(request["microclimate"], air_temperature=t)
    return bool(np.isfinite(run(signed(dict(request, max_iterations=1)))["absorbed_longwave"]).all())
def inactive_leaves(t, air=False):
    source = leaves.radiation()["state_token"]
    if not air:
        source = leaves.static_physiology(source, active=0, temperature_sunlit=t, temperature_shaded=t)["state_token"]
    request = dict(leaves.energy_balance_request(source, air_temperature=t if air else 300.0, active=0),
                   sky_lw_radiance=0.0)
    result = leaves.call("_execute_turbid_energy_balance", leaves.domain_id, request)
    return result["groups"][0]["fields"]["absorbed_lw_top"]["mean"]
def thermal_source(t):
    # The leaves' emission at 10 um from a static physiology state at t.
    source = leaves.radiation()["state_token"]
    source = leaves.static_physiology(source, active=0, temperature_sunlit=t, temperature_shaded=t)["state_token"]
    field = leaves.call("_build_turbid_thermal_source", source, [10000.0], [1.0], BIG_BUDGET)
    return float(np.sum(leaves.call("_debug_turbid_field", field)["spectral_source_front"], dtype=np.float64))
if hasattr(m, "execute_energy_balance_process_cpu"):
    plant_balance = m.execute_energy_balance_process_cpu
elif "device" in EXTRA:
    plant_balance = m.execute_energy_balance_process_vulkan
else:
    plant_balance = lambda s, r: m.execute_energy_balance_process_optix(m.simulator, s, r)
layers = new_scene() if "device" in EXTRA else m.EmbreeSceneManager()
layers.upload_spectral_params([0.5])
for z in (0.0, 0.25):  # two squares, facing up, a quarter of their side apart
    quad = np.float32([[0, 0, z], [1, 0, z], [1, 1, z], [0, 1, z]])
    layers.add_instance(layers.add_mesh(quad, np.float32([[0, 0, 1]] * 4), np.int32([[0, 1, 2], [0, 2, 3]]),
                                        layers.add_material(0, 0)), 0, 0, 0)
set_field_program_requirements(layers)
layers.build()
def inactive_layers(t):
    request = energy_balance_request(4, initial_temperature=t, sky_lw_radiance=0.0)
    request["material_active"][0] = 0
    return float(np.sum(plant_balance(layers, request)["payload"]["absorbed_longwave"], dtype=np.float64))
rows["joint: a negative longwave sky"] = outcome(lambda: run(signed(dict(joint.request(), sky_lw_radiance=-100.0))))
for label, t in HOT.items():
    rows[f"joint: a turbid owner's start temperatures at {label}"] = outcome(lambda: owner_start(t))
    rows[f"joint: air at {label}"] = outcome(lambda: joint_air(t))
    rows[f"turbid energy balance: a source state at {label}"] = outcome(lambda: inactive_leaves(t))
    rows[f"turbid energy balance: air at {label}"] = outcome(lambda: inactive_leaves(t, air=True))
    rows[f"energy-balance process: start temperatures at {label}"] = outcome(lambda: inactive_layers(t))
    rows[f"turbid thermal source: a source state at {label}"] = outcome(lambda: thermal_source(t))

# Batches that name one domain twice.
def named_twice(description):
    handles = batch([{"request": description, "config": config()}] * 2)
    return handles[0]["domain_id"] == handles[1]["domain_id"]
rows["two equal descriptions of a derived key"] = outcome(lambda: named_twice(domain(cube(), component(1))))
rows["one key named twice"] = outcome(lambda: named_twice(domain(cube(), component(1), domain_key=10)))
print(json.dumps(rows))
print("ok")
"""


def twin_prelude():
    from test_optix_turbid_processes_twin import PROCESS_MODULE
    return PROCESS_MODULE + TWIN_FUNCTIONS


@pytest.fixture(scope="module", params=list(PRELUDES) + ["optix twin"])
def module_rows(request):
    module = request.param
    if module == "optix twin":
        if TWIN is None or TEST_LIBRARY is None:
            pytest.skip("the OptiX module's test twin and test library are not built")
        done = run_twin(twin_prelude() + TABLE, TEST_LIBRARY)
    else:
        done = run_child(PRELUDES[module] + TABLE, timeout=600)
    lines = done.stdout.strip().splitlines()
    assert done.returncode == 0 and lines[-1:] == ["ok"], (
        f"child exited {done.returncode}\n--- stdout\n{done.stdout[-3000:]}\n--- stderr\n{done.stderr[-3000:]}")
    return module, json.loads(lines[-2])


def test_leaf_sides_multiply_the_budget_and_refusals_name_the_range(module_rows):
    _, rows = module_rows
    assert rows["half a side"] == rows["three sides"] == ["ok", True]
    assert rows["no side"] == ["ValueError", "dynamic physiology input is outside its physical domain: sidedness "
                                             "must be above 0 (element 1 holds 0)"]
    assert rows["quantum yield 1.5"] == ["ValueError", "physiology input is outside its physical domain: "
                                                       "quantum_yield must be in [0, 1] (element 1 holds 1.5)"]


def test_joint_elements_are_taken_and_disagreeing_sources_fail_the_check_of_the_result(module_rows):
    _, rows = module_rows
    # An element of no known representation takes no part in the radiation: it absorbs nothing.
    assert rows["representation 7"] == ["ok", [True, 0.0]]
    assert rows["model row past the rows"] == ["ok", True]
    assert rows["terrain primitives without terrain"] == ["ok", True]
    # Every terrain element absorbs by its own sides; only the first one's temperature is published.
    assert rows["two terrains that differ, one pass"] == ["ok", [False, True]]
    assert rows["two equal elements on one primitive"] == ["ok", [True, True]]

    def refused(detail):
        return ["RuntimeError", "native joint result failed pre-commit validation: " + detail]

    assert rows["two terrains that differ"] == refused("terrain source temperature")
    assert rows["two elements that differ on one primitive"] == refused("mesh source temperature")
    assert rows["terrain over a mesh element's primitive"] == refused("mesh source temperature")
    assert rows["two owners on one instance"] == refused("turbid instance source")


def test_turbid_process_owners_outside_the_scene(module_rows):
    module, rows = module_rows
    # The radiation on every module: the refusal of -1, which past the table names the id, the table and the process.
    mismatch = "Turbid radiation owner identity mismatch"
    assert [rows[f"radiation owner on instance {label}"] for label in ("-1", "past the table", "100000")] == [
        ["ValueError", mismatch, True],
        ["ValueError", mismatch + ": transport_instance_id 1 is past the scene's instances (owner 0, instances 1)",
         True],
        ["ValueError", mismatch + ": transport_instance_id 100000 is past the scene's instances (owner 0, "
                                  "instances 1)", True]]
    owners_outside = ("owner in medium -1", "owner on instance 7")
    if module == "vulkan":  # its energy balance's owner tables take only the scene's media and instances
        assert [rows[k] for k in owners_outside] == [
            ["ValueError", "Vulkan Turbid energy balance owner material-to-medium mapping is stale or inconsistent "
                           "(owner 0, transport_instance_id 0, material 0, transport_medium_id -1)"],
            ["ValueError", "Vulkan Turbid energy balance owner instance is not resident (owner 0, "
                           "transport_instance_id 7, instances 1)"]]
    else:  # the CPU's and OptiX's energy balances alike
        assert [rows[k] for k in owners_outside] == [["ok", True]] * 2


def test_turbid_radiation_bands_past_the_scene_are_refused_before_any_work(module_rows):
    module, rows = module_rows
    past = "n_bands must not exceed the scene's band count (n_bands {}, scene bands 2)"
    assert [rows[f"radiation of {n} bands on a scene of 2"] for n in (3, 5)] == [
        ["ValueError", past.format(n), True] for n in (3, 5)]
    assert rows["radiation of 2 bands on a scene of 2"] == ["ok", None, False]  # committed
    if module == "vulkan":  # its leaf transport reads one wavelength per band from the scene
        assert rows["radiation of 3 bands on a scene of 1"] == [
            "ValueError", "Vulkan resident turbid leaf RRT requires one wavelength per band (n_bands 3, band "
                          "wavelengths 1): give the scene n_bands band wavelengths (nm) with "
                          "set_thermal_mode(False, wavelengths)", True]
    else:
        assert rows["radiation of 3 bands on a scene of 1"] == ["ok", None, False]


def test_a_batch_naming_one_domain_twice(module_rows):
    module, rows = module_rows
    expected = ["ok", True] if module == "embree" else ["ValueError", "duplicate TurbidDomain in atomic commit"]
    assert rows["two equal descriptions of a derived key"] == rows["one key named twice"] == expected


HOTTER = {"the next float": "1.00000006e+09", "1.5e9 K": "1.5e+09", "1e11 K": "9.9999998e+10",
          "1e12 K": "9.99999996e+11", "2**63 K": "9.22337204e+18"}
# Each process input: the element its refusal names, and the refusal of a request that is not finite.
HOT_INPUTS = {
    "joint: a turbid owner's start temperatures": ("joint element 1 initial_temperature_sunlit",
                                                  "joint physical arrays must be finite"),
    "joint: air": ("joint air_temperature", "joint microclimate and transport scalars must be finite"),
    "turbid energy balance: a source state": ("turbid owner 0 sample 0 sunlit temperature of the source state",
                                              "invalid StaticPhysiology owner parameters"),
    "turbid energy balance: air": ("turbid energy balance air_temperature",
                                   "TurbidEnergyBalance microclimate must be finite"),
    "energy-balance process: start temperatures": ("energy balance element 0 initial_temperature",
                                                   "initial_temperature contains a non-finite value"),
    "turbid thermal source: a source state": ("turbid state sample 0 sunlit temperature",
                                              "invalid StaticPhysiology owner parameters"),
}
SIGMA = 5.670374419e-8


def test_processes_emit_up_to_the_hottest_temperature_and_refuse_past_it(module_rows):
    _, rows = module_rows
    rows = {k: v for k, v in rows.items()
            if k.startswith(("joint:", "turbid energy balance:", "energy-balance", "turbid thermal"))}
    # At 1e9 K: what the inactive leaves and layers absorb is their emission, the fourth power of the temperature.
    for name in ("turbid energy balance: a source state", "turbid energy balance: air",
                 "energy-balance process: start temperatures"):
        cold, hot = rows[f"{name} at 300 K"], rows[f"{name} at 1e9 K"]
        assert cold[0] == hot[0] == "ok" and hot[1] / cold[1] == pytest.approx((1e9 / 300.0) ** 4, rel=1e-5), name
    # The thermal source of leaves at 1e9 K: Planck's radiance at 10 um, at 1e9 K over that at 300 K.
    cold, hot = (rows[f"turbid thermal source: a source state at {label}"] for label in ("300 K", "1e9 K"))
    assert cold[0] == hot[0] == "ok" and hot[1] / cold[1] == pytest.approx(planck(10000.0, 1e9) / planck(10000.0, 300.0), rel=1e-5)
    # The owner solved once from 1e9 K moves by the damping towards the solve's range, 3e8 K, and its leaves emit
    # by the Stefan-Boltzmann law there and absorb their crown's emission.
    status, (temperature, emitted, absorbed) = rows["joint: a turbid owner's start temperatures at 1e9 K"]
    assert status == "ok" and temperature > 2.9e8
    assert emitted == pytest.approx(0.97 * SIGMA * temperature ** 4, rel=1e-5)
    assert 1e25 < absorbed < 1e30
    assert rows["joint: air at 1e9 K"] == ["ok", True]
    # A negative longwave sky would be negative light.
    assert rows["joint: a negative longwave sky"] == ["ValueError", "sky_lw_radiance must be finite and >= 0"]
    # Past it the named refusal; not finite, the request's own.
    for name, (element, not_finite) in HOT_INPUTS.items():
        for label, value in HOTTER.items():
            assert rows[f"{name} at {label}"] == [
                "ValueError", f"{element} is {value} K, above 1e+09 K, the hottest temperature that emits"]
        assert rows[f"{name} at infinite"] == rows[f"{name} at NaN"] == ["ValueError", not_finite]
