"""Where the OptiX tests run: whether a CUDA driver is installed, the toolkit's stub of it, and the module's
test twin (the module on an emulated device) with the project's OptiX test library."""

import ctypes
import functools
import glob
import os
import shutil
import subprocess
import sys
import textwrap

import pytest
from child_process import run_child


def driver_present():
    try:
        ctypes.CDLL("libcuda.so.1")
    except OSError:
        return False
    return True


def toolkit_stub_driver():
    """The CUDA toolkit's stub of the driver library, or None."""
    roots = [os.environ.get("CUDA_PATH", ""), "/usr/local/cuda"]
    nvcc = shutil.which("nvcc")
    if nvcc:
        roots.insert(0, os.path.dirname(os.path.dirname(os.path.realpath(nvcc))))
    for root in roots:
        found = glob.glob(os.path.join(root, "lib64", "stubs", "libcuda.so")) if root else []
        if found:
            return found[0]
    return None


needs_no_driver = pytest.mark.skipif(driver_present(), reason="a CUDA driver is installed: these check the refusals "
                                                               "of a machine without one")


def device_count():
    """The CUDA devices the driver reports (0 without a driver or when it fails to start)."""
    try:
        cuda = ctypes.CDLL("libcuda.so.1")
    except OSError:
        return 0
    count = ctypes.c_int(0)
    if cuda.cuInit(0) != 0 or cuda.cuDeviceGetCount(ctypes.byref(count)) != 0:
        return 0
    return count.value


def needs_device(checks):
    """Skips a test of the module on a GPU where the driver reports no CUDA device, naming what it checks."""
    return pytest.mark.skipif(device_count() == 0,
                              reason=f"needs a CUDA device (the driver reports none here) to check {checks}")


def build_folder(name):
    """A folder of the build beside the modules on the import path (the test twin of the OptiX module, the
    OptiX test libraries), or None."""
    for entry in sys.path:
        candidate = os.path.normpath(os.path.join(entry, "..", name))
        if entry and os.path.isdir(candidate):
            return candidate
    return None


TWIN = build_folder(os.path.join("optix_twin", "python"))
TEST_LIBRARY = build_folder(os.path.join("optix_test_library", "with_entry"))
TEST_LIBRARY_WITHOUT_ENTRY = build_folder(os.path.join("optix_test_library", "without_entry"))
# A stand-in for the CUDA driver library (kernel files through the driver API).
CUDA_DRIVER_STAND_IN = build_folder(os.path.join("cuda_driver_stand_in", "lib"))

# The OptiX interfaces the build may declare (the test library is compiled on the build's declarations): the
# OptiX SDK release, and the oldest driver branch the module then needs (the newer of the interface's and the
# CUDA 13 runtime's R580).
INTERFACES = {118: ("9.1", "R590"), 105: ("9.0", "R580")}


@functools.lru_cache(maxsize=None)
def build_declarations():
    """The OptiX declarations the build compiles with, as its test library states them: (interface version, whether
    they are an OptiX SDK's), or None without the library. Asked in a child: loaded here, the library would stand
    for the driver's OptiX library in this process."""
    if TEST_LIBRARY is None:
        return None
    done = subprocess.run([sys.executable, "-c", "import ctypes, sys; lib = ctypes.CDLL(sys.argv[1]); "
                           "print(lib.tarn_test_optix_interface_version(), lib.tarn_test_optix_on_sdk_declarations())",
                           os.path.join(TEST_LIBRARY, "libnvoptix.so.1")], capture_output=True, text=True, check=True)
    version, on_sdk = done.stdout.split()
    return int(version), on_sdk == "1"


def build_interface():
    """The interface version the build asks for (118 without an SDK), its OptiX SDK release and the driver branch
    the module then needs."""
    declarations = build_declarations()
    version = declarations[0] if declarations is not None else 118
    return (version,) + INTERFACES[version]


needs_twin = pytest.mark.skipif(TWIN is None or TEST_LIBRARY is None,
                                reason="the OptiX module's test twin and test library are not built")

# Opens the twin's device emulation and the test library in a child, whose import path starts at the twin.
TWIN_PRELUDE = """
import ctypes, json, sys
sys.path.insert(0, {twin!r})
import _trace_optix as to
emulation = ctypes.CDLL(to.__file__)
emulation.tarn_cuda_emulation_reset.argtypes = [ctypes.c_int, ctypes.c_ulonglong]
emulation.tarn_cuda_emulation_live_streams.restype = ctypes.c_ulonglong
try:
    optix = ctypes.CDLL("libnvoptix.so.1")
    optix.tarn_test_optix_calls.restype = ctypes.c_char_p
except OSError:
    optix = None

def outcome(call):
    try:
        return ["ok", call()]
    except Exception as e:
        return [type(e).__name__, str(e)]

def left_live():
    contexts = optix.tarn_test_optix_live_contexts() if optix is not None else 0
    return [emulation.tarn_cuda_emulation_live_streams(), contexts]
"""


# The module's ray-generation entries (optix/simulator/module_file_contents.h).
RAYGEN_ENTRIES = ("__raygen__active_mw", "__raygen__backward", "__raygen__backward_turbid", "__raygen__eb_rrt",
                  "__raygen__eb_rrt_multiband", "__raygen__flux", "__raygen__forward", "__raygen__forward_turbid",
                  "__raygen__four_component", "__raygen__lidar", "__raygen__passive_mw", "__raygen__turbid_leaf_rrt")

# Child code to follow TWIN_PRELUDE and the first OptiXContext(): every launch runs nothing (the test library's empty
# program for each entry), so the outputs stay as the drivers zeroed them.
EMPTY_PROGRAMS = f"""
optix.tarn_test_optix_register_program.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p]
for entry in {RAYGEN_ENTRIES!r}:
    optix.tarn_test_optix_register_program(entry.encode(), ctypes.cast(optix.tarn_test_optix_empty_program,
                                                                       ctypes.c_void_p), None)
"""


def registered_programs_prelude(modules):
    """Child code to follow TWIN_PRELUDE: the twin's device programs registered, `context`, `simulator` over a
    folder of the module files named in `modules`, and `new_scene()`, a scene that makes its primitive tables."""
    return f"""
import os, tempfile
assert emulation.tarn_optix_twin_register_programs() == 0
context = to.OptiXContext()
folder = tempfile.mkdtemp()
for name in {tuple(modules)!r}:
    with open(os.path.join(folder, name + ".ptx"), "w") as f:
        f.write(name)
simulator = to.Simulator(context, folder)

def new_scene():
    scene = to.SceneManager(context)
    scene.set_populate_primitive_soa(True)
    return scene
"""


def twin_child(code, library=None, env=None):
    """(code, environment) of a child on the twin: `code` after TWIN_PRELUDE, with `library` (a folder) first on
    the library path and `env` added to its environment."""
    env = dict(env or {}, **({"LD_LIBRARY_PATH": library} if library is not None else {}))
    return TWIN_PRELUDE.replace("{twin!r}", repr(TWIN)) + textwrap.dedent(code), env


def run_twin(code, library=None, env=None, timeout=120):
    """Runs `code` after TWIN_PRELUDE in a child on the twin, with `library` (a folder) first on the library
    path and `env` added to its environment; returns the child's result."""
    code, env = twin_child(code, library, env)
    return run_child(code, timeout, env=env)
