"""The child side of the sweep over every public callable of the three modules (test_entry_sweep.py): how the
sweep opens a module, the scene states it puts a scene in, the arguments of a call read from its signature, the
wrong argument kinds, and the run of a list of cases, each reported on a pipe of its own (the modules print to
stdout).

A callable is found by introspection: every function and class of a module and every method of its classes,
the test hooks aside. Its arguments come from its pybind11 signature: a value for the parameter's name where
PLAUSIBLE knows one (the small calls of the tests' own scenes), else one of its annotated kind; a parameter whose
default is None keeps it unless ALWAYS names it, and one PLAUSIBLE does not know keeps its default. An entry
added later is swept the same way."""

import faulthandler
import gc
import json
import math
import os
import re
import signal
import sys
import time

import numpy as np

MODULES = {"cpu": "_trace_embree", "vulkan": "_trace_vulkan", "optix": "_trace_optix"}
# Test hooks (docs/development.md, Test hooks): they arm failures or expose internal stages.
HOOK_PREFIXES = ("_debug_", "_test_", "_fail_next_", "_set_")

# Scene states a call is swept in; "built" is the sound one every other state is compared with. "twice" calls
# twice in the built state and keeps both records. "context deleted" builds on a context of its own and drops it (GPU modules only).
STATES = ["fresh", "filled", "filled turbid", "built empty", "built", "table shrunk", "bands raised",
          "mesh added", "cleared", "reused", "reused missing material", "context deleted", "twice"]
# Wrong kinds of one argument, each swept in the built state.
KINDS = ["None", "list", "dtype", "non-contiguous", "shape", "nan", "inf", "2**63"]
NON_FINITE_KINDS = {"nan", "inf"}
CASE_MARKER = "sweep case "

CAMERA = np.float32([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1])
BOX_FACES = np.int32([[0, 2, 3], [0, 3, 1], [4, 5, 7], [4, 7, 6], [0, 1, 5], [0, 5, 4], [2, 6, 7], [2, 7, 3],
                      [0, 4, 6], [0, 6, 2], [1, 3, 7], [1, 7, 5]])
# Spectral table: ground reflectance, leaf reflectance, sun irradiance, sky radiance.
TABLE = [0.3, 0.4, 1000.0, 50.0]


def leaf_samples(n=3):
    """n leaf samples inside the medium box (instance 1) of the filled scene."""
    return dict(positions=np.float32([[0.0, 0.0, 1.5]] * n), normals=np.float32([[0, 0, 1]] * n),
                medium_ids=np.int32([0] * n), instance_ids=np.int32([1] * n),
                active_medium_offsets=np.int32([0] * (n + 1)), active_medium_ids=np.int32([]),
                active_instance_ids=np.int32([]), medium_reflectance=np.float32([[0.1]]),
                medium_back_reflectance=np.float32([[0.1]]), medium_transmittance=np.float32([[0.1]]),
                instance_lw_radiance=np.float32([]), instance_emissivity=np.float32([]))


