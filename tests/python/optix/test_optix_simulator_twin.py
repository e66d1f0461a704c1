"""The Simulator class on the module's test twin over the project's OptiX test library: construction that reads
nothing, a retryable init, a context kept alive, and simulate's interplay with Python (progress, Ctrl-C, the
scene's use guard). Launches run the test library's empty program here: the images are the zeroed film."""

import json

import pytest
import os
import struct

from optix_environment import CUDA_DRIVER_STAND_IN, EMPTY_PROGRAMS, TEST_LIBRARY, needs_twin, run_twin

pytestmark = needs_twin

MODULES = ["optical_hit", "optical_miss", "backward_optical", "backward_optical_diffuse", "backward_optical_turbid",
           "backward_optical_turbid_diffuse", "forward_optical_constant", "forward_flux_constant", "time_resolved_active_constant"]

SETUP = """
import os, signal, tempfile, threading
emulation.tarn_cuda_emulation_live_allocations.restype = ctypes.c_ulonglong
import numpy as np
from host_compiler import set_field_program_requirements
context = to.OptiXContext()
{empty_programs}
folder = tempfile.mkdtemp()

def write_modules():
    for name in {modules!r}:
        with open(os.path.join(folder, name + ".ptx"), "w") as f:
            f.write(name)

def plane(size=4):
    s = to.SceneManager(context)
    s.set_num_bands(1)
    s.upload_spectral_params([0.5, 1000.0, 0.0])
    s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_instance(s.add_mesh(np.float32([[-5, -5, 0], [5, -5, 0], [5, 5, 0], [-5, 5, 0]]), np.zeros((0, 3)),
                              [[0, 1, 2], [0, 2, 3]], 0))
    s.set_emitter(0, [0, 0, 1], 1)
    s.set_sensor(0, size, size, 10.0, 10.0, np.float32([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1]))
    set_field_program_requirements(s)
    s.build()
    return s

def plane_with_tables():
    s = plane()
    s.set_populate_primitive_soa(True)
    s.build()
    return s

def launches():
    return optix.tarn_test_optix_calls().decode().count("optixLaunch")
""".replace("{modules!r}", repr(MODULES)).replace("{empty_programs}", EMPTY_PROGRAMS)


def twin_lines(code):
    done = run_twin(SETUP + code + '\nprint("ok")\n', TEST_LIBRARY)
    assert done.returncode == 0 and done.stdout.strip().endswith("ok"), done.stderr[-3000:]
    # The photon drivers print a line per call: only the JSON lines are results.
    return [json.loads(line) for line in done.stdout.strip().splitlines()[:-1] if line.startswith(("{", "["))]


def test_construction_reads_nothing_and_init_retries_until_the_files_exist():
    [rows] = twin_lines("""
rows = {}
sim = to.Simulator(context, "no/such/dir")
rows["missing dir"] = outcome(lambda: type(sim).__name__)
empty = to.Simulator(context, folder)
rows["init 1"] = outcome(empty.init)
rows["init 2"] = outcome(empty.init)
write_modules()
rows["init 3"] = outcome(empty.init)
rows["init 4"] = outcome(empty.init)
rows["no path"] = outcome(lambda: to.Simulator(context))
rows["keywords"] = outcome(lambda: to.Simulator(context=context, ptx_path=folder))
rows["no context"] = outcome(lambda: to.Simulator(None, folder))
rows["folder"] = folder
print(json.dumps(rows))
""")
    missing = f"Cannot open PTX file: {rows['folder']}/optical_hit.ptx"
    assert rows["missing dir"] == ["ok", "Simulator"]
    assert rows["init 1"] == rows["init 2"] == ["RuntimeError", missing]
    assert rows["init 3"] == rows["init 4"] == ["ok", None]
    for name in ("no path", "keywords", "no context"):
        assert rows[name][0] == "TypeError", name


