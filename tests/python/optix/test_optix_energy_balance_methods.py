"""Simulator.run_energy_balance_multiband on the module's test twin: the method's checks in their order and the
payload's shapes two- and one-sided, without and with the absorption partition (the twin registers no device program
here, so the values are the zeroed results; the C++ twin tests compare them with the CPU's); and the table of the
energy-balance and forward arguments every module refuses alike (thermal_argument_cases)."""

from optix_environment import TEST_LIBRARY, needs_twin, registered_programs_prelude, run_twin
from test_optix_simulator_twin import twin_lines
from thermal_argument_cases import check_outcomes, child_code

pytestmark = needs_twin

SPLIT = "split Mesh optics require sw_reflectance, sw_back_reflectance, and sw_transmittance"
FLAT = "split Mesh optics must be flattened arrays with n_bands * n_primitives values"
# Each row breaks one check with every earlier check met, or two to show the earlier one is named (the plane has 2
# primitives; 2 bands).
ROWS = [
    ("sun a band more", {"sun_irradiance": "np.float32([1, 2, 3])"}, "sun_irradiance must be 1D with length n_bands"),
    ("sun 2D", {"sun_irradiance": "np.ones((2, 1))"}, "sun_irradiance must be 1D with length n_bands"),
    ("sky a band short", {"sky_diffuse_radiance": "[1.0]"}, "sky_diffuse_radiance must be 1D with length n_bands"),
    ("table turned", {"sky_directional_table": "np.zeros((2, 32, 16))"}, "sky_directional_table must have shape [n_bands, 16, 32]"),
    ("table 2D", {"sky_directional_table": "np.zeros((2, 512))"}, "sky_directional_table must have shape [n_bands, 16, 32]"),
    ("table a band short", {"sky_directional_table": "np.zeros((1, 16, 32))"}, "sky_directional_table must have shape [n_bands, 16, 32]"),
    # Two arguments wrong: the earlier one is named.
    ("sun and table", {"sun_irradiance": "[1.0]", "sky_directional_table": "np.zeros((2, 32, 16))"}, "sun_irradiance must be 1D with length n_bands"),
    ("table and albedos", {"sky_directional_table": "np.zeros((2, 32, 16))", "sw_albedos": "np.zeros((2, 2))"}, "sky_directional_table must have shape [n_bands, 16, 32]"),
    ("albedos 2D", {"sw_albedos": "np.zeros((2, 2))"}, "sw_albedos must be 1D (flattened [n_bands * n_prims])"),
    ("no back reflectance", {"sw_reflectance": "np.zeros(4)", "sw_transmittance": "np.zeros(4)"}, SPLIT),
    ("back reflectance alone", {"sw_back_reflectance": "np.zeros(4)"}, SPLIT),
    ("split a value more", {k: "np.zeros(5)" for k in ["sw_reflectance", "sw_back_reflectance", "sw_transmittance"]}, FLAT),
    ("split 2D", {k: "np.zeros((2, 2))" for k in ["sw_reflectance", "sw_back_reflectance", "sw_transmittance"]}, FLAT),
    ("driver after the method", {"max_depth": "0"}, "run_energy_balance_multiband: max_depth must be > 0"),
]

