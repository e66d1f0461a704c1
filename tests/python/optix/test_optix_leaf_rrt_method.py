"""Simulator.run_turbid_leaf_rrt on the module's test twin: its shape checks in their order before the driver, an
instance id outside the scene taken, and the envelope of a run (the twin registers no device program here, so the
values are the zeroed results; the C++ twin tests compare them with the CPU's)."""

import pytest

from optix_environment import needs_twin
from test_optix_simulator_twin import twin_lines

pytestmark = needs_twin

CALLS = """
write_modules()
with open(os.path.join(folder, "energy_balance_radiation.ptx"), "w") as f:
    f.write("energy_balance_radiation")
sim = to.Simulator(context, folder)
s = to.SceneManager(context)
s.set_num_bands(2)
s.upload_spectral_params([0.5, 0.5, 1000.0, 1000.0, 0.0, 0.0])
s.add_material(14, 0, [], 0, "surface.lambertian")
s.add_material(14, 0, [], 0, "surface.lambertian")  # the leaves of the medium the samples lie in
s.set_optical_turbid_media([1.0], [0], [1], [0.0], [-1, 0])
s.add_instance(s.add_mesh(np.float32([[-5, -5, 0], [5, -5, 0], [5, 5, 0], [-5, 5, 0]]), np.zeros((0, 3)),
                          [[0, 1, 2], [0, 2, 3]], 0))
set_field_program_requirements(s, turbid=True)
s.build()
base = dict(positions=np.zeros((n, 3), np.float32), normals=np.float32([[0, 0, 1]] * n),
            medium_ids=np.zeros(n, np.int32), instance_ids=np.full(n, -1, np.int32),
            active_medium_offsets=np.zeros(n + 1, np.int32), active_medium_ids=np.zeros(0, np.int32),
            active_instance_ids=np.zeros(0, np.int32), n_bands=2, sun_irradiance=np.float32([1, 2]),
            sky_diffuse_radiance=np.float32([3, 4]), medium_reflectance=np.zeros((1, 2)),
            medium_back_reflectance=np.zeros((1, 2)), medium_transmittance=np.zeros((1, 2)))
rows = {}
for name, edit in ROWS:
    rows[name] = outcome(lambda: sim.run_turbid_leaf_rrt(s, **{**base, **edit}) and "ran")
rows["nine arguments"] = outcome(lambda: sim.run_turbid_leaf_rrt(s, *[base[k] for k in list(base)[:8]], 2))
rows["float bands"] = outcome(lambda: sim.run_turbid_leaf_rrt(s, **{**base, "n_bands": 2.0}))[0]
rows["no scene"] = outcome(lambda: sim.run_turbid_leaf_rrt(None, **base))[0]
rows["doc"] = sim.run_turbid_leaf_rrt.__doc__
r = sim.run_turbid_leaf_rrt(s, **{**base, "sky_directional_table": np.ones((2, 16, 32)).tolist(),
                                   "medium_ids": np.zeros(n, np.int64), "positions": np.zeros((n, 6))[:, ::2]})
rows["run"] = [sorted(r), [[list(a.shape), str(a.dtype)] for a in r["payload"]], r["_execution"]["executor"]]
print(json.dumps(rows))
"""