def test_a_simulator_keeps_its_context_alive():
    done = run_twin(SETUP + """
write_modules()
sim = to.Simulator(context, folder)
del context
import gc; gc.collect()
sim.init()
del sim
gc.collect()
print("ok")
""", TEST_LIBRARY)
    assert done.returncode == 0 and done.stdout.strip().endswith("ok"), done.stderr[-3000:]


def test_simulate_reports_progress_per_pass_and_returns_the_film():
    """Passes of 16, 16 and 8 samples, each in two row batches under the twin's lowered path budget."""
    [rows] = twin_lines("""
write_modules()
sim = to.Simulator(context, folder)
s = plane()
sim._set_launch_limits_for_test(8, 0, 0)  # two rows of the 4 x 4 sensor per launch
reports = []
r = sim.simulate(s, 40, 8, lambda done, total, ms: reports.append([done, total]))
print(json.dumps({"reports": reports, "keys": list(r), "shape": list(r["payload"].shape),
                  "sum": float(r["payload"].sum()), "launches": launches(),
                  "executor": r["_execution"]["executor"],
                  "products": list(sim.simulate(s, 0, 8, None, ("standard_error", "event_aov")))}))
""")
    assert rows["reports"] == [[16, 40], [32, 40], [40, 40]]
    assert rows["keys"] == ["payload", "_execution"] and rows["shape"] == [4, 4, 1] and rows["sum"] == 0.0
    assert rows["launches"] == 6
    assert rows["executor"] == "optix.cuda.optical_backward"
    assert rows["products"] == ["payload", "standard_error", "event_aov", "_execution"]


def test_interruptions_leave_no_call_buffer_and_the_scene_guarded():
    [rows] = twin_lines("""
write_modules()
sim = to.Simulator(context, folder)
s = plane()
sim.simulate(s, 1, 8, None, ("standard_error",))
kept = emulation.tarn_cuda_emulation_live_allocations()
rows = {}

def raising(done, total, ms):
    raise ZeroDivisionError("from progress")
rows["raising progress"] = outcome(lambda: sim.simulate(s, 40, 8, raising, ("standard_error", "event_aov")))
rows["raising left"] = emulation.tarn_cuda_emulation_live_allocations() - kept

reports = []
def interrupt(done, total, ms):
    reports.append(done)
    if len(reports) == 1:
        threading.Thread(target=lambda: os.kill(os.getpid(), signal.SIGINT)).start()
try:
    sim.simulate(s, 16 * 2000, 8, interrupt, ("standard_error",))
    rows["ctrl-c"] = "finished"
except KeyboardInterrupt:
    rows["ctrl-c"] = "KeyboardInterrupt"
rows["ctrl-c passes"] = len(reports) < 2000
rows["ctrl-c left"] = emulation.tarn_cuda_emulation_live_allocations() - kept

def change(done, total, ms):
    s.set_num_bands(1)
rows["setter during a call"] = outcome(lambda: sim.simulate(s, 16, 8, change))
rows["after"] = outcome(lambda: float(sim.simulate(s, 1, 8)["payload"].sum()))
print(json.dumps(rows))
""")
    assert rows["raising progress"] == ["ZeroDivisionError", "from progress"]
    assert rows["raising left"] == 0
    assert rows["ctrl-c"] == "KeyboardInterrupt" and rows["ctrl-c passes"]
    assert rows["ctrl-c left"] == 0
    assert rows["setter during a call"] == [
        "RuntimeError", "scene is in use by a running simulation; change it after the simulation returns"]
    assert rows["after"] == ["ok", 0.0]