CALLS = """
write_modules()
for name in ["energy_balance_radiation", "energy_balance_radiation_mesh_constant", "energy_balance_radiation_mesh"]:
    with open(os.path.join(folder, name + ".ptx"), "w") as f:
        f.write(name)
sim = to.Simulator(context, folder)
s = plane()
s.set_num_bands(2)
s.upload_spectral_params([0.5, 0.5, 1000.0, 1000.0, 0.0, 0.0])
s.set_populate_primitive_soa(True)
s.build()
rows = {name: outcome(lambda: sim.run_energy_balance_multiband(s, 2, n_samples=2, **edit)) for name, edit in ROWS}
shapes = lambda r: [sorted(r), r["_execution"]["executor"], [[list(a.shape), str(a.dtype)] for a in r["payload"]],
                    r["payload"][9].tolist()]
rows["two-sided"] = shapes(sim.run_energy_balance_multiband(s, 2, n_samples=2, sun_irradiance=np.zeros((0, 3))))
rows["one-sided"] = shapes(sim.run_energy_balance_multiband(s, 2, n_samples=2, two_sided=False,
                                                            sky_directional_table=np.zeros((2, 16, 32)).tolist()))
p = to.SceneManager(context)
p.set_num_bands(1)
p.upload_spectral_params([0.2, 100.0, 0.0])
m = p.add_material(14, 0, [], 0, "surface.lambertian")
tex = p.add_texture2d(width=2, height=2, channels=1, values=np.full(4, 0.25, np.float32), wavelengths=[550.0],
                      mapping=0, filter=0, wrap=0, outside_spectral_value=0.0)
p.bind_material_texture(m, 6, tex)
quad = np.float32([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]])
p.add_instance(p.add_mesh(quad, np.zeros((0, 3)), [[0, 1, 2], [0, 2, 3]], m, quad[:, :2]))
set_field_program_requirements(p, profile="sampled", value_types=2, representations=1, mappings=1, filters=1, wraps=1,
                               quantities=0x40)
p.set_populate_primitive_soa(True)
p.build()
rows["partitioned"] = shapes(sim.run_energy_balance_multiband(p, 1, n_samples=2))
rows["partitioned one-sided"] = shapes(sim.run_energy_balance_multiband(p, 1, n_samples=2, two_sided=False))
print(json.dumps(rows))
"""


def test_multiband_method_checks_in_order_and_its_payload():
    rows_code = "ROWS = [\n" + "".join(
        f"    ({name!r}, {{{', '.join(f'{k!r}: {v}' for k, v in edit.items())}}}),\n" for name, edit, _ in ROWS) + "]\n"
    [rows] = twin_lines(rows_code + CALLS)
    for name, _, message in ROWS:
        assert rows.pop(name) == ["RuntimeError", message], name
    spectral = [[2, 2], "float32"]
    band = [[1, 2], "float32"]
    empty = [[0, 0], "float32"]
    common = [["_execution", "payload"], "optix.cuda.radiation_field_process"]
    assert rows == {
        "two-sided": common + [[spectral] * 4 + [[[2], "float32"]] + [empty] * 4 + [[[2], "uint8"]], [0, 0]],
        "one-sided": common + [[spectral, empty, spectral, empty, [[2], "float32"]] + [empty] * 4 + [[[2], "uint8"]],
                               [0, 0]],
        # The quad's two triangles bind the partition: both flagged.
        "partitioned": common + [[band] * 4 + [[[2], "float32"]] + [band] * 4 + [[[2], "uint8"]], [1, 1]],
        "partitioned one-sided": common + [[band, empty, band, empty, [[2], "float32"], band, empty, band, empty,
                                            [[2], "uint8"]], [1, 1]],
    }


# The device programs registered, so that the valid run after the rows traces the scene.
ARGUMENTS_PRELUDE = registered_programs_prelude(
    ["optical_hit", "optical_miss", "energy_balance_radiation", "energy_balance_radiation_mesh",
     "energy_balance_radiation_mesh_constant", "forward_optical_constant"]) + """
import numpy as np

def eb(scene, **arguments):
    return simulator.run_energy_balance(scene, n_samples=2, **arguments)

def ebm(scene, n_bands, **arguments):
    return simulator.run_energy_balance_multiband(scene, n_bands, n_samples=2, **arguments)

def forward(scene, layer_heights):
    return simulator.simulate_forward(scene, 1, 1, np.float32(layer_heights), 10, num_bands=2)
"""


def test_arguments_every_module_refuses_alike():
    check_outcomes(run_twin(child_code(ARGUMENTS_PRELUDE), TEST_LIBRARY))