SHAPE = "RuntimeError"
# Each row breaks one check, with every earlier check met: the first failing check names its array.
ROWS = [
    ("positions 4 wide", {"positions": "np.zeros((n, 4), np.float32)"}, "positions must have shape [n_leaf_samples, 3]"),
    ("normals one more", {"normals": "np.zeros((n + 1, 3))"}, "normals must have the same [n_leaf_samples, 3] shape"),
    ("medium ids 2D", {"medium_ids": "np.zeros((n, 1), np.int32)"}, "medium_ids must have shape [n_leaf_samples]"),
    ("instance ids short", {"instance_ids": "np.zeros(n - 1, np.int32)"}, "instance_ids must have shape [n_leaf_samples]"),
    ("offsets n long", {"active_medium_offsets": "np.zeros(n, np.int32)"},
     "active_medium_offsets must have shape [n_leaf_samples + 1]"),
    ("active lists 3 and 4", {"active_medium_ids": "np.zeros(3, np.int32)", "active_instance_ids": "np.zeros(4, np.int32)"},
     "active medium and instance arrays must be matching 1D arrays"),
    ("no bands", {"n_bands": "0", "sun_irradiance": "np.zeros(0)", "sky_diffuse_radiance": "np.zeros(0)",
                  "medium_reflectance": "np.zeros((1, 0))", "medium_back_reflectance": "np.zeros((1, 0))",
                  "medium_transmittance": "np.zeros((1, 0))"}, "n_bands must be positive"),
    ("sun one band", {"sun_irradiance": "np.zeros(1)"}, "sun_irradiance must have shape [n_bands]"),
    ("sky three bands", {"sky_diffuse_radiance": "np.zeros(3)"}, "sky_diffuse_radiance must have shape [n_bands]"),
    ("sky empty", {"sky_diffuse_radiance": "np.zeros(0)"}, "sky_diffuse_radiance must have shape [n_bands]"),
    ("table turned", {"sky_directional_table": "np.zeros((2, 32, 16))"}, "sky_directional_table must have shape [n_bands, 16, 32]"),
    ("reflectance 1D", {"medium_reflectance": "np.zeros(2)"}, "medium_reflectance must have shape [n_media, n_bands]"),
    ("back reflectance other rows", {"medium_back_reflectance": "np.zeros((2, 2))"},
     "medium_back_reflectance must match medium_reflectance"),
    ("transmittance a band more", {"medium_transmittance": "np.zeros((2, 3))"}, "medium_transmittance must match medium_reflectance"),
    ("two rows for one medium", {k: "np.zeros((2, 2))" for k in
                                 ["medium_reflectance", "medium_back_reflectance", "medium_transmittance"]},
     "medium optics row count must match scene media"),
    ("thermal without instance arrays", {"thermal_mode": "True"}, "thermal instance arrays must match num_instances"),
    ("shortwave ignores instance arrays", {"instance_lw_radiance": "np.zeros(7)", "positions": "np.zeros((0, 3))",
                                           "normals": "np.zeros((0, 3))", "medium_ids": "np.zeros(0, np.int32)",
                                           "instance_ids": "np.zeros(0, np.int32)", "active_medium_offsets": "[0]"},
     "run_turbid_leaf_rrt: sample, band, ray, and depth counts must be positive (samples 0)"),
    ("no samples", {"positions": "np.zeros((0, 3))", "normals": "np.zeros((0, 3))", "medium_ids": "np.zeros(0, np.int32)",
                    "instance_ids": "np.zeros(0, np.int32)", "active_medium_offsets": "[0]"},
     "run_turbid_leaf_rrt: sample, band, ray, and depth counts must be positive (samples 0)"),
    ("offsets past the entries", {"active_medium_offsets": "np.int32([0, 0, 0, 1])"},
     ["ValueError", "active_medium_offsets offsets must span the referenced buffer"]),
    # An id the scene lacks is no instance, as -1.
    ("instance past the scene", {"instance_ids": "np.int32([-1, 1, -1])"}, ["ok", "ran"]),
]


def test_shape_checks_in_order_then_the_driver():
    rows_code = "n = 3\nROWS = [\n" + "".join(
        f"    ({name!r}, {{{', '.join(f'{k!r}: {v}' for k, v in edit.items())}}}),\n" for name, edit, _ in ROWS) + "]\n"
    [rows] = twin_lines(rows_code + CALLS)
    for name, _, message in ROWS:
        assert rows.pop(name) == (message if isinstance(message, list) else [SHAPE, message]), name
    # The text opens with what the payload holds, as on the other modules.
    assert rows.pop("doc").split("\n\n")[1].startswith("Radiation absorbed by virtual leaves")
    assert rows == {
        "nine arguments": [SHAPE, "sun_irradiance must have shape [n_bands]"],
        "float bands": "TypeError",
        "no scene": "TypeError",
        "run": [["_execution", "payload"], [[[2, 3], "float32"]] * 4 + [[[3], "float32"]], "optix.cuda.turbid_leaf_rrt"],
    }