def test_photon_methods_check_their_arguments_before_any_buffer_and_pack_the_scene_bands():
    [rows] = twin_lines("""
write_modules()
sim = to.Simulator(context, folder)
s = plane()
sim.init()
layers = np.float32([0, 9, 1, 9, 2])[::2]  # strided: 0, 1, 2
rows = {}
cases = {
    "num_bands": lambda: sim.simulate_forward(s, 2, 3, layers, 10, num_bands=2),
    "infinite layer": lambda: sim.simulate_forward(s, 2, 3, np.float32([1, np.inf]), 10),
    "short BRF": lambda: sim.simulate_forward(s, 2, 3, layers, 10, brf_directions=np.float32([0, 0, 1]),
                                              num_brf_dirs=2),
    "nx 0": lambda: sim.simulate_forward(s, 0, 3, layers, 10),
    "flux num_bands": lambda: sim.simulate_flux(s, 2, 3, 10, 3),
    "flux nx 0": lambda: sim.simulate_flux(s, 0, 3, 10, 1),
}
for name, call in cases.items():
    before = emulation.tarn_cuda_emulation_live_allocations()
    rows[name] = outcome(call) + [emulation.tarn_cuda_emulation_live_allocations() - before]
f = sim.simulate_forward(s, 2, 3, layers, 100, brf_directions=np.float32([0, 9, 0, 9, 1, 9, 0, 9, 1, 9, 0, 9])[::2],
                         num_brf_dirs=2, track_incident=True, decompose=True)
rows["forward"] = [[k, list(v.shape)] for k, v in f.items() if k != "_execution"]
flux = sim.simulate_flux(s, 2, 3, 100, 1, decompose=True)
rows["flux"] = {k: list(v.shape) for k, v in flux.items() if k != "_execution"}
print(json.dumps(rows))
""")
    assert rows["num_bands"] == ["ValueError", "num_bands must equal the scene band count (num_bands 2, scene bands 1)",
                                 0]
    assert rows["infinite layer"] == ["ValueError", "layer_heights must be finite", 0]
    assert rows["short BRF"][0] == "ValueError" and rows["short BRF"][2] == 0
    assert rows["nx 0"] == ["ValueError", "forward grid size and band count must be at least 1", 0]
    assert rows["flux num_bands"] == ["ValueError", "num_bands must equal the scene band count (num_bands 3, scene "
                                                    "bands 1)", 0]
    assert rows["flux nx 0"] == ["ValueError", "irradiance-map grid dimensions and band count must be positive", 0]
    # The grid's sun and sky parts right after the grid.
    assert rows["forward"] == [["grid", [2, 3, 2, 1]], ["grid_direct", [2, 3, 2, 1]], ["grid_diffuse", [2, 3, 2, 1]],
                               ["brf", [2, 1]], ["albedo", [1]], ["escaped", [1]], ["incident", [1]]]
    assert rows["flux"] == {"downwelling": [3, 2, 1], "upwelling": [3, 2, 1], "downwelling_direct": [3, 2, 1],
                            "downwelling_diffuse": [3, 2, 1]}


def test_four_component_without_a_terrain_labels_every_hit_a_leaf():
    # A lit ground under a zenith sun: leaf by default, soil once named the terrain.
    [rows] = twin_lines("""
assert emulation.tarn_optix_twin_register_programs() == 0
write_modules()
with open(os.path.join(folder, "four_component.ptx"), "w") as f:
    f.write("four_component")
sim = to.Simulator(context, folder)
s = plane()
print(json.dumps({name: np.unique(sim.simulate_four_component(s, 4, *terrain)["labels"]).tolist()
                  for name, terrain in {"default": (), "terrain 0": (0,)}.items()}))
""")
    assert rows == {"default": [2], "terrain 0": [1]}