# Values by parameter name, for the calls of the filled scene: one band, 14 primitives, a medium box.
PLAUSIBLE = {
    "spp": 2, "max_depth": 3, "num_photons": 64, "nx": 2, "ny": 2, "num_bands": 1, "n_bands": 1, "n_samples": 4,
    "num_samples": 2, "rays_per_sample": 2, "num_pulses": 1, "band_type": 0, "two_sided": False,
    "directions": np.float32([0, 0, 1]), "layer_heights": np.float32([-1, 3]),
    "pulse_origins": np.float32([0, 0, 10]), "pulse_directions": np.float32([0, 0, -1]),
    "pulse_times": np.float64([0.0]), "sun_irradiance": np.float32([800.0]),
    "sky_diffuse_radiance": np.float32([30.0]), "sky_lw_radiance": 100.0, "sun_dir_x": 0.3, "sun_dir_y": 0.1,
    "sun_dir_z": 0.9, "sun_x": 0.3, "sun_y": 0.1, "sun_z": 0.9, "origins": np.float32([[0, 0, 5]]),
    "direction": np.float32([0, 0, -1]), "mesh_id": 0, "material_id": 0, "medium_id": 0, "instance_id": 0,
    "id": 0, "offset": 0, "spectral_offset": 0, "width": 2, "height": 2, "ortho_w": 10.0, "ortho_h": 10.0,
    "cam_xform": CAMERA, "camera_transform": CAMERA, "type": 0, "num_repetitions": 1, "scene_x_size": 10.0,
    "scene_y_size": 10.0, "wavelengths": np.float32([550.0]), "temperatures": np.float32([300.0] * 14),
    "emissivities": np.float32([0.95] * 14), "parameters": np.float32(TABLE), "values": np.float32(TABLE),
    "vertices": np.float32([[0, 0, 0], [1, 0, 0], [0, 1, 0]]), "normals": np.float32([[0, 0, 1]] * 3),
    "indices": np.int32([[0, 1, 2]]), "xform": np.eye(3, 4, dtype=np.float32).ravel(),
    "transform": np.eye(3, 4, dtype=np.float32).ravel(), "xforms": np.eye(3, 4, dtype=np.float32)[None],
    "transforms": np.eye(3, 4, dtype=np.float32)[None], "x": 0.0, "y": 0.0, "z": 0.0, "enabled": False,
    "n_sif_bands": 1, "mw_soil_params": np.float32([[0.4, 0.3, 0.25, 0.3, 1.0, 2.0, 0.1, 295.0, 290.0, 1.0, 0.01,
                                                     0.05]]),
    "material_map": np.int32([0, 0]), "progress": None, "distance_sample": 0.5, "selection_sample": 0.5,
    "leaf_area_density": np.float32([1.0]), "leaf_angle_types": np.int32([0]),
    "orientations": np.int32([1]), "leaf_characteristic_lengths": np.float32([0.0]),
    "material_medium_ids": np.int32([-1, 0]),
}
PLAUSIBLE.update({k: v for k, v in leaf_samples().items() if k not in PLAUSIBLE})
# Parameters whose plausible value replaces their default: those whose default makes a call slow, and the
# light a simulation is given where a module's default is none.
ALWAYS = {"spp", "max_depth", "num_photons", "n_samples", "num_samples", "rays_per_sample", "sun_irradiance",
          "sky_diffuse_radiance"}


def requests_by_stem():
    """Request dictionaries of the model units by function name (module suffix dropped)."""
    from absorbed_spectra_requests import par_request, static_request
    from coupled_process_requests import dynamic_request, energy_balance_request
    from physiology_requests import physiology_request
    from sif_requests import finalization_request, mesh_request, random_assembly_request
    return {
        "execute_energy_balance_process": lambda: energy_balance_request(14, n_samples=4),
        "execute_photosynthesis_process_dynamic": lambda: dynamic_request(14),
        "execute_photosynthesis_process_static": static_request,
        "extract_absorbed_par": par_request,
        "finalize_sif_process": finalization_request,
        "solve_physiology": physiology_request,
        "assemble_sif_source": lambda: random_assembly_request(samples=8, instances=2),
        "assemble_mesh_sif_source": mesh_request,
    }


def stem(name):
    """A callable's name without its module's suffix."""
    return re.sub(r"_(cpu|embree|vulkan|optix|gpu)$", "", name)


# ---------------------------------------------------------------------------------------------------------------
# Modules


class Module:
    """A module as the sweep opens it: its contexts, simulator and scenes."""

    def __init__(self, key):
        self.key = key
        if key == "optix":
            from optix_environment import TWIN
            sys.path.insert(0, TWIN)
        import importlib
        self.module = importlib.import_module(MODULES[key])
        self.simulator_folder = module_files() if key == "optix" else None
        self.context = self.new_context()
        self.simulator = self.new_simulator(self.context)

    def new_context(self):
        m = self.module
        if self.key == "vulkan":
            return m.VulkanContext()
        if self.key == "optix":
            import ctypes
            context = m.OptiXContext()
            # The twin runs the device programs the test library registers (after a context loaded it).
            assert ctypes.CDLL(m.__file__).tarn_optix_twin_register_programs() == 0
            return context
        return None

    def new_simulator(self, context):
        return self.module.Simulator(context, self.simulator_folder) if self.key == "optix" else None

    def new_scene(self, context=None):
        m = self.module
        context = context if context is not None else self.context
        if self.key == "vulkan":
            return m.VulkanSceneManager(context, os.path.join(os.path.dirname(m.__file__), "trace_closest.spv"))
        if self.key == "optix":
            return m.SceneManager(context)
        return m.EmbreeSceneManager()

    def roles(self):
        """Class name -> the role of its objects in a state."""
        roles = {}
        for name, value in vars(self.module).items():
            if isinstance(value, type):
                roles[name] = ("context" if name.endswith("Context") else "simulator" if name == "Simulator"
                               else "scene")
        return roles


