"""Every public callable of the three modules (the CPU module, the Vulkan module, the OptiX module's test twin),
found by introspection, called in every scene state and with argument kinds in place of each sound argument
(entry_sweep.py says how): every callable must answer its sound call in the built state, and no call may crash
the interpreter, hang, allocate without bound, fail with an internal error, trip the Vulkan validation layer, or
return non-finite numbers from finite arguments; where one module refuses a call that another answers in the same
state or with the same argument, or a run after a setter that stored the same value, or where two modules answer it
with other numbers (every array and number of the results, and where in each array its values lie, within float
rounding), the difference is listed below with its reason. The runs after a setter follow it in the built state
and in the states built over another spectral table or band count than their sound arguments assume. Every module
the build makes is swept: one that fails to open fails the sweep.

The cases run in child processes side by side, a list of cases per child, dealt to the workers heaviest first:
first every callable's sound call in the built state (which fills the shader cache), then every callable in the
other states and the argument kinds in the built state, then the argument kinds in the other states where those
answered. A crash or a hang (judged by what the case runs, not by the time it waits) ends the child and is pinned on
the case it began (a crash is run again alone to tell whether the case itself crashes), with the child's native and
Python stacks; the rest of the list goes on in a new child."""

import collections
import json
import os
import queue
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from child_process import CASE_CPU_SECONDS, UNDER_SANITIZER, CaseClock, memory_limit, run_child_by_rows

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, "optix"))
from optix_environment import TEST_LIBRARY, TWIN  # noqa: E402

import entry_sweep  # noqa: E402
from entry_sweep import comparable_key  # noqa: E402

WORKERS = len(os.sched_getaffinity(0))
CASES_PER_CHILD = 300
MEMORY_GIB = 4

GPU = ("optix", "vulkan")
EMPTY = ("the GPU modules refuse to build a scene without meshes (an acceleration structure needs one) and stay "
         "unbuilt; the CPU module builds it empty and its calls see nothing")
MESH_ADDED = ("after a mesh is added to a built scene the CPU module traces its last build until the next build(), "
              "which takes the mesh in; the GPU modules refuse to trace or reuse until the scene is built again")
CLEARED = ("clear_for_reuse() keeps the CPU scene built over its geometry, while the GPU scenes are not built until "
           "build_reuse_geometry(): what reads no material there (ray queries, four-component classification) or takes "
           "its materials from the request (the energy balance, its processes and the joint process) answers on the "
           "CPU alone")
REFIT = ("OptiX refits only a built scene; after clear_for_reuse() the CPU and Vulkan modules refit the acceleration "
         "structures they kept")
MISSING = ("a mesh naming a material the scene lacks is a black surface to the CPU and OptiX renderers; Vulkan's image "
           "pass refuses the mesh (its backward render's scene checks) and its energy-balance pass, which the "
           "multiband balance and the processes run, refuses the primitives (its energy-balance packing)")
LATE_BANDS = ("Vulkan compiles the materials again when a pass asks, so a band count raised after build() is read in "
              "full; the CPU and OptiX modules compile at build() and refuse materials compiled for another band "
              "count until the scene is built again (what reads the sky is refused on every module here, by the "
              "sky's block past the table)")
TRACE_REFLECTANCE = ("Vulkan's closest-hit query returns each hit's reflectance per band and refuses a material whose "
                     "spectrum lies past the spectral table; the CPU query returns the hit's geometry and reads no "
                     "material")
CONTRACT = ("before the first build() the CPU and OptiX scenes hold no compiled materials for these processes' "
            "field-program contract to check; Vulkan compiles them when the process asks")
LEAF_OPTICS = ("every leaf transport takes its leaves' optics from the media's materials and reads no value of the "
               "per-medium optics arrays; OptiX's holds those arrays to the shape [n_media, n_bands] and Vulkan's to "
               "three flat arrays of one length, a multiple of n_bands (0, 2, 3 or 5 values are as many media of one "
               "band), so either refuses one array of another length than the others; the CPU's takes any")
LEAF_OPTICS_NONE = ("OptiX's leaf transport holds the per-medium optics to the two dimensions [n_media, n_bands], and "
                    "None converts to an array of no dimension, which it refuses; Vulkan's takes the values flat, "
                    "where None's one NaN, which no run reads, is one medium of one band; the CPU's takes any")
LAYER_ORDER = ("layer bounds out of order: the CPU and OptiX forward runs count a point by the layer rule (the first "
               "layer that holds it, else the end it lies beyond); the Vulkan pass wants them strictly increasing")


def rows(reason, names, states, refusing=GPU):
    return {(name, state, refusing): reason for name in names for state in states}


def given(kinds, parameters, states=("built",)):
    """The places of argument kinds in the comparison: each kind of each parameter in each state."""
    return [f"{kind} {parameter} in {state}" for kind in kinds for parameter in parameters for state in states]


# Arguments whose rules differ by module.
SUN_SKY_NUMBERS = ("the CPU single-band energy balance takes the sun and the sky as arrays (None for none) and reads "
                   "their first values; the GPU modules' single-band energy balance takes each as one number")
ALBEDOS_NONE = ("the CPU and OptiX energy balances take None for no albedos; Vulkan's takes a float32 array, empty for "
                "none, and None converts to an array of one NaN and no dimension, which it refuses (out of [0, 1] in "
                "one band, not flat in several)")
BAND_TYPE = ("the CPU single-band energy balance computes a band_type other than 0 and 1 as the shortwave without the "
             "direct sun and OptiX hands it to its device programs unchanged; Vulkan's refuses a band_type other "
             "than 0 and 1")
MULTIBAND_SUN_SKY = ("the CPU and OptiX multiband energy balances take None or an empty array for no sun or no sky; "
                     "Vulkan's requires n_bands values of each")
SPLIT_OPTICS = ("the CPU multiband energy balance uses the split optics only when all three arrays are given, and "
                "the albedos alone otherwise; the OptiX and Vulkan ones refuse split optics given in part")
THERMAL_INSTANCES = ("in thermal mode OptiX's leaf transport requires one instance longwave radiance and emissivity "
                     "per instance; the CPU's reads them only for the instances they hold and Vulkan's takes empty "
                     "arrays for none")
INSTANCE_ARRAYS = ("Vulkan's leaf transport takes instance arrays that are empty or hold one value per instance in "
                   "either mode; the CPU and OptiX ones read them only in thermal mode")
