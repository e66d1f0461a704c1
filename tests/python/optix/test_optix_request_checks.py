"""The OptiX Simulator and SceneManager refuse what the CPU and Vulkan modules refuse on the same call, with the rules
(and words) every module shares, on the module's test twin with its device programs: each refusal leaves the scene
rendering as before. Arrays of absurd declared size are refused by their shape under a memory limit, before any copy.
Kept as specified: `spp` 0 is a zero image, and a single-band energy balance of another band type than 0 or 1 is the
shortwave run without the direct sun, as on the CPU module (the twin's energy-balance tests compare the two)."""

import json

from child_process import memory_limit
from optix_environment import TEST_LIBRARY, needs_twin, run_twin
from test_optix_simulator_twin import SETUP

pytestmark = needs_twin

HUGE = 2**31
TWO_BANDS = "material fields were compiled for 1 bands and the scene has 2: build the scene again after set_num_bands"
# (row, call, exception, message)
ROWS = [
    ("backward negative spp", "sim.simulate(s, spp=-1)", "ValueError", "spp must not be negative"),
    ("backward outputs as one string", "sim.simulate(s, spp=1, outputs='radiance')", "ValueError",
     'unknown optical output name: r (outputs is a list of names: pass ["radiance"], not "radiance")'),
    ("flux sun chance NaN", "sim.simulate_flux(s, 2, 2, 100, 1, prob_sun=np.nan)", "ValueError",
     "prob_sun must be finite"),
    ("flux without photons", "sim.simulate_flux(s, 2, 2, 0, 1)", "RuntimeError",
     "simulate_flux: num_photons must be > 0"),
    ("forward BRF directions one per row",
     "sim.simulate_forward(s, layer_heights=[-1.0, 1.0], num_photons=100, brf_directions=np.float32([[0, 0, 1]]), "
     "num_brf_dirs=1)",
     "ValueError", "array has incorrect number of dimensions: 2; expected 1; pass an (n, 3) array flattened: "
                   "brf_directions.ravel()"),
    ("LiDAR origins one per row",
     "sim.simulate_lidar(s, np.float32([[0, 0, 10]]), np.float32([0, 0, -1]), np.float64([0.0]), 1)", "ValueError",
     "array has incorrect number of dimensions: 2; expected 1; pass an (n, 3) array flattened: pulse_origins.ravel()"),
    ("four-component terrain 99", "sim.simulate_four_component(s, 4, 99)", "IndexError",
     "terrain_instance_id 99 is outside [0, 1)"),
    ("infinite free-path direction", "s.sample_combined_free_path([], [0, np.inf, 1], 0.5, 0.5)", "ValueError",
     "direction contains a non-finite value"),
] + [(f"{name} after set_num_bands(2)", f"with_two_bands({call!r})", "IndexError", TWO_BANDS) for name, call in [
    # Every reader of the plane's materials, which build() compiled for one band.
    ("image", "sim.simulate(s, spp=1)"),
    ("flux", "sim.simulate_flux(s, 2, 2, 100, 2)"),
    ("LiDAR", "sim.simulate_lidar(s, np.float32([0, 0, 10]), np.float32([0, 0, -1]), np.float64([0.0]), 1)"),
    ("energy balance", "sim.run_energy_balance(s, n_samples=4)"),
    ("energy-balance process", "to.execute_energy_balance_process_optix(sim, s, energy_balance_request(2))"),
    ("absorbed PAR", "to.extract_absorbed_par_optix(sim, s, par_request())"),
]]
BROADCAST_ROWS = [
    ("2^31 instance transforms",
     f"s.add_instances_xform(0, np.broadcast_to(np.eye(3, 4, dtype=np.float32).ravel(), ({HUGE}, 12)))",
     "ValueError", "xforms declares 2147483648 entries along an axis; at most 2147483647 are accepted"),
    ("2^31 spectral parameters", f"s.upload_spectral_params(np.broadcast_to(np.float32(0.5), ({HUGE},)))",
     "ValueError", "spectral parameters declares 2147483648 entries along an axis; at most 2147483647 are accepted"),
]

CODE = """
assert emulation.tarn_optix_twin_register_programs() == 0
write_modules()
with open(os.path.join(folder, "four_component.ptx"), "w") as f:
    f.write("four_component")
sim = to.Simulator(context, folder)

s = plane()

def rendered():
    return sim.simulate(s, spp=2)["payload"].tolist(), s.num_instances()


def with_two_bands(call):
    # The band count raised after build(): the scene's tables are refused until it is built again.
    s.set_num_bands(2)
    try:
        eval(call)
    finally:
        s.set_num_bands(1)

from absorbed_spectra_requests import par_request
from coupled_process_requests import energy_balance_request
reference = rendered()
out = {}

def refuse(rows):
    for name, call in rows:
        try:
            eval(call)
            out[name] = ["accepted"]
        except Exception as e:
            out[name] = [type(e).__name__, str(e)]
        out[name].append(rendered() == reference)

refuse(ROWS)
LIMIT
refuse(BROADCAST_ROWS)
print(json.dumps(out))
print("ok")
"""


def test_refused_as_on_the_other_modules_and_the_scene_renders_as_before():
    limit, env = memory_limit(4, beyond_current=True)
    rows = f"ROWS = {[row[:2] for row in ROWS]!r}\nBROADCAST_ROWS = {[row[:2] for row in BROADCAST_ROWS]!r}\n"
    done = run_twin(SETUP + rows + CODE.replace("LIMIT", limit), TEST_LIBRARY, env)
    lines = done.stdout.strip().splitlines()
    assert done.returncode == 0 and lines[-1:] == ["ok"], done.stderr[-3000:]
    out = json.loads(lines[-2])
    for name, _, error, message in ROWS + BROADCAST_ROWS:
        assert out.pop(name) == [error, message, True], name
    assert out == {}