def test_lidar_defaults_refusals_and_a_zeroed_direct_mode_waveform():
    [rows] = twin_lines("""
write_modules()
sim = to.Simulator(context, folder)
s = plane()
origins = np.float32([0, 0, 20, 1, 0, 20])
down = np.float32([0, 0, -3, 0, 0, -1])
times = np.float64([0, 1e-3])
rows = {"peak default": "peak_threshold: typing.SupportsFloat | typing.SupportsIndex = 9.99999993922529e-09" in
                        sim.simulate_lidar.__doc__}
rows["no pulses"] = outcome(lambda: sim.simulate_lidar(s, origins, down, np.float64([]), 0))
rows["times"] = outcome(lambda: sim.simulate_lidar(s, origins, down, np.float64([0]), 2))
rows["nan time"] = outcome(lambda: sim.simulate_lidar(s, origins, down, np.float64([0, np.nan]), 2))
rows["short origins"] = outcome(lambda: sim.simulate_lidar(s, origins[:5], down, times, 2))
rows["strided origins"] = outcome(lambda: sim.simulate_lidar(s, np.float32([0, 9, 0, 9, 20, 9, 1, 9, 0, 9, 20, 9])[::2],
                                                             down, times, 2, direct_mode=True)["num_returns"])
r = sim.simulate_lidar(s, origins, down, times, 2, direct_mode=True)
rows["direct"] = [list(r["waveform"].shape), float(np.abs(r["waveform"]).sum()), list(r["points"].shape),
                  r["num_bins"], r["_transient_timeline"]["identity_xor"], r["_execution"]["executor"]]
print(json.dumps(rows))
""")
    assert rows["peak default"]
    assert rows["no pulses"] == ["RuntimeError", "No pulses to simulate."]
    assert rows["times"] == ["ValueError", "pulse_times must have num_pulses values"]
    assert rows["nan time"] == ["ValueError", "transient pulse emission times must be finite"]
    assert rows["short origins"] == ["ValueError", "pulse_origins must hold three values per pulse"]
    assert rows["strided origins"] == ["ok", 0]
    assert rows["direct"] == [[2, 667, 1], 0.0, [0, 8], 667, 0, "optix.cuda.lidar_point_cloud"]