MEDIUM_OPTICS = ["medium_reflectance", "medium_back_reflectance", "medium_transmittance"]
SET_BANDS_ZERO = ("OptiX's scene settings require at least one band and refuse 0; the CPU and Vulkan scenes store the "
                  "band count as given, unchecked, and the runs read what they find")
GPU_COUNTS = ("the Vulkan and OptiX energy balances and leaf transports refuse sample, ray and depth counts below 1 by "
              "their own checks; the CPU's give zeros for zero work (no samples, no rays, a path that ends at its "
              "first surface)")
PATH_DEPTH = ("Vulkan's image, flux and forward runs refuse a maximum path depth below 1 by their own checks; the CPU "
              "renderers end every path at once (a zero image, the forward run's source alone) and the OptiX drivers "
              "pass the depth to their programs unchanged")
FORWARD_PHOTONS = ("Vulkan's forward run refuses a photon count outside [1, 2^32-1]; the CPU and OptiX forward runs "
                   "launch no photon for a count at or below 0 and return zero tallies")
LIDAR_RETURNS = ("the OptiX LiDAR driver sizes its return slots by the returns kept per pulse and requires at least "
                 "one of its caller, so its binding refuses fewer; the CPU and Vulkan return extractions keep no point "
                 "for a count at or below 0")
OWNER_MATERIALS = ("Vulkan's resident leaf transport, which its turbid energy balance runs, checks each owner's mesh "
                   "material against the scene's material-to-medium map and refuses an owner whose mesh names a "
                   "material past it; the CPU and OptiX turbid energy balances give each sample its owner's transport "
                   "medium and instance ids and check no mapping")
LEAF_LIGHT = ("the CPU leaf transport takes an empty sun or sky as none; the OptiX and Vulkan ones require n_bands "
              "values of each (OptiX \"sun_irradiance must have shape [n_bands]\", \"sky_diffuse_radiance must have "
              "shape [n_bands]\"; Vulkan \"sun/sky arrays must match n_bands\")")
# The request fields of the turbid processes.
OWNER_IDS = ("the CPU and OptiX turbid energy balances take an owner whose transport instance or medium lies outside "
             "the scene as none (instance emissivity 0.98, medium optics 0, leaves in no medium and under no boundary; "
             "the turbid radiation of every module refuses both); neither checks a mapping. Vulkan's resident leaf "
             "transport, which both of its processes run, refuses an owner instance outside the instance table "
             "(\"owner instance is not resident\") and an owner whose instance's mesh material does not map to the "
             "owner's transport medium (\"material-to-medium mapping is stale or inconsistent\"; instance 0 is the "
             "ground, whose material maps to no medium)")
SPP_ZERO = ("OptiX renders no pass for spp 0 and returns a zero image; Vulkan refuses spp below 1, and so does the "
            "CPU renderer, whose finalisation would divide by the zero pass count")
RR_DEPTH = ("Vulkan's flux refuses a negative Russian-roulette depth; the CPU and OptiX flux renderers pass any depth "
            "on (roulette from the first event)")
LIDAR_PULSES = ("the CPU and OptiX LiDAR read three values per pulse of each pulse array, refusing only fewer; "
                "Vulkan's requires exactly num_pulses x 3")

# The runs after a setter.
NO_BANDS_IMAGE = ("Vulkan's image refuses a band count below 1 by its own check (\"number of bands must be positive\"); "
                  "the CPU image of no bands has the shape (height, width, 0); OptiX's scene refuses set_num_bands(0)")

NO_SUN_OFFSET = ("Vulkan's image refuses a sun offset of -1 (\"sun spectrum is outside the spectral parameter buffer\") "
                 "and its flux any sun offset below 0 (\"flux sun spectrum is invalid\"), by their own checks; the "
                 "CPU and OptiX runs, and Vulkan's forward run, take a sun offset that names no block as no sun")
FEWER_BANDS = ("the CPU flux and forward runs trace the num_bands bands asked for, here fewer than a raised band "
               "count; Vulkan's refuse a num_bands other than the scene's by their own checks, and OptiX's, whose "
               "maps follow the scene's band count, likewise. The sound runs in this state are refused on every "
               "module (the CPU's for the uniform sky's block past the table), so a run without that sky shows it")