def module_files():
    """The OptiX module files: the built ones, or stand-ins of their names where the build made none (the sanitizer
    build compiles no device code; the twin's loader reads only the names). The names are the module's own list."""
    from optix_turbid_twin import module_file_folder
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "optix", "simulator", "module_file_contents.h")) as f:
        return module_file_folder(re.findall(r'^\s*\{"(\w+)", "', f.read(), re.M))


def fill(scene, turbid):
    """A 10 m ground (material 0) under a 2 m box (material 1, bounding a turbid medium when asked) seen by a 2 x 2
    nadir camera, with the settings of set_up; not built."""
    set_up(scene, turbid)
    ground = np.float32([[-5, -5, 0], [5, -5, 0], [5, 5, 0], [-5, 5, 0]])
    up = np.float32([[0, 0, 1]] * 4)
    scene.add_instance(scene.add_mesh(ground, up, np.int32([[0, 1, 2], [0, 2, 3]]), 0), 0.0, 0.0, 0.0)
    box = np.float32([[x, y, z] for z in (1, 2) for y in (-1, 1) for x in (-1, 1)])
    scene.add_instance(scene.add_mesh(box, box - [0, 0, 1.5], BOX_FACES, 1), 0.0, 0.0, 0.0)
    scene.set_sensor(0, 2, 2, 10.0, 10.0, CAMERA)
    scene.set_populate_primitive_soa(True)  # the primitive tables the OptiX processes read
    return scene


def set_up(scene, turbid, materials=2):
    """What a reuse cycle sets up again: one band of TABLE, `materials` materials (the medium's on material 1),
    sun, sky and the field-program requirements."""
    from host_compiler import set_field_program_requirements
    scene.set_num_bands(1)
    scene.upload_spectral_params(np.float32(TABLE))
    scene.set_thermal_mode(False, [550.0])
    for m in range(materials):
        scene.add_material(14, m, [], 0, "surface.lambertian")
    if turbid:
        scene.set_optical_turbid_media(np.float32([1.0]), np.int32([0]), np.int32([1]), np.float32([0.0]),
                                       np.int32([-1, 0][:materials]))
    scene.set_emitter(0, np.float32([0.3, 0.1, 0.9]), 2)
    scene.set_sky(3)
    set_field_program_requirements(scene, turbid=turbid)


def attempt(call):
    """Steps that set a state up may be refused on some module (that refusal is part of the state)."""
    try:
        call()
    except Exception:
        pass


def make_state(mod, state):
    """The objects of a state: scene, context and simulator."""
    objects = {"context": mod.context, "simulator": mod.simulator}
    scene = mod.new_scene()
    if state in ("filled", "filled turbid"):
        fill(scene, turbid=state == "filled turbid")
    elif state == "built empty":
        attempt(scene.build)
    elif state == "context deleted":
        context = mod.new_context()
        scene = fill(mod.new_scene(context), turbid=True)
        scene.build()
        objects["simulator"] = mod.new_simulator(context)
        del context
        gc.collect()
    elif state != "fresh":
        fill(scene, turbid=True)
        scene.build()
        if state == "table shrunk":
            scene.upload_spectral_params(np.float32(TABLE[:1]))
        elif state == "bands raised":
            scene.set_num_bands(2)
        elif state == "mesh added":
            triangle = np.float32([[0, 0, 3], [1, 0, 3], [0, 1, 3]])
            scene.add_instance(scene.add_mesh(triangle, np.float32([[0, 0, 1]] * 3), np.int32([[0, 1, 2]]), 0),
                               0.0, 0.0, 0.0)
        elif state in ("cleared", "reused", "reused missing material"):
            scene.clear_for_reuse()
            if state != "cleared":
                # Mesh 1 still names material 1: the missing-material reuse sets up material 0 alone.
                set_up(scene, turbid=True, materials=1 if state == "reused missing material" else 2)
                attempt(scene.build_reuse_geometry)
    objects["scene"] = scene
    return objects


# ---------------------------------------------------------------------------------------------------------------
# Callables and their arguments