def test_microwave_arguments_are_refused_before_the_run():
    [rows] = twin_lines("""
write_modules()
for name in ("passive_microwave", "active_microwave", "microwave_hit", "microwave_miss"):
    with open(os.path.join(folder, name + ".ptx"), "w") as f:
        f.write(name)
sim = to.Simulator(context, folder)
s = plane()
soil = np.float32([[0.2, 0.1, 0.3, 0.1, 1, 2, 0.1, 290, 285, 1]])  # at 290 K and 285 K, which emit
lut = (np.zeros((1, 2, 3, 4, 4), np.float32), np.zeros((1, 2), np.float32), np.zeros((1, 2, 3), np.float32))
rows = {}
cases = {
    "soil columns": lambda: sim.simulate_microwave(s, mw_soil_params=soil[:, :9]),
    "veg columns": lambda: sim.simulate_microwave(s, mw_veg_params=np.ones((1, 5), np.float32)),
    "short table": lambda: sim.simulate_microwave(s, mw_veg_params=np.ones((1, 6), np.float32),
                                                  mw_veg_mueller_luts=[(lut[0], lut[1], lut[2][:, :, :2])]),
    "empty map": lambda: sim.simulate_microwave(s, mw_soil_params=soil, material_map=np.int32([])[:0]),
    "map index": lambda: sim.simulate_microwave(s, mw_soil_params=soil, material_map=np.int32([1])),
    "passive channels": lambda: sim.simulate_microwave(s, n_channels=3),
    "active channels": lambda: sim.simulate_active_microwave(s, n_channels=2),
}
# What the two methods check alike or each its own way, as (passive, active).
flat = (lut[0].reshape(1, 2, 3, 16),) + lut[1:]
veg = dict(mw_veg_params=np.ones((1, 6), np.float32))
trunk = dict(mw_trunk_params=np.float32([[0.1, 2, 0.5, 290, 0, 0, 1]]))
for name, kwargs in {
    "4-D veg table": dict(veg, mw_veg_mueller_luts=[flat]),
    "4-D trunk table": dict(trunk, mw_trunk_mueller_luts=[flat + (None,)]),
    "2-D veg table": dict(veg, mw_veg_mueller_luts=[(lut[0].reshape(6, 16),) + lut[1:]]),
    "specular (5, 2, 8)": dict(trunk, mw_trunk_mueller_luts=[lut + (np.zeros((5, 2, 8), np.float32),)]),
    "specular (5, 4, 4)": dict(trunk, mw_trunk_mueller_luts=[lut + (np.zeros((5, 4, 4), np.float32),)]),
    "trunk columns": dict(mw_trunk_params=np.ones((2, 6), np.float32)),
    "2-D map": dict(mw_soil_params=soil, material_map=np.int32([[0, 0]])),
    "nan frequency": dict(frequency=float("nan")),
}.items():
    rows[name] = []
    for method in (sim.simulate_microwave, sim.simulate_active_microwave):
        before = emulation.tarn_cuda_emulation_live_allocations()
        row = outcome(lambda: list(method(s, **kwargs)))
        # A run keeps its buffers in the simulator; a refusal leaves none.
        rows[name].append(row if row[0] == "ok" else row + [emulation.tarn_cuda_emulation_live_allocations() - before])
for name, call in cases.items():
    before = emulation.tarn_cuda_emulation_live_allocations()
    rows[name] = outcome(lambda: list(call())) + [emulation.tarn_cuda_emulation_live_allocations() - before]
r = sim.simulate_microwave(s, mw_soil_params=soil, material_map=np.int32([0, 7, 0])[::2][:1],
                           mw_veg_params=np.ones((1, 6), np.float32), mw_veg_mueller_luts=[lut])
rows["passive"] = [list(r), list(r["payload"].shape), r["_execution"]["executor"]]
a = sim.simulate_active_microwave(s, n_channels=1)
rows["active"] = [list(a["payload"].shape), a["_execution"]["executor"]]
print(json.dumps(rows))
""")
    lookup = "microwave lookup table is smaller than its dimensions"
    assert rows["soil columns"] == ["ValueError", "mw_soil_params must have at least 10 columns", 0]
    assert rows["veg columns"] == ["ValueError", "mw_veg_params must have at least 6 columns", 0]
    assert rows["short table"] == ["ValueError", lookup, 0]
    assert rows["empty map"][:2] == ["ok", ["payload", "_execution"]]  # an empty map launches no map
    assert rows["map index"] == ["ValueError", "material_map entries must be -1 or a microwave material index", 0]
    assert rows["passive channels"] == ["ValueError", "n_channels must be 1, 2 or 4", 0]
    assert rows["active channels"] == ["ValueError", "n_channels must be 1 or 4", 0]
    fine = ["ok", ["payload", "_execution"]]
    assert rows["4-D veg table"] == [["RuntimeError", "mueller_lut must be 5-D (cti,cts,dphi,4,4)", 0], fine]
    assert rows["4-D trunk table"] == [["RuntimeError", "trunk mueller_lut must be 5-D (cti,cts,dphi,4,4)", 0], fine]
    assert rows["2-D veg table"] == [["RuntimeError", "mueller_lut must be 5-D (cti,cts,dphi,4,4)", 0],
                                     ["IndexError", "invalid axis: 2 (ndim = 2)", 0]]
    assert rows["specular (5, 2, 8)"] == [["RuntimeError", "trunk specular_mueller must be 3-D (n_cos, 4, 4)", 0]] * 2
    assert rows["specular (5, 4, 4)"] == [fine] * 2
    assert rows["trunk columns"] == [
        ["RuntimeError", "mw_trunk_params must have 7 columns (radius, length, moisture, temperature, ax_x, ax_y, "
                         "ax_z)", 0],
        ["RuntimeError", "mw_trunk_params must have 7 columns (active path)", 0]]
    assert rows["2-D map"] == [["ValueError", "array has incorrect number of dimensions: 2; expected 1", 0]] * 2
    assert rows["nan frequency"] == [["ValueError", "microwave frequency must be finite and positive", 0]] * 2
    assert rows["passive"] == [["payload", "_execution"], [4, 4, 2], "optix.cuda.passive_microwave"]
    assert rows["active"] == [[4, 4, 1], "optix.cuda.active_microwave"]