def then(wheres, runs):
    """The places of the runs after a setter in the comparison: each of `wheres` (given), then each run."""
    return [f"{where}, then {run}" for where in wheres for run in runs]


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
    # OptiX has no closest-hit query.
    **rows(EMPTY, ["Scene.trace_closest"], ["built empty"], ("vulkan",)),
    **rows(MESH_ADDED, ["Scene.trace_closest"], ["mesh added"], ("vulkan",)),
    **rows(CLEARED, ["Scene.trace_closest"], ["cleared"], ("vulkan",)),
    **rows(TRACE_REFLECTANCE, ["Scene.trace_closest"], ["table shrunk"], ("vulkan",)),
    **rows(MESH_ADDED, ["_execute_joint_thermo_physiology", "_execute_turbid_radiation_field",
                        "_execute_turbid_static_physiology", "_execute_turbid_energy_balance"], ["mesh added"]),
    **rows(CLEARED, ["_execute_joint_thermo_physiology"], ["cleared"]),
    **rows(LATE_BANDS, ["_execute_turbid_static_physiology", "_execute_turbid_radiation_field",
                        "_execute_turbid_energy_balance", "_execute_joint_thermo_physiology"], ["bands raised"],
           ("cpu", "optix")),
    **rows(SUN_SKY_NUMBERS, ["run_energy_balance"],
           given(["None", "list"], ["sun_irradiance", "sky_diffuse_radiance"]) +
           given(["shape"], ["sun_irradiance", "sky_diffuse_radiance"], ["built", "reused"])),
    **rows(ALBEDOS_NONE, ["run_energy_balance", "run_energy_balance_multiband"], given(["None"], ["sw_albedos"]),
           ("vulkan",)),
    **rows(BAND_TYPE, ["run_energy_balance"], given(["negative", "past bound"], ["band_type"], ["built", "reused"]),
           ("vulkan",)),
    **rows(MULTIBAND_SUN_SKY, ["run_energy_balance_multiband"],
           given(["None"], ["sun_irradiance", "sky_diffuse_radiance"]), ("vulkan",)),
    **rows(SPLIT_OPTICS, ["run_energy_balance_multiband"],
           given(["None"], ["sw_reflectance", "sw_back_reflectance", "sw_transmittance"])),
    **rows(THERMAL_INSTANCES, ["run_turbid_leaf_rrt"],
           given(["2**63", "inf", "nan", "toggled"], ["thermal_mode"]) + given(["nan"], ["thermal_mode"], ["reused"]),
           ("optix",)),
    **rows(INSTANCE_ARRAYS, ["run_turbid_leaf_rrt"],
           given(["None"], ["instance_emissivity", "instance_lw_radiance"]) +
           given(["shape"], ["instance_emissivity", "instance_lw_radiance"], ["built", "reused"]), ("vulkan",)),
    **rows(SPP_ZERO, ["simulate"], given(["zero"], ["spp"], ["built", "reused"]), ("cpu", "vulkan")),
    **rows(RR_DEPTH, ["simulate_flux"], given(["negative"], ["rr_depth"], ["built", "reused"]), ("vulkan",)),
    **rows(LIDAR_PULSES, ["simulate_lidar"], given(["shape"], ["pulse_origins", "pulse_directions"],
                                                   ["built", "reused"]), ("vulkan",)),
    **rows(LEAF_OPTICS, ["run_turbid_leaf_rrt"], given(["shape"], MEDIUM_OPTICS, ["built", "reused"])),
    **rows(LEAF_OPTICS_NONE, ["run_turbid_leaf_rrt"], given(["None"], MEDIUM_OPTICS), ("optix",)),
    **rows(LAYER_ORDER, ["simulate_forward"], given(["2**63"], ["layer_heights"]) +
           given(["zero", "negative", "shape"], ["layer_heights"], ["built", "reused"]), ("vulkan",)),
    **rows(SET_BANDS_ZERO, ["Scene.set_num_bands"],
           given(["zero"], ["num_bands"], ["built"] + entry_sweep.KIND_STATES), ("optix",)),
    **rows(GPU_COUNTS, ["run_energy_balance"], given(["zero", "negative"], ["n_samples"], ["built", "reused"])),
    **rows(GPU_COUNTS, ["run_energy_balance_multiband"],
           given(["zero", "negative"], ["n_samples", "max_depth"], ["built", "reused"])),
    **rows(GPU_COUNTS, ["run_turbid_leaf_rrt"],
           given(["zero", "negative"], ["rays_per_sample", "max_depth"], ["built", "reused"])),
    **rows(PATH_DEPTH, ["simulate", "simulate_flux", "simulate_forward"],
           given(["zero", "negative"], ["max_depth"], ["built", "reused"]), ("vulkan",)),
    **rows(FORWARD_PHOTONS, ["simulate_forward"], given(["zero", "negative"], ["num_photons"], ["built", "reused"]),
           ("vulkan",)),
    **rows(LIDAR_RETURNS, ["simulate_lidar"], given(["zero", "negative"], ["max_returns_per_pulse"],
                                                    ["built", "reused"]), ("optix",)),
    **rows(OWNER_MATERIALS, ["_execute_turbid_energy_balance"], ["reused missing material"], ("vulkan",)),
    # Empty arrays: the rules above where an empty array is refused like a missing one.
    **rows(MULTIBAND_SUN_SKY, ["run_energy_balance_multiband"],
           given(["empty"], ["sun_irradiance", "sky_diffuse_radiance"]), ("vulkan",)),
    **rows(SPLIT_OPTICS, ["run_energy_balance_multiband"],
           given(["empty"], ["sw_reflectance", "sw_back_reflectance", "sw_transmittance"])),
    **rows(LEAF_OPTICS, ["run_turbid_leaf_rrt"], given(["empty"], MEDIUM_OPTICS)),
    **rows(LEAF_LIGHT, ["run_turbid_leaf_rrt"], given(["empty"], ["sun_irradiance", "sky_diffuse_radiance"])),
    # The runs after a setter.
    **rows(NO_BANDS_IMAGE, ["Scene.set_num_bands"],
           then(given(["zero"], ["num_bands"], ["built", "bands raised"]), ["simulate"]), ("vulkan",)),
    **rows(NO_SUN_OFFSET, ["Scene.set_emitter"],
           then(given(["negative"], ["spectral_offset"]), ["simulate", "simulate_flux"]), ("vulkan",)),
    **rows(FEWER_BANDS, ["Scene.set_sky", "Scene.set_hw_sky"],
           then(given(["negative"], ["spectral_offset"], ["bands raised"]), ["simulate_flux", "simulate_forward"])),
    **rows(FEWER_BANDS, ["Scene.upload_spectral_params"],
           then(given(["shape"], ["parameters"], ["bands raised"]), ["simulate_flux", "simulate_forward"])),
    # Request fields.
    **rows(OWNER_IDS, ["_execute_turbid_radiation_field"],
           given(["zero"], ["request.owners.0.transport_instance_id"]), ("vulkan",)),
    **rows(OWNER_IDS, ["_execute_turbid_energy_balance"],
           given(["zero", "past bound", "negative"], ["request.owners.0.transport_instance_id"]) +
           given(["negative", "past bound"], ["request.owners.0.transport_medium_id"]), ("vulkan",)),
}

# Where modules answer a call with other numbers by their rules (another quantity, another random stream, another
# range), the difference in the sweep's answers: (callable, state or argument kind, the modules whose numbers differ
# from the reference module's, REFERENCE) -> reason. The sweep fails on a difference not listed, and on a listed one
# it no longer finds.
OPTIX_TABLES_AT_BUILD = ("OptiX's scene makes its GPU meshes and its per-primitive tables at build() (when "
                         "set_populate_primitive_soa asks): has_meshes is False until its first build, and the getters "
                         "return the last build's tables, without a mesh added since; the CPU scene holds its meshes "
                         "and tables from add_mesh on")
POPULATE_FLAG = ("the CPU scene always fills its per-primitive tables (is_populate_primitive_soa is always True, and "
                 "set_populate_primitive_soa changes nothing); OptiX's returns its flag, False until "
                 "set_populate_primitive_soa(True)")
NOT_BUILT = ("a GPU scene is built only over meshes and only by a build since its last change: it refuses to build "
             "without meshes (an acceleration structure needs one), and clear_for_reuse() or a mesh added leaves it "
             "unbuilt until the next build, while the CPU scene builds empty and traces its last build through both "
             "(is_built False on the GPU modules, and geometry_build_revision 0 where no build succeeded)")
RECORD_ALL = ("max_bounces is how many hits of each photon a flux run records in its maps, 0 for all of them: the "
              "CPU and OptiX runs record none for a negative count; Vulkan's passes a negative count to its shader as "
              "0, which records all")

def numbers_places(reason, names, wheres, modules):
    return {(name, where, modules): reason for name in names for where in wheres}


