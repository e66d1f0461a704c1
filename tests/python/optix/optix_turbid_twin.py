"""The OptiX module's test twin in the CPU module's shape, for running the CPU turbid unit tests on it in a child:
scenes made on one context, the sampling functions given that context and a sampling kernel file, the processes
given a simulator, every other `*_embree` name answered by its `*_optix` function."""

import inspect
import itertools
import os
import sys
import tempfile
import traceback

# The kernel file the twin's stand-in driver loads where nvcc built none: it only looks for the entry's name.
KERNEL = ".version 8.0\n.visible .entry turbidSamplingCandidates(\n"
SAMPLING = {"_build_turbid_domain", "_build_turbid_domains", "_extend_turbid_samples"}
# The turbid processes run on a simulator.
PROCESSES = {"_execute_turbid_radiation_field", "_execute_turbid_static_physiology", "_execute_turbid_energy_balance",
             "_execute_joint_thermo_physiology"}


def built_module_files():
    """The folder of the OptiX module and kernel files nvcc built beside the module (on the import path), or None
    where it built none (the sanitizer build compiles no device code)."""
    for entry in sys.path:
        if entry and os.path.isfile(os.path.join(entry, "optical_hit.ptx")):
            return entry
    return None


def module_file_folder(names):
    """The built module files, or a folder of stand-ins holding their names where there are none."""
    built = built_module_files()
    if built is not None:
        return built
    folder = tempfile.mkdtemp()
    for name in names:
        with open(os.path.join(folder, name + ".ptx"), "w") as f:
            f.write(name)
    return folder


def sampling_kernel_file():
    built = built_module_files()
    if built is not None:
        return os.path.join(built, "turbid_sampling.ptx")
    path = os.path.join(tempfile.mkdtemp(), "turbid_sampling.ptx")
    with open(path, "w") as f:
        f.write(KERNEL)
    return path


class CpuShaped:
    def __init__(self, module, context, artifact, simulator=None):
        self.module, self.context, self.artifact, self.simulator = module, context, artifact, simulator

    def EmbreeSceneManager(self):
        scene = self.module.SceneManager(self.context)
        if self.simulator is not None:
            scene.set_populate_primitive_soa(True)  # the process scene build: the lookup tables the processes read
        return scene

    def __getattr__(self, name):
        if not name.endswith("_embree"):
            return getattr(self.module, name)
        stem = name[:-len("_embree")]
        target = getattr(self.module, stem + "_optix")
        if stem in SAMPLING:
            return lambda scene, *a, **k: target(self.context, scene, self.artifact, *a, **k)
        if stem in PROCESSES:
            return lambda scene, *a, **k: target(self.simulator, scene, *a, **k)
        return target


def parameter_rows(function):
    """Every combination of the function's parametrize rows, as dicts of argument values."""
    tables = []
    for mark in getattr(function, "pytestmark", []):
        if mark.name != "parametrize":
            continue
        names = [n.strip() for n in mark.args[0].split(",")] if isinstance(mark.args[0], str) else list(mark.args[0])
        rows = []
        for row in mark.args[1]:
            marked = type(row).__name__ == "ParameterSet"  # a pytest.param
            values = row.values if marked else (row,) if len(names) == 1 else row
            rows.append(dict(zip(names, values)))
        tables.append(rows)
    for combination in itertools.product(*tables):
        merged = {}
        for part in combination:
            merged.update(part)
        yield merged


def run_test(module, name, te, messages):
    """Runs test `name` of `module` (an imported CPU test file) for every row with `te` as the module, a row's
    "message" replaced as `messages` maps it; returns one outcome per row: "ok" or the failure's last lines."""
    function = getattr(module, name)

    def resolve(parameter):
        if parameter == "te":
            return te
        if parameter == "tmp_path":
            import pathlib
            return pathlib.Path(tempfile.mkdtemp())
        fixture = getattr(module, parameter)._get_wrapped_function()
        return fixture(**{p: resolve(p) for p in inspect.signature(fixture).parameters})

    outcomes = []
    for row in parameter_rows(function):
        if row.get("message") in messages:
            row["message"] = messages[row["message"]]
        try:
            arguments = {p: row[p] if p in row else resolve(p) for p in inspect.signature(function).parameters}
            function(**arguments)
            outcomes.append("ok")
        except BaseException as e:  # pytest's failures are BaseExceptions
            outcomes.append(f"{type(e).__name__}: {e} in row {row!r:.300}\n" +
                            "".join(traceback.format_tb(e.__traceback__)[-2:]))
    return outcomes