def test_water_lidar_refuses_a_missing_kernel_before_the_driver_and_reads_the_request_first():
    [rows] = twin_lines("""
rows = {"missing": outcome(lambda: to._debug_homogeneous_water_lidar_optix(context, folder + "/none.ptx", {})),
        "bad key": outcome(lambda: to._debug_homogeneous_water_lidar_optix(context, folder + "/none.ptx",
                                                                            {"exterior_region_id": 1.5})),
        "keywords": outcome(lambda: to._debug_homogeneous_water_lidar_optix(context=context, kernel_path="x",
                                                                             request={})),
        "folder": folder}
print(json.dumps(rows))
""")
    assert rows["missing"] == ["RuntimeError", f"OptiX bathymetric LiDAR artifact is missing: {rows['folder']}/none.ptx. "
                                               "No fallback was performed."]
    assert rows["bad key"][0] == "RuntimeError" and "artifact is missing" not in rows["bad key"][1]
    assert rows["keywords"][0] == "TypeError"


def test_device_transport_flags_raise_the_feature_error():
    # A probe program registered through the test library writes flags 5 into the launch's status word.
    [rows] = twin_lines("""
write_modules()
class Launch(ctypes.Structure):
    _fields_ = [("index", ctypes.c_uint * 3), ("dimensions", ctypes.c_uint * 3), ("params", ctypes.c_ulonglong),
                ("params_size", ctypes.c_size_t), ("table", ctypes.c_void_p)]
PROGRAM = ctypes.CFUNCTYPE(None, ctypes.POINTER(Launch), ctypes.c_void_p)
def flag(launch, user):
    status = ctypes.c_uint64.from_address(launch.contents.params).value  # the block's first field
    ctypes.c_uint32.from_address(status).value |= 5
probe = PROGRAM(flag)
optix.tarn_test_optix_register_program.argtypes = [ctypes.c_char_p, PROGRAM, ctypes.c_void_p]
optix.tarn_test_optix_register_program(b"__raygen__backward_turbid", probe, None)
sim = to.Simulator(context, folder)
s = to.SceneManager(context)
s.set_num_bands(1)
s.upload_spectral_params([0.5, 1000.0, 0.0, 0.0])  # the homogeneous medium reads the first four
s.add_material(14, 0, [], 0, "surface.lambertian")
s.add_material(14, 0, [], 0, "surface.lambertian")
s.add_instance(s.add_mesh(np.float32([[-5, -5, 0], [5, -5, 0], [5, 5, 0]]), np.zeros((0, 3)), [[0, 1, 2]], 0))
s.set_optical_turbid_media(np.float32([1.0]), np.int32([0]), np.int32([1]), np.float32([0.0]), np.int32([-1, 0]))
s.set_homogeneous_medium(0, 0, 280.0, 1.0, 0.5)
s.set_sensor(0, 2, 2, 10.0, 10.0, np.float32([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1]))
set_field_program_requirements(s, turbid=True)
s.build()
try:
    sim.simulate(s, 1, 4)  # the first call leaves the simulator's own buffers
except Exception:
    pass
kept = emulation.tarn_cuda_emulation_live_allocations()
try:
    sim.simulate(s, 1, 4, None, ("standard_error",))
    rows = {"raised": None}
except Exception as e:
    rows = {"raised": type(e).__name__, "args": [e.backend, e.feature, e.message], "flags": e.native_error_flags,
            "executor": e.execution["executor"]}
rows["left"] = emulation.tarn_cuda_emulation_live_allocations() - kept
optix.tarn_test_optix_register_program(b"__raygen__backward_turbid", PROGRAM(), None)
print(json.dumps(rows))
""")
    assert rows["raised"] == "BackendFeatureUnavailableError"
    assert rows["args"][:2] == ["optix", "homogeneous_medium"] and rows["args"][2].startswith("native transport aborted")
    assert rows["flags"] == 5 and rows["executor"] == "optix.cuda.optical_backward"
    assert rows["left"] == 0