OTHER_NUMBERS = {
    **numbers_places(OPTIX_TABLES_AT_BUILD, ["Scene.get_instance_primitive_offsets"],
                     ["fresh", "filled", "filled turbid", "built empty", "mesh added"], ("optix",)),
    **numbers_places(OPTIX_TABLES_AT_BUILD, ["Scene.get_primitive_areas", "Scene.get_primitive_normals"],
                     ["filled", "filled turbid", "mesh added"], ("optix",)),
    **numbers_places(OPTIX_TABLES_AT_BUILD, ["Scene.get_primitive_mat_ids", "Scene.has_meshes", "Scene.has_gpu_meshes"],
                     ["filled", "filled turbid"], ("optix",)),
    **numbers_places(POPULATE_FLAG, ["Scene.is_populate_primitive_soa"], ["fresh", "built empty"], ("optix",)),
    **numbers_places(NOT_BUILT, ["Scene.is_built"], ["built empty", "cleared", "mesh added"], ("optix", "vulkan")),
    **numbers_places(NOT_BUILT, ["Scene.geometry_build_revision"], ["built empty"], ("optix", "vulkan")),
    **numbers_places(RECORD_ALL, ["simulate_flux"], given(["negative"], ["max_bounces"], ["built", "reused"]),
                     ("vulkan",)),
}

# Results that hold NaN or infinity from finite arguments: (module, callable, the wrong argument or None) -> reason.
# The microwave unit's functions evaluate the soil and trunk models' formulas on any finite value, as the unit
# gives them (no range rule): a cosine or direction of 2**63 overflows, and the flat-soil reflectivities and the
# trunk-ground term, which emit nothing, take their water permittivity at a temperature of 2**63 K. The emission
# rows and the runs refuse a temperature above 1e9 K (the one temperature rule).
MICROWAVE_UNIT = "the microwave unit's model formulas on values far outside their physical range (no range rule)"
NON_FINITE = {
    **{(key, name, parameter): MICROWAVE_UNIT for key in ("cpu", "vulkan", "optix") for name, parameters in (
        ("_evaluate_microwave_soil", ["cosines"]),
        ("_evaluate_microwave_soil_reflectivity", ["cosines", "parameters"]),
        ("_evaluate_microwave_trunk", ["cosines"]),
        ("_evaluate_microwave_trunk_ground", ["directions_to_ground", "ground_normals", "soil_parameters"]))
       for parameter in parameters},
}


# ---------------------------------------------------------------------------------------------------------------
# Running cases in children


def modules_here():
    """(the modules the sweep runs, {module: why it is left out}): every module the build is configured to make,
    opened in a child; one that fails to open fails the sweep, naming why. A module is left out only where the build's
    configuration makes none (the OptiX module is swept on its test twin)."""
    swept, left_out = [], {}
    for key in entry_sweep.MODULES:
        why = not_built(key)
        if why:
            left_out[key] = why
            continue
        ended, _, stderr = run_child_by_rows(f"import entry_sweep; entry_sweep.Module({key!r})", child_env(key))
        if ended != 0:
            raise AssertionError(f"{key} cannot be opened ({ended}):\n{stderr[-3000:]}")
        swept.append(key)
    return swept, left_out


# The build option of each module, and the build's cache of options, beside the folder the modules are imported from.
BUILD_OPTIONS = {"cpu": "TARN_BUILD_EMBREE", "vulkan": "TARN_BUILD_VULKAN"}


def build_options():
    """The build's options ({name: value}) of the folder the modules are imported from, or None."""
    for entry in sys.path:
        path = os.path.join(entry, "..", "CMakeCache.txt")
        if entry and os.path.isfile(path):
            with open(path, errors="replace") as f:
                return dict(re.findall(r"^(\w+):\w+=(.*)$", f.read(), re.M))
    return None


def not_built(key):
    """Why the build makes no module `key`, or None where it makes one (which must then open)."""
    if key == "optix":
        return None if TWIN and TEST_LIBRARY else "the OptiX module's test twin and test library are not built"
    options = build_options()
    if options is None:  # no build beside the modules: a module is there or not
        import importlib.util
        found = importlib.util.find_spec(entry_sweep.MODULES[key]) is not None
        return None if found else f"{entry_sweep.MODULES[key]} is not on the import path"
    value = options.get(BUILD_OPTIONS[key], "OFF")
    return None if value.upper() in ("ON", "TRUE", "1", "YES") else f"the build sets {BUILD_OPTIONS[key]}={value}"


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


def listed_callables(key):
    """{callable: [[[parameter or request field, [kinds that apply to it]]], whether it is stateless,
    [[parameter, the binding's own name]]]} of a module. The child sets up every callable's sound call, the turbid
    steps too: a longer processor limit than a case's."""
    ended, stdout, stderr = run_child_by_rows(f"import entry_sweep; entry_sweep.applicable_kinds({key!r})",
                                              child_env(key), cpu_seconds=4 * CASE_CPU_SECONDS)
    assert ended == 0, f"{key}: {ended}\n{stderr[-3000:]}"
    return json.loads(stdout.strip().splitlines()[-1])


def state_cases(key, callables):
    """Each callable in each state (a stateless one in STATELESS alone), the built state first."""
    cases = [{"entry": entry, "state": state} for entry, (_, alone, _) in callables.items()
             for state in (entry_sweep.STATELESS if alone else entry_sweep.STATES)
             if state != "context deleted" or key != "cpu"]
    return sorted(cases, key=lambda case: case["state"] != "built")


def kind_cases(key, callables, states, answering=()):
    """Each kind of each argument and request field in the built state, and the STATE_KINDS of each argument in the
    other `states` where the callable's sound call answered on some module (`answering`: the (callable, state) pairs
    where it did)."""
    cases = []
    for entry, (parameters, alone, names) in callables.items():
        own = {name: raw for name, raw in names if raw != name}
        for state in states:
            if alone and state != "built" or state != "built" and (comparable_key(entry), state) not in answering:
                continue
            cases += [{"entry": entry, "state": state, "kind": [name, kind],
                       **({"as": own[name]} if name in own else {})}
                      for name, kinds in parameters for kind in kinds
                      if state == "built" or kind in entry_sweep.STATE_KINDS and "." not in name]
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
    path = os.path.join(folder, f"cases-{key}-{cases[0]['id']}.json")
    with open(path, "w") as f:
        json.dump(cases, f)
    log = os.path.join(folder, f"validation-{key}-{cases[0]['id']}.log")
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
    records, current, ended, why = {}, None, None, None
    clock = CaseClock(child.pid)  # from the child's start, which opens the module, to its first case
    while ended is None:
        try:
            event = events.get(timeout=1)
        except queue.Empty:
            why = clock.hang()
            if why:
                # The child writes every thread's Python stack and its own native frames on this signal: where it
                # hangs.
                child.send_signal(signal.SIGUSR1)
                time.sleep(2)
                child.kill()
                ended = "hang"
            continue
        if event is None:
            ended = "crash"
        elif "start" in event:
            current = event["start"]
            clock.start()
        elif "id" in event:
            records[event["id"]] = event
            current = None
    child.wait()
    for reader in readers:
        reader.join()
    said = "".join(stderr)
    if current is not None:
        records[current] = {"outcome": ended, "returncode": child.returncode, "stack": stack_of(said),
                            **({"spent": why} if why else {})}
    if not records:
        raise AssertionError(f"{key} child ran nothing (exit {child.returncode}):\n{said[-3000:]}")
    pin_undefined_behaviour(said, records)
    return records