def entries(module):
    """The callables of a module: "function", "Class" (its constructor) and "Class.method"."""
    found = []
    for name, value in sorted(vars(module).items()):
        if name.startswith("__") or name.startswith(HOOK_PREFIXES) or not callable(value):
            continue
        found.append(name)
        if isinstance(value, type):
            found += [f"{name}.{a}" for a, v in sorted(vars(value).items())
                      if not a.startswith("_") and type(v).__name__ == "instancemethod"]
    return found


def resolve(module, entry):
    """(the callable, its class or None, whether it is a constructor)."""
    head, _, method = entry.partition(".")
    value = getattr(module, head)
    if not method:
        return value, None, isinstance(value, type)
    return getattr(value, method), value, False


def split_parameters(signature):
    """The parameters of a signature's text, split at its top-level commas (the markers * and / dropped)."""
    depth, part, parts = 0, "", []
    for c in signature:
        depth += (c in "([{") - (c in ")]}")
        if c == "," and depth == 0:
            parts.append(part.strip())
            part = ""
        else:
            part += c
    return [p for p in parts + [part.strip()] if p and p not in ("*", "/")]


def signature_of(target, constructor):
    """[(name, annotation, default text or None)] of the first signature of a pybind11 docstring."""
    doc = (target.__init__.__doc__ if constructor else target.__doc__) or ""
    found = re.findall(r"^(?:\d+\. )?\w+\((.*)\) -> ", doc, re.M)
    if not found:
        return None
    parameters = []
    for p in split_parameters(found[0]):
        name, _, rest = p.partition(":")
        annotation, _, default = rest.partition("=")
        parameters.append((name.strip(), annotation.strip(), default.strip() if "=" in rest else None))
    return parameters


def kind_of_annotation(annotation):
    return re.split(r"[.:]", annotation.split("|")[0].strip())[-1] if annotation else ""


DEFAULTS = {"array": np.array, "float32": np.float32, "float64": np.float64, "int32": np.int32, "uint32": np.uint32,
            "uint8": np.uint8, "nan": math.nan, "inf": math.inf}


def by_annotation(annotation, objects, roles):
    named = kind_of_annotation(annotation)
    if named in roles:
        return objects[roles[named]]
    if "SupportsInt" in annotation:
        return 1
    if "SupportsFloat" in annotation:
        return 1.0
    if annotation.startswith("bool"):
        return False
    if annotation.startswith("str"):
        return ""
    if annotation.startswith("dict"):
        return {}
    if "numpy.int32" in annotation:
        return np.int32([0])
    if "numpy.uint32" in annotation:
        return np.uint32([0])
    if "numpy.float64" in annotation:
        return np.float64([0.0])
    if annotation.startswith(("collections.abc", "list", "tuple")):
        return []
    return np.float32([0.5])


def fitted(value, annotation):
    """A plausible array given where the signature takes one number: its first value."""
    if isinstance(value, np.ndarray) and value.size and ("SupportsFloat" in annotation or "SupportsInt" in annotation):
        return value.ravel()[0].item()
    return value


SKIP = object()  # a parameter left to its default, which cannot be written back


def plausible(mod, entry, name, annotation, default, objects):
    """The value of one parameter in a sound call of `entry`, SKIP for a default the call leaves out."""
    requests = requests_by_stem()
    if name == "request" and stem(entry) in requests:
        return requests[stem(entry)]()
    if name in ("trace_shader", "shader_path"):
        return os.path.join(os.path.dirname(mod.module.__file__), "trace_closest.spv")
    if name == "ptx_path" or (entry == "Simulator" and name == "arg1"):
        return mod.simulator_folder
    if name in PLAUSIBLE and (default is None or name in ALWAYS or not default.startswith("None")):
        return fitted(PLAUSIBLE[name], annotation)
    if default is not None:
        try:
            return eval(default, {"__builtins__": {}}, dict(DEFAULTS))
        except Exception:
            return SKIP
    return by_annotation(annotation, objects, mod.roles())


