"""Arguments of the energy balance and forward runs that every module refuses alike: one table, run by each module's
test in a child interpreter with a prelude of its own, which defines `new_scene()` and, in the CPU module's keywords,
`eb(scene, **arguments)` (one band, the sun and skies as numbers), `ebm(scene, n_bands, **arguments)` (multiband) and
`forward(scene, layer_heights)`. The scene has two bands and two primitives; a valid run after the rows gives the
result it gave before them."""

import json

SUN_DIRECTION = "sun direction must be a finite non-zero vector"
SKY_LW = "sky_lw_radiance must be finite and >= 0"

# (row, call, exception, the end of its message: the modules' own texts put their prefix in front)
ROWS = [
    ("NaN sun direction without a sun", "eb(s, sun_dir_x=np.nan)", "ValueError", SUN_DIRECTION),
    ("infinite sun direction", "eb(s, sun_irradiance=100.0, sun_dir_z=np.inf)", "ValueError", SUN_DIRECTION),
    ("NaN longwave sky in a shortwave run", "eb(s, sky_lw_radiance=np.nan)", "ValueError", SKY_LW),
    ("infinite longwave sky", "eb(s, band_type=1, sky_lw_radiance=np.inf)", "ValueError", SKY_LW),
    ("multiband NaN sun direction without a sun", "ebm(s, 2, sun_dir_y=np.nan)", "ValueError", SUN_DIRECTION),
    ("multiband sun of shape [2, 1]", "ebm(s, 2, sun_irradiance=np.ones((2, 1), np.float32))", "RuntimeError",
     "sun_irradiance must be 1D with length n_bands"),
    ("multiband sky of shape [1, 2]", "ebm(s, 2, sky_diffuse_radiance=np.ones((1, 2), np.float32))", "RuntimeError",
     "sky_diffuse_radiance must be 1D with length n_bands"),
    ("multiband albedos of shape [4, 1]", "ebm(s, 2, sw_albedos=np.full((4, 1), 0.5, np.float32))", "RuntimeError",
     "sw_albedos must be 1D (flattened [n_bands * n_prims])"),
    ("multiband of a band more than the scene", "ebm(s, 3)", "ValueError",
     "n_bands must not exceed the scene's band count (n_bands 3, scene bands 2)"),
    ("infinite layer height", "forward(s, [0.0, 1.0, np.inf])", "ValueError",
     "layer_heights must be finite"),
]

BODY = """
import json
import numpy as np
from host_compiler import set_field_program_requirements

s = new_scene()
s.set_num_bands(2)
s.set_thermal_mode(False, [550.0, 650.0])
s.upload_spectral_params([0.3, 0.4, 1000.0, 1000.0])
m = s.add_material(14, 0, [], 0, "surface.lambertian")
quad = np.float32([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]])
s.add_instance(s.add_mesh(quad, np.zeros((0, 3), np.float32), np.int32([[0, 1, 2], [0, 2, 3]]), m), 0, 0, 0)
s.set_emitter(0, [0, 0, 1], 2)
s.set_sensor(0, 2, 2, 1.0, 1.0, np.float32([1, 0, 0, 0.5, 0, 1, 0, 0.5, 0, 0, 1, 10, 0, 0, 0, 1]))
set_field_program_requirements(s)
s.build()

def valid():
    return [np.asarray(a).tolist() for a in eb(s, sun_irradiance=100.0, sky_diffuse_radiance=10.0)]

reference = valid()
out = {}
for name, call in ROWS:
    try:
        eval(call)
        out[name] = ["accepted"]
    except Exception as e:
        out[name] = [type(e).__name__, str(e)]
out["valid after"] = valid() == reference
print(json.dumps(out))
print("ok")
"""


def child_code(prelude):
    """The child's code: `prelude`, the rows and the body."""
    return prelude + "ROWS = " + repr([(name, call) for name, call, _, _ in ROWS]) + "\n" + BODY


def check_outcomes(done):
    """Asserts that the child `done` (a finished subprocess) ended well and every row's outcome."""
    lines = done.stdout.strip().splitlines()
    assert done.returncode == 0 and lines[-1:] == ["ok"], done.stderr[-3000:]
    out = json.loads(lines[-2])
    assert out.pop("valid after") is True
    for name, _, error, message in ROWS:
        got = out.pop(name)
        assert got[0] == error and got[1].endswith(message), (name, got)
    assert out == {}