# Where a report of the sanitizer runtime or the fault handler begins, and where the part worth keeping ends: the
# sanitizer's shadow-memory legend and the interpreter's list of extension modules follow the frames.
REPORT_BEGINS = re.compile(r"ERROR: \w+Sanitizer|Fatal Python error|runtime error:|^(Current thread|Thread) 0x|"
                           r"^Stack \(most recent call first\)|terminate called|^Native frames")
REPORT_ENDS = re.compile(r"^Shadow bytes around|^Extension modules:|^==\d+==ABORTING")
STACK_LINE, STACK_CHARS = 300, 6000


def stack_of(stderr):
    """The reports of the child's last case: the sanitizer's error with its frames (up to its summary) and the
    fault handler's Python stacks; else the last lines. Long reports keep their head, where the faulting frame is
    (the frames of the binding library's templates run to kilobytes), and their summary."""
    lines = stderr.splitlines()
    markers = [i for i, line in enumerate(lines) if line.startswith(entry_sweep.CASE_MARKER)]
    lines = lines[markers[-1] + 1:] if markers else lines
    kept, inside = [], False
    for line in lines:
        if REPORT_BEGINS.search(line):
            inside = True
        elif REPORT_ENDS.search(line):
            inside = False
        if inside:
            kept.append(line[:STACK_LINE])
        if line.startswith("SUMMARY:"):
            inside = False
    text = "\n".join(named_frames(kept) or lines[-40:])
    if len(text) <= STACK_CHARS:
        return text
    summaries = [line for line in kept if line.startswith("SUMMARY:")]
    return "\n".join([text[:STACK_CHARS], "..."] + summaries[-1:])


# A native frame as the child's test library writes it: the offset in its object file, and the file.
NATIVE_FRAME = re.compile(r"^  (0x[0-9a-f]+) in (/.+)$")


def named_frames(lines):
    """`lines` with each native frame named by its function (addr2line reads the object's symbol table) as
    "function (object+offset)"; a frame after the first (where the signal stopped its thread) is a return address,
    named by the call before it."""
    frames = [(i, NATIVE_FRAME.match(line)) for i, line in enumerate(lines)]
    frames = [(i, int(m[1], 16), m[2]) for i, m in frames if m]
    by_object = collections.defaultdict(list)
    for n, (i, offset, path) in enumerate(frames):
        by_object[path].append((i, offset - (n > 0)))
    named = list(lines)
    for path, found in by_object.items():
        try:
            done = subprocess.run(["addr2line", "-f", "-C", "-e", path] + [hex(o) for _, o in found],
                                  capture_output=True, text=True, timeout=60)
            functions = done.stdout.splitlines()[::2] if done.returncode == 0 else []
        except (OSError, subprocess.TimeoutExpired):
            functions = []
        for (i, offset), function in zip(found, functions):
            if function != "??":
                named[i] = f"  {function} ({os.path.basename(path)}+{offset:#x})"[:STACK_LINE]
    return named


def pin_undefined_behaviour(stderr, records):
    """The sanitizer runtime's "runtime error:" reports, each on the case whose marker precedes it."""
    case = None
    for line in stderr.splitlines():
        if line.startswith(entry_sweep.CASE_MARKER):
            case = int(line[len(entry_sweep.CASE_MARKER):])
        elif "runtime error:" in line and case in records:
            records[case].setdefault("undefined", line[:500])


def run_all(cases, folder, weight):
    """{module: [(case, record)]} of `cases` ({module: [case]}, each case with an id unique in its module), dealt to
    the workers in batches (batches_of) of a child each, the heaviest first, each to the next free worker."""
    batches = batches_of(cases, weight)
    with ThreadPoolExecutor(WORKERS) as pool:
        done = list(pool.map(lambda batch: (batch[0], batch[1], run_children(*batch, folder)), batches))
    results = collections.defaultdict(list)
    for key, batch, records in done:
        results[key] += [(case, records[case["id"]]) for case in batch]
    for rows in results.values():
        rows.sort(key=lambda row: row[0]["id"])
    return results


def batches_of(cases, weight):
    """[(module, [case])] of `cases` ({module: [case]}), heaviest first. The cases of a callable in one state stay in
    one batch (where their kinds share the state's scene, a Vulkan scene makes its pipelines once), and so do those
    of the callables that SAME_PIPELINES joins; `weight(module, [case])` is what a group of cases costs. A batch
    holds at most CASES_PER_CHILD cases and an eighth of a worker's share of the work, unless one group alone is
    heavier: so the passes that cost the most spread over the workers, each to the next one free."""
    groups = []
    for key, listed in cases.items():
        together = collections.defaultdict(list)
        for case in listed:
            together[(pipelines_of(case["entry"]), case["state"])].append(case)
        groups += [(weight(key, group), key, group) for group in together.values()]
    groups.sort(key=lambda g: -g[0])
    cap = sum(g[0] for g in groups) / (8 * WORKERS)
    batches = []  # [weight, module, cases]
    for w, key, group in groups:
        batch = next((b for b in batches if b[1] == key and b[0] + w <= cap and
                      len(b[2]) + len(group) <= CASES_PER_CHILD), None)
        if batch is None:
            batches.append([w, key, list(group)])
        else:
            batch[0] += w
            batch[2] += group
    batches.sort(key=lambda b: -b[0])
    return [(key, sorted(group, key=lambda case: case["id"])) for _, key, group in batches]


# Callables whose sound calls make the same Vulkan pipelines: their cases run in one child, one after the other, so
# that the later ones read what the first put into the shader cache instead of compiling it again at the same time.
SAME_PIPELINES = [("simulate", "simulate_brf"), ("simulate_flux", "simulate_forward")]