def arguments(mod, entry, objects, replace=None):
    """(callable, positional arguments, keyword arguments) of a call of `entry` in `objects`; `replace`:
    (parameter, value) to put in place of one plausible value. None when the signature cannot be read."""
    target, cls, constructor = resolve(mod.module, entry)
    parameters = signature_of(target, constructor)
    if parameters is None:
        return None
    args, kwargs, positional = [], {}, True
    for index, (name, annotation, default) in enumerate(parameters):
        if index == 0 and name == "self":
            if cls is not None:  # a method: the state's object of its class
                target = getattr(objects[mod.roles()[cls.__name__]], entry.partition(".")[2])
            continue
        value = replace[1] if replace is not None and name == replace[0] else plausible(mod, entry, name, annotation,
                                                                                     default, objects)
        if value is SKIP:
            positional = False  # the later parameters go by name
        elif positional or re.fullmatch(r"arg\d+", name):
            args.append(value)
        else:
            kwargs[name] = value
    return target, args, kwargs


def parameter_values(mod, entry, objects):
    """{parameter: plausible value} of the parameters a wrong kind can replace."""
    target, cls, constructor = resolve(mod.module, entry)
    return {name: plausible(mod, entry, name, annotation, default, objects)
            for name, annotation, default in signature_of(target, constructor) or [] if name != "self"}


def wrong(kind, value):
    """The wrong argument of `kind` in place of a plausible `value`; None when the kind does not apply."""
    array = value if isinstance(value, np.ndarray) else None
    if kind == "None":
        return None
    if kind == "list":
        return array.tolist() if array is not None else [value]
    if kind == "dtype":  # the same values in another dtype
        if array is not None:
            return array.astype(np.float64 if array.dtype != np.float64 else np.float32)
        if isinstance(value, (bool, int)):
            return np.float64(value)
        return np.int64(value) if isinstance(value, float) and abs(value) < 2**62 else None
    if kind == "non-contiguous":
        if array is None or array.size == 0:
            return None
        return np.repeat(array, 2, axis=-1)[..., ::2]
    if kind == "shape":
        if array is not None:
            return np.concatenate([array.ravel(), array.ravel()[:1]]) if array.size else np.zeros((2, 2), array.dtype)
        return np.zeros((2, 2), np.float32)
    if kind in ("nan", "inf"):
        x = math.nan if kind == "nan" else math.inf
        if array is not None:
            return np.full(array.shape, x, np.float32 if array.dtype.kind != "f" else array.dtype)
        return x
    if kind == "2**63":
        if array is not None:
            return np.full(array.shape or (1,), 2**63, np.uint64)
        return 2**63
    raise ValueError(kind)


# ---------------------------------------------------------------------------------------------------------------
# Results


def non_finite(result, depth=0):
    """Whether a result holds NaN or infinity (numbers, NumPy arrays, containers)."""
    if depth > 6:
        return False
    if isinstance(result, (float, np.floating)):
        return not math.isfinite(result)
    if isinstance(result, np.ndarray):
        return result.dtype.kind in "fc" and not np.isfinite(result).all()
    if isinstance(result, dict):
        return any(non_finite(v, depth + 1) for v in result.values())
    if isinstance(result, (list, tuple)):
        return any(non_finite(v, depth + 1) for v in result)
    return False


# The exceptions the modules raise on purpose, each with its own message: the binding's conversions and the
# modules' checks (a conversion the modules refuse themselves names the argument). Anything else, a message of
# the C++ library (what an unchecked container access, a conversion inside a binding that names nothing or an
# allocation throws) or no message at all is an internal error.
REFUSALS = (ValueError, TypeError, IndexError, KeyError, RuntimeError, OverflowError, MemoryError)
LIBRARY_MESSAGE = re.compile(
    r"_M_\w+|\b(vector|basic_string|string|map|unordered_map|deque|array|bitset|optional|variant)::|\bstd::|"
    r"\bbad_(alloc|array_new_length|optional_access|variant_access|function_call|weak_ptr|cast|any_cast)\b|"
    r"^(stoi|stol|stoul|stoll|stoull|stof|stod|stold)$|Caught an unknown exception|to C\+\+ type|"
    r"PYBIND11_DETAILED_ERROR_MESSAGES|Unable to convert|cannot create std::vector|invalid unordered_map<K, T> key|"
    r"^map::at$|mutex lock failed")


def internal_error(e):
    """Why an exception is not a refusal, or None when it is one."""
    if isinstance(e, SystemError) or not isinstance(e, REFUSALS):
        return f"{type(e).__name__} is not a refusal"
    message = str(e.args[0]) if isinstance(e, KeyError) and e.args else str(e)
    if not message.strip():
        return "an exception without a message"
    if LIBRARY_MESSAGE.search(message):
        return "a message of the C++ library, not of the module"
    return None