# An empty request as the kernel receives it: every default of the record.
DEFAULT_WATER_LIDAR_INPUT = struct.pack("<ffiiffffii8xffiIffffffffffi", 1.0, 1.333, -1, 0, 0.0, 0.0, 1.0, 0.0, -1, -1,
                                        1.34, 0.0, -1, 1, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.1, 100000)


@pytest.mark.skipif(CUDA_DRIVER_STAND_IN is None, reason="the CUDA driver stand-in is not built")
def test_water_lidar_runs_the_kernel_file_through_the_driver():
    done = run_twin(SETUP + """
stand_in = ctypes.CDLL("libcuda.so.1")
kernel = os.path.join(folder, "water.ptx")
with open(kernel, "w") as f:
    f.write("// kernel")
record = (ctypes.c_ubyte * 108)()
r = to._debug_homogeneous_water_lidar_optix(context, kernel, {})
stand_in.tarn_cuda_stand_in_last_input(record)
rows = {"keys": list(r), "status": r["status"], "executor": r["executor"], "backend": r["backend"],
        "input": bytes(record).hex(), "loaded": stand_in.tarn_cuda_stand_in_loaded_modules()}
to._debug_homogeneous_water_lidar_optix(context, kernel, {"deep_water_leaving": True, "macro_wave_mesh": True,
                                                          "cox_munk_micro_roughness": True,
                                                          "mesh_contains_micro_roughness": True})
stand_in.tarn_cuda_stand_in_last_input(record)
rows["flags"] = int.from_bytes(bytes(record)[60:64], "little")
print(json.dumps(rows))
print("ok")
""", TEST_LIBRARY + os.pathsep + CUDA_DRIVER_STAND_IN)
    assert done.returncode == 0 and done.stdout.strip().endswith("ok"), done.stderr[-3000:]
    rows = json.loads(done.stdout.strip().splitlines()[-2])
    assert len(rows["keys"]) == 18 and rows["keys"][7] == "status"
    assert rows["status"] == 0
    assert (rows["backend"], rows["executor"]) == ("optix", "optix.cuda.homogeneous_water_lidar")
    assert bytes.fromhex(rows["input"]) == DEFAULT_WATER_LIDAR_INPUT
    assert rows["loaded"] == 0
    assert rows["flags"] == 31


# Requests over the model's branches: echoes, times and bins, the window's
# edges, refused configurations and a refused value.
WATER_LIDAR_REQUESTS = [
    {},
    {"air_path_m": 100.0},
    {"air_path_m": 100.0, "waveform_minimum_range_m": 100.05},
    {"air_path_m": 100.0, "waveform_num_bins": 1000},
    {"absorption": 0.1, "scattering": 0.05, "water_depth_m": 4.0, "sample_depth_m": 1.5, "sample_thickness_m": 0.25,
     "pulse_energy": 2.0, "receiver_geometric_factor": 0.5, "bottom_projected_response": 0.3, "air_path_m": 10.0},
    {"scattering": 1.0, "sample_thickness_m": 1.0, "phase_asymmetry": 0.9, "incident_cosine_air": 0.6,
     "water_depth_m": 7.5, "bottom_projected_response": 0.2, "air_path_m": 523.25},
    {"deep_water_leaving": True},
    {"macro_wave_mesh": True, "cox_munk_micro_roughness": True, "mesh_contains_micro_roughness": True},
    {"sample_depth_m": 2.0, "water_depth_m": 1.0},
]
# The 48 bytes in front of the execution record, from an answer's first twelve values.
RESULT_RECORD = struct.Struct("<7f5i")