def pipelines_of(entry):
    """The name of the pipelines a callable's sound call makes: its own, or the first of its SAME_PIPELINES."""
    name = comparable_key(entry)
    return next((same[0] for same in SAME_PIPELINES if name in same), name)


def makes_passes(entry):
    """Whether a callable's sound call runs a pass of its own (on Vulkan a pipeline to make): the simulations, ray
    queries and processes."""
    name = entry_sweep.short(entry)
    return entry_sweep.shares_its_scene(entry) or name.startswith(("execute_", "extract_", "finalize_", "assemble_"))


def first_weight(key, group):
    """The cost of a group of sound calls before any is timed: a Vulkan call that runs a pass of its own compiles its
    shaders (the other modules compile none)."""
    return sum(1.0 if key == "vulkan" and makes_passes(case["entry"]) else 0.01 for case in group)


def timed_weight(results):
    """The cost of a group of cases, by the time its callable's sound call took in the built state (and, for a
    setter, those of the runs after it): each case of no kind makes its own scene, the kinds of a callable share
    one."""
    seconds = collections.defaultdict(dict)  # module -> comparable name -> seconds of its sound call
    for key, rows in results.items():
        for case, record in rows:
            if case["state"] == "built" and not case.get("kind"):
                seconds[key][comparable_key(case["entry"])] = record.get("seconds", 0.0)

    def weight(key, group):
        entry, kinds = group[0]["entry"], bool(group[0].get("kind"))
        own = seconds[key].get(comparable_key(entry), 0.0)
        after = 0.0
        if kinds and "." in entry and entry_sweep.short(entry).startswith(("set_", "update_", "upload_")):
            runs = ["simulate"] + [entry_sweep.follow_up_name(run).partition(" (")[0]
                                   for run in entry_sweep.FOLLOW_UPS.get(entry_sweep.short(entry), [])]
            after = sum(seconds[key].get(run, 0.0) for run in runs)
        return (1 if kinds else len(group)) * own + after + 0.005 * len(group)
    return weight


@pytest.fixture(scope="module")
def modules():
    """(the modules swept here, {module: why the build leaves it out})."""
    return modules_here()


@pytest.fixture(scope="module")
def callables(modules):
    """{module: listed_callables} of every module built here."""
    return {key: listed_callables(key) for key in modules[0]}


@pytest.mark.parametrize("key", list(entry_sweep.MODULES))
def test_every_module_the_build_makes_is_swept(modules, key):
    swept, left_out = modules
    if key in left_out:
        pytest.skip(f"{key} is not swept: {left_out[key]}")
    assert key in swept


def test_a_module_that_fails_to_open_fails_the_sweep(tmp_path, monkeypatch):
    # A CPU module that the build makes but that cannot be imported (here one that raises as a missing shared
    # library would): the sweep stops, naming the error, instead of sweeping the other modules alone.
    if not_built("cpu"):
        pytest.skip(f"the CPU module is not built: {not_built('cpu')}")
    (tmp_path / "_trace_embree.py").write_text('raise ImportError("libembree4.so.4: cannot open shared object")\n')
    monkeypatch.syspath_prepend(str(tmp_path))
    with pytest.raises(AssertionError, match="(?s)cpu cannot be opened.*libembree4.so.4: cannot open shared object"):
        modules_here()


@pytest.fixture(scope="module")
def sweep(callables):
    """{module: [(case, record)]} over every module built here: first every callable's sound call in the built
    state, spread over every worker (it compiles the Vulkan shaders into the shader cache the later children read),
    then every callable in the other states with the argument kinds in the built state, then the argument kinds in
    the other states where those answered. The later steps deal their cases by the times of the first."""
    keys = list(callables)
    with tempfile.TemporaryDirectory() as folder:
        cases = {key: state_cases(key, callables[key]) + kind_cases(key, callables[key], ["built"]) for key in keys}
        for key in keys:
            for i, case in enumerate(cases[key]):
                case["id"] = i
        sound = {key: [c for c in cases[key] if c["state"] == "built" and not c.get("kind")] for key in keys}
        results = run_all(sound, folder, first_weight)
        weight = timed_weight(results)
        rest = {key: [c for c in cases[key] if c["state"] != "built" or c.get("kind")] for key in keys}
        for key, rows in run_all(rest, folder, weight).items():
            results[key] += rows
        answering = {(comparable_key(case["entry"]), case["state"]) for rows in results.values()
                     for case, record in rows if record["outcome"] == "answered"}
        kinds = {key: kind_cases(key, callables[key], entry_sweep.KIND_STATES, answering) for key in keys}
        for key in keys:
            for i, case in enumerate(kinds[key], start=len(cases[key])):
                case["id"] = i
        for key, rows in run_all(kinds, folder, weight).items():
            results[key] += rows
    return dict(results)


def calls(record):
    """The records of a case's calls: its own, the second call's in state "twice", and those of the runs after a
    setter."""
    return [record] + ([record["again"]] if "again" in record else []) + list(record.get("after", {}).values())


def described(key, case, record, worth=lambda r: False):
    """The callable, its state and the argument it was given in place of a sound one (with the module's own name
    where it differs), then what happened, and what the runs after it that are `worth` showing did."""
    kind = ""
    if case.get("kind"):
        own = case.get("as")
        kind = f", given {case['kind'][1]} as {case['kind'][0]}" + (f" ({own} on {key})" if own else "")
    stack = record.get("stack")
    shown = {k: v for k, v in record.items() if k not in ("stack", "after")}
    after = "".join(f"; then {call}: {json.dumps(r)[:500]}" for call, r in record.get("after", {}).items()
                    if worth(r))
    return (f"{key} {case['entry']} in state {case['state']}{kind}: {json.dumps(shown)[:700]}{after}" +
            (f"\n{stack}" if stack else ""))


def where_of(case):
    """A case's place in the comparison of modules: its state, or its kind, argument and state."""
    kind = case.get("kind")
    if not kind:
        return case["state"]
    return f"{kind[1]} {kind[0]} in {case['state']}"


# ---------------------------------------------------------------------------------------------------------------
# The checks


def fault_of(record):
    if record["outcome"] in ("crash", "hang", "setup failed") or record.get("undefined") or record.get("internal"):
        return True
    # A MemoryError other than the modules' own refusal of a size beyond the machine's memory is an allocation
    # that ran into the limit.
    return record.get("error") == "MemoryError" and "more than the machine's" not in record["message"]