def outcome_of(call):
    """The record of one call: "answered" (and whether its result holds non-finite values) or "refused" with the
    exception, marked "internal" where it is not a refusal."""
    try:
        result = call()
        return {"outcome": "answered", "non_finite": bool(non_finite(result))}
    except Exception as e:
        record = {"outcome": "refused", "error": type(e).__name__, "message": str(e)[:300]}
        reason = internal_error(e)
        if reason:
            record["internal"] = reason
        return record


def reads_only(entry):
    """Simulations and ray queries read the scene and change nothing of it."""
    name = stem(entry.rpartition(".")[2])
    return name.startswith(("simulate", "run_")) or name == "trace_closest"


def run_case(mod, case, shared):
    """Runs one case; returns its record (outcome_of; "twice" adds the second call's as "again"). The wrong kinds of a simulation's arguments share one built scene per child
    (`shared`): the GPU modules make a scene's pipelines at its first simulation."""
    state = case["state"]
    kind = case.get("kind")
    try:
        if kind and reads_only(case["entry"]):
            if "built" not in shared:
                shared["built"] = make_state(mod, "built")
            objects = shared["built"]
        else:
            objects = make_state(mod, "built" if state == "twice" or kind else state)
        replace, numeric = None, None
        if kind:
            parameter, kind_name = kind
            sound = parameter_values(mod, case["entry"], objects)[parameter]
            numeric = not isinstance(sound, bool) and (isinstance(sound, (int, float)) or (
                isinstance(sound, np.ndarray) and sound.dtype.kind in "iuf"))
            value = wrong(kind_name, None if sound is SKIP else sound)
            if value is None and kind_name != "None":
                return {"outcome": "not applicable"}
            replace = (parameter, value)
        call = arguments(mod, case["entry"], objects, replace)
        if call is None:
            raise LookupError("no pybind11 signature in the docstring")
    except Exception as e:  # the sweep's own setup: a fault of the sweep, reported as such
        return {"outcome": "setup failed", "error": type(e).__name__, "message": str(e)[:300]}
    target, args, kwargs = call
    record = outcome_of(lambda: target(*args, **kwargs))
    if state == "twice":
        record["again"] = outcome_of(lambda: target(*args, **kwargs))
    if numeric is not None:
        record["numeric"] = numeric  # whether the argument replaced takes numbers
    return record


def child_main():
    """Runs the cases of the JSON file argv[2] on module argv[1], writing one JSON line per case event to the
    file descriptor argv[3]: {"start": id} before, {"id": id, ...record} after, and CASE_MARKER + id to stderr
    before each case. Validation-layer messages written to the file argv[4] during a case are reported with
    it. A crash writes the Python stacks to stderr, and so does SIGUSR1 (the parent's signal of a hang)."""
    faulthandler.enable(all_threads=True)
    faulthandler.register(signal.SIGUSR1, all_threads=True)
    key, cases_file, fd = sys.argv[1], sys.argv[2], int(sys.argv[3])
    log = sys.argv[4] if len(sys.argv) > 4 else ""
    out = os.fdopen(fd, "w", buffering=1)
    mod = Module(key)
    limit = os.environ.get("SWEEP_MEMORY_LIMIT")
    if limit:
        exec(limit)
    with open(cases_file) as f:
        cases = json.load(f)
    shared = {}
    seen = ""  # messages of opening the module are reported with the first case
    for case in cases:
        out.write(json.dumps({"start": case["id"]}) + "\n")
        # The sanitizer build's runtime reports undefined behaviour on stderr and goes on: a marker before each
        # case pins a report on it.
        sys.stderr.write(f"{CASE_MARKER}{case['id']}\n")
        sys.stderr.flush()
        start = time.monotonic()
        record = run_case(mod, case, shared)
        record["id"] = case["id"]
        record["seconds"] = round(time.monotonic() - start, 3)
        if log and os.path.exists(log):
            # The layer starts its log again with every new Vulkan instance (a new context).
            with open(log, errors="replace") as f:
                now = f.read()
            said = now[len(seen):] if now.startswith(seen) else now
            if said.strip():
                record["validation"] = said[:2000]
            seen = now
        out.write(json.dumps(record) + "\n")
    out.write(json.dumps({"done": True}) + "\n")