@pytest.mark.skipif(CUDA_DRIVER_STAND_IN is None, reason="the CUDA driver stand-in is not built")
def test_water_lidar_kernel_gives_the_cpu_units_result_bytes(te):
    done = run_twin(SETUP + """
from optix_turbid_twin import built_module_files
# The kernel file built beside the module; the stand-in driver runs the kernel's host form whatever it reads.
kernel = os.path.join(built_module_files() or folder, "homogeneous_water_lidar.ptx")
if not os.path.exists(kernel):
    with open(kernel, "w") as f:
        f.write("// kernel")
print(json.dumps([list(to._debug_homogeneous_water_lidar_optix(context, kernel, r).values())[:12]
                  for r in {requests!r}]))
print("ok")
""".replace("{requests!r}", repr(WATER_LIDAR_REQUESTS)), TEST_LIBRARY + os.pathsep + CUDA_DRIVER_STAND_IN)
    assert done.returncode == 0 and done.stdout.strip().endswith("ok"), done.stderr[-3000:]
    device = json.loads(done.stdout.strip().splitlines()[-2])
    for request, values in zip(WATER_LIDAR_REQUESTS, device, strict=True):
        cpu = te._debug_homogeneous_water_lidar_embree(request)
        assert RESULT_RECORD.pack(*values) == RESULT_RECORD.pack(*list(cpu.values())[:12]), request


def test_energy_balance_method_checks_its_arguments_and_returns_faces_per_primitive():
    [rows] = twin_lines("""
write_modules()
for name in ["energy_balance_radiation", "energy_balance_radiation_mesh_constant"]:
    with open(os.path.join(folder, name + ".ptx"), "w") as f:
        f.write(name)
sim = to.Simulator(context, folder)
bare = plane()
rows = {"no lookup tables": outcome(lambda: sim.run_energy_balance(bare))}
s = plane_with_tables()
shape = lambda r: [list(a.shape) for a in r] + [str(a.dtype) for a in r]
rows["doc"] = sim.run_energy_balance.__doc__
rows["two-sided"] = shape(sim.run_energy_balance(s, sun_irradiance=500, sw_albedos=[0.2, 0.3]))
rows["one-sided"] = shape(sim.run_energy_balance(s, two_sided=False))
rows["2D albedos"] = outcome(lambda: sim.run_energy_balance(s, sw_albedos=np.float32([[0.2, 0.3]])))
rows["short albedos"] = outcome(lambda: sim.run_energy_balance(s, sw_albedos=[0.2]))
rows["no samples"] = outcome(lambda: sim.run_energy_balance(s, n_samples=0))
rows["float band"] = outcome(lambda: sim.run_energy_balance(s, band_type=1.5))[0]
rows["no scene"] = outcome(lambda: sim.run_energy_balance(None))[0]
rows["multiband no bands"] = outcome(lambda: sim.run_energy_balance_multiband(s, 0))
print(json.dumps(rows))
""")
    # The text opens with what the run returns, as on the other modules.
    assert rows.pop("doc").split("\n\n")[1].startswith("Irradiance arriving at the top and bottom face")
    assert rows == {
        "no lookup tables": ["RuntimeError", "run_energy_balance: the scene was built without its primitive tables, "
                             "which the energy balance reads: call scene.set_populate_primitive_soa(True) before "
                             "scene.build(), then build it again."],
        "two-sided": [[2], [2], "float32", "float32"],
        "one-sided": [[2], [0], "float32", "float32"],
        "2D albedos": ["RuntimeError", "sw_albedos must be 1D"],
        "short albedos": ["RuntimeError", "run_energy_balance: sw_albedos must have n_primitives values"],
        "no samples": ["RuntimeError", "run_energy_balance: n_samples must be > 0"],
        "float band": "TypeError",
        "no scene": "TypeError",
        "multiband no bands": ["RuntimeError", "run_energy_balance_multiband: n_bands must be > 0"],
    }