def test_no_call_crashes_hangs_allocates_without_bound_or_fails_inside(sweep):
    faults = [described(key, case, record, fault_of) for key, rows in sweep.items() for case, record in rows
              if any(fault_of(r) for r in calls(record))]
    assert not faults, "\n".join(faults)


def test_every_callable_answers_its_sound_call(sweep):
    # The sweep reaches a callable's work only when its arguments are sound.
    refused = [described(key, case, record) for key, rows in sweep.items() for case, record in rows
               if case["state"] == "built" and not case.get("kind") and record["outcome"] != "answered"]
    assert not refused, "\n".join(refused)


def test_no_call_trips_the_validation_layer(sweep):
    said = [described(key, case, record) for key, rows in sweep.items() for case, record in rows
            if record.get("validation")]
    assert not said, "\n".join(said)


def test_finite_arguments_give_finite_results(sweep):
    found = {}
    for key, rows in sweep.items():
        for case, record in rows:
            parameter, kind = case.get("kind") or (None, None)
            if kind not in entry_sweep.NON_FINITE_KINDS and any(r.get("non_finite") for r in calls(record)):
                found.setdefault((key, case["entry"], parameter),
                                 described(key, case, record, lambda r: r.get("non_finite")))
    new = [found[k] for k in sorted(set(found) - set(NON_FINITE), key=str)]
    assert not new, "\n".join(new)
    assert set(NON_FINITE) - set(found) == set(), ("listed but no longer found",
                                                   sorted(set(NON_FINITE) - set(found), key=str))


def places(sweep):
    """(calls, sound_of, own): every call of the sweep by its place, {(callable, state or kind): {module: record}}
    (the calls of the cases, their second calls and the runs after a setter); the sound call each place is compared
    where, {place: (callable, state)} (a run after a setter where its own sound call answered in the built state);
    and the modules' own names of a parameter, {(callable, where, module): " (as name)"}."""
    calls, sound_of, own = collections.defaultdict(dict), {}, {}
    for key, rows in sweep.items():
        for case, record in rows:
            name, where = comparable_key(case["entry"]), where_of(case)
            calls[(name, where)][key] = record
            if "as" in case:  # the module's own name of the parameter
                own[(name, where, key)] = f" (as {case['as']})"
            sound_of[(name, where)] = (name, case["state"] if case.get("kind") else "built")
            if "again" in record:
                calls[(name, where + ", called again")][key] = record["again"]
                sound_of[(name, where + ", called again")] = (name, "built")
            for run, after in record.get("after", {}).items():
                then = f"{where}, then {run}"
                calls[(name, then)][key] = after
                sound_of[(name, then)] = (follow_up_key(run), "built")
    return calls, sound_of, own


def compared(calls, sound_of, place):
    """{module: record} of the call at `place` on the modules whose sound call answered where it is compared."""
    sound = calls.get(sound_of[place], {})
    return {k: r for k, r in calls[place].items() if sound.get(k, {}).get("outcome") == "answered"}


def differences(sweep):
    """{(callable, state or kind, refusing modules): what each module did} of every call that one module refuses
    and another answers, among the modules whose sound call answered in that state: the calls of the cases, their
    second calls and the runs after a setter (each compared where its own sound call answered in the built state);
    and where a module's sound call failed inside (crashed, hung, ...), so that the comparison lacks it,
    ["callable ... without module"]."""
    calls, sound_of, own = places(sweep)
    found, lacking = {}, set()
    for (name, where) in calls:
        if where == "built":
            continue
        sound_name, sound_state = sound_of[(name, where)]
        lacking |= {f"{sound_name} in {sound_state} without {k} ({r['outcome']})"
                    for k, r in calls.get((sound_name, sound_state), {}).items() if fault_of(r)}
        by_module = compared(calls, sound_of, (name, where))
        refused = tuple(sorted(k for k, r in by_module.items() if r["outcome"] == "refused"))
        if refused and any(r["outcome"] == "answered" for r in by_module.values()):
            found[(name, where, refused)] = "; ".join(
                f"{k}{own.get((name, where, k), '')} {r['outcome']}" +
                (f" ({r['error']}: {r['message'][:160]})" if r["outcome"] == "refused" else "")
                for k, r in sorted(by_module.items()))
    return found, sorted(lacking)


# Answers are compared by their digests (entry_sweep.digest), field by field where the modules' results share it:
# the same count of values and of non-finite ones, and sums, magnitudes, squares and the sums weighted by place
# along each axis (where the values lie) within this part of the larger magnitude. The CPU module and the OptiX twin
# run the same code on the same random streams, and Vulkan the same rules in float arithmetic of its own (whose
# rounding moves the sweep's few light paths by up to a few parts in 10^4): a float's rounding passes, a changed
# number, or one in another cell, row, band, layer or primitive, does not.
SAME_WITHIN = 1e-3
# Numbers a module hands out in the order it makes things (turbid domains, states and fields, the revision of a
# domain's state), which depend on what the child made before: not compared.
HANDED_OUT = ("domain_id", "state_id", "field_id", "state_revision")


def numbers_differ(a, b):
    """The fields of two digests whose numbers differ, with both modules' numbers and what differs."""
    found = {}
    for path in sorted(p for p in set(a) & set(b) if p.rpartition(".")[2] not in HANDED_OUT):
        (n, bad, total, size, squares, placed), (m, bad_b, total_b, size_b, squares_b, placed_b) = a[path], b[path]
        scale, square_scale = max(size, size_b), max(squares, squares_b)
        if (n, bad) != (m, bad_b):
            what = "another count of values or of non-finite ones"
        elif abs(total - total_b) > SAME_WITHIN * scale or abs(size - size_b) > SAME_WITHIN * scale or abs(
                squares - squares_b) > SAME_WITHIN * square_scale:
            what = "other values"
        elif len(placed) != len(placed_b):
            what = "another shape"
        elif any(abs(p - q) > SAME_WITHIN * scale for p, q in zip(placed, placed_b)):
            what = "the same values in other places"
        else:
            continue
        found[path or "result"] = (a[path], b[path], what)
    return found


# What describes the device a module runs on, not the scene: each device reports its own (the OptiX twin's emulated
# device, lavapipe the machine's memory).
DEVICE_QUANTITIES = ("Context.total_vram_mb",)
REFERENCE = ("cpu", "optix", "vulkan")  # the module others are compared with: the first of these that answered


def value_differences(sweep):
    """{(callable, state or kind, modules whose numbers differ): the fields that differ} of every call that two or
    more modules answer (among those whose sound call answered where it is compared, as differences()), each
    module's answer compared with the reference module's (REFERENCE), field by field (numbers_differ)."""
    calls, sound_of, _ = places(sweep)
    found = {}
    for place in calls:
        if place[0] in DEVICE_QUANTITIES:
            continue
        answered = {k: r for k, r in compared(calls, sound_of, place).items() if r["outcome"] == "answered"}
        reference = next((k for k in REFERENCE if k in answered), None)
        differing = {k: numbers_differ(answered[reference]["digest"], r["digest"]) for k, r in answered.items()
                     if k != reference}
        differing = {k: fields for k, fields in differing.items() if fields}
        if differing:
            found[place + (tuple(sorted(differing)),)] = "; ".join(
                f"{k} against {reference}: " + ", ".join(
                    f"{path}, {what}: sums to {theirs[2]:.7g} against {ours[2]:.7g} ({theirs[0]} and {ours[0]} "
                    f"values), weighted by place {fixed(theirs[5])} against {fixed(ours[5])}"
                    for path, (ours, theirs, what) in fields.items())
                for k, fields in sorted(differing.items()))[:1500]
    return found


def fixed(numbers):
    return "[" + ", ".join(f"{x:.7g}" for x in numbers) + "]"


def follow_up_key(run):
    """The comparable name of a run after a setter ("build", or a simulation, with what the run is)."""
    name = run.partition(" (")[0]
    return "Scene.build" if name == "build" else name


def test_modules_refuse_and_answer_alike(sweep):
    found, lacking = differences(sweep)
    # A module whose sound call failed inside is not left out of a comparison unnoticed.
    assert not lacking, ("not compared", lacking)
    new = [f"{key}: {found[key]}" for key in sorted(set(found) - set(DIFFERENCES))]
    assert not new, "\n".join(new)
    assert set(DIFFERENCES) - set(found) == set(), ("listed but no longer found", sorted(set(DIFFERENCES) - set(found)))


def test_modules_answer_alike_with_the_same_numbers(sweep):
    # Where two or more modules answer a call (and the runs after a setter), their results agree number for number.
    found = value_differences(sweep)
    new = [f"{key}: {found[key]}" for key in sorted(set(found) - set(OTHER_NUMBERS))]
    assert not new, "\n".join(new)
    assert set(OTHER_NUMBERS) - set(found) == set(), ("listed but no longer found",
                                                      sorted(set(OTHER_NUMBERS) - set(found)))


# Parameters that one module's form of a callable takes and no other's does: nothing to compare them with.
OWN_PARAMETERS = {
    ("run_energy_balance", "cpu"): ["max_depth", "sw_reflectance", "sw_back_reflectance", "sw_transmittance"],
    ("simulate_forward", "vulkan"): ["rr_depth"],
    ("simulate_forward", "optix"): ["track_incident"],
    ("simulate_four_component", "cpu"): ["num_threads"],
}


def test_each_parameter_is_compared_under_one_name(callables):
    # A parameter that only one module's form of a callable has is either another module's name for a shared one,
    # which SAME_PARAMETER must give, or that module's own; else its kinds would never be compared.
    names = collections.defaultdict(dict)  # callable -> module -> {parameter: the binding's own name}
    for key, listed in callables.items():
        for entry, (_, _, parameters) in listed.items():
            names[comparable_key(entry)][key] = dict(parameters)
    alone = {(name, key, p) for name, by_module in names.items() if len(by_module) > 1
             for key, parameters in by_module.items() for p in parameters
             if sum(p in other for other in by_module.values()) == 1}
    own = {(name, key, p) for (name, key), listed in OWN_PARAMETERS.items() for p in listed if key in callables}
    assert sorted(alone - own) == [], "a parameter of one module's name: give its common name in SAME_PARAMETER"
    assert sorted(own - alone) == [], "listed as one module's own but not found so"
    renamed = {(entry_sweep.short(entry), common, key, names[comparable_key(entry)][key].get(common))
               for key, listed in callables.items() for entry in listed
               for common in entry_sweep.SAME_PARAMETER.get(entry_sweep.short(entry), {})}
    listed = {(name, common, key, raw) for name, commons in entry_sweep.SAME_PARAMETER.items()
              for common, by_module in commons.items() for key, raw in by_module.items() if key in callables}
    assert sorted(listed - renamed) == [], "SAME_PARAMETER names a parameter no binding has"


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's runtime writes and names the native frames itself")
def test_a_crash_names_its_native_frame():
    # A crash in a function that the dynamic symbol table leaves out: the report names it from the object file.
    crash = ("import entry_sweep, faulthandler, ctypes; faulthandler.enable(); entry_sweep.native_frames(); "
             "entry_sweep.NATIVE_FRAMES[0].tarn_native_frames_write_through(ctypes.c_void_p(16))")
    ended, _, stderr = run_child_by_rows(crash, child_env("cpu"))
    assert ended == -signal.SIGSEGV, stderr
    report = stack_of(stderr)
    first = report.splitlines()[1:2]
    assert re.fullmatch(r"  .*write_through\(.*\) \(libtarn_native_frames\.so\+0x[0-9a-f]+\)", *first) and (
        "Fatal Python error: Segmentation fault" in report), report


SPIN = "import os; os.sched_setaffinity(0, {CPU})\nwhile True: pass"  # on one processor the sweep may use


@pytest.mark.parametrize("code, ended", [
    (SPIN, "of processor time (limit 2 s)"),
    ("import time; time.sleep(60)", "of idle time (limit 2 s)"),
    # 0.1 s of work at the lowest priority on a processor that a spinning process holds: many seconds of waiting,
    # in which the child is runnable, not idle.
    ("import os, time; os.sched_setaffinity(0, {CPU}); os.nice(19); t = time.process_time()\n"
     "while time.process_time() - t < 0.1: pass", 0),
])
def test_a_case_is_a_hang_by_what_it_runs_not_by_how_long_it_waits(code, ended):
    cpu = f"{{{min(os.sched_getaffinity(0))}}}"
    busy = subprocess.Popen([sys.executable, "-c", SPIN.replace("{CPU}", cpu)]) if ended == 0 else None
    try:
        started = time.monotonic()
        done, _, stderr = run_child_by_rows(code.replace("{CPU}", cpu), cpu_seconds=2, idle_seconds=2,
                                            wall_seconds=120)
        waited = time.monotonic() - started
    finally:
        if busy is not None:
            busy.kill()
            busy.wait()
    assert done == ended or str(done).startswith("hang: ") and str(ended) in done, (done, stderr)
    assert ended != 0 or waited > 2, "the busy processor did not hold the child back: nothing was shown"
