"""Bad requests to the turbid leaf transport, one table for every module that offers it: each row is refused with the
same exception and words on the CPU, Vulkan and OptiX modules, and a valid request after it gives the same result as
before; the per-instance longwave arrays, whose rules follow the mode and differ by module, have a table of their
own, and so have the values every module answers as a control of its own (no sun, no instance). Each module's test
runs `child_code` in a child interpreter with a prelude of its own, which defines `new_scene()` and
`leaf(scene, **arguments)`; `boundary_code` runs a medium over a soil with the plain material types and with the
registered surfaces on the module and on the CPU module.

The arrays of absurd declared size come last, under a memory limit: they must be refused by their declared shape,
before anything is copied (a copy would need 12 to 24 GiB)."""

import json

from child_process import memory_limit

# (row, arguments replaced in the valid request, exception, message)
ROWS = [
    ("NaN position", "positions=np.float32([[np.nan, 1, 1], [2, 2, 2]])", "ValueError",
     "positions must be finite and within +-1e+09"),
    ("infinite position", "positions=np.float32([[1, 1, 1], [2, np.inf, 2]])", "ValueError",
     "positions must be finite and within +-1e+09"),
    ("flat positions and normals", "positions=np.float32([1, 1, 1, 2, 2, 2]), normals=np.float32([0, 0, 1, 0, 1, 0])",
     "RuntimeError", "positions must have shape [n_leaf_samples, 3]"),
    ("sun of shape [2, 1]", "sun_irradiance=np.float32([[800], [400]])", "RuntimeError",
     "sun_irradiance must have shape [n_bands]"),
    ("sky of shape [1, 2]", "sky_diffuse_radiance=np.float32([[30, 10]])", "RuntimeError",
     "sky_diffuse_radiance must have shape [n_bands]"),
    # One number is no table of two bands (it would be read as one).
    ("sky table of one number", "sky_directional_table=np.float32(5.0)", "RuntimeError",
     "sky_directional_table must have shape [n_bands, 16, 32]"),
    ("zero normal", "normals=np.float32([[0, 0, 1], [0, 0, 0]])", "ValueError", "normals must be finite and non-zero"),
    ("NaN normal", "normals=np.float32([[np.nan, 0, 1], [0, 1, 0]])", "ValueError",
     "normals must be finite and non-zero"),
    ("NaN sun irradiance", "sun_irradiance=np.float32([np.nan, 400])", "ValueError",
     "sun_irradiance must be finite (entry 0 is nan)"),
    ("infinite sky", "sky_diffuse_radiance=np.float32([np.inf, 10])", "ValueError",
     "sky_diffuse_radiance must be finite and >= 0 (entry 0 is inf)"),
    ("NaN sky table", "sky_directional_table=np.full((2, 16, 32), np.nan, np.float32)", "ValueError",
     "sky_directional_table must be finite and >= 0 (entry 0 is nan)"),
    ("NaN emissivity", "thermal_mode=True, instance_emissivity=np.float32([np.nan])", "ValueError",
     "instance_emissivity must be finite (entry 0 is nan)"),
    ("negative longwave", "thermal_mode=True, instance_lw_radiance=np.float32([-1])", "ValueError",
     "instance_lw_radiance must be finite and >= 0 (entry 0 is -1)"),
    ("2^31 - 1 rays over two samples", "rays_per_sample=2**31 - 1", "ValueError",
     "turbid leaf RRT work count (rays_per_sample x n_bands x n_leaf_samples) exceeds native device indexing"),
    # The slab's one medium: its table's length and far past it.
    *[(f"medium {k}", f"medium_ids=np.int32([0, {k}])", "IndexError",
       f"optical turbid medium id {k} is outside [0, 1)") for k in (1, 100000)],
]

MODULES = ("cpu", "vulkan", "optix")
LONGWAVE_LENGTH = ["ValueError", "instance_lw_radiance buffer length mismatch"]
EMISSIVITY_LENGTH = ["ValueError", "instance_emissivity buffer length mismatch"]
# The per-instance arrays beside the valid request's, in a scene of one instance: in thermal mode one value per
# instance (on OptiX by the shapes it checks first); outside it no run reads them, so their values are not examined,
# nor their lengths but on the Vulkan module, which holds them to none or one value per instance in every mode.
# (row, arguments replaced, outcome per module: the exception and message, or None: accepted, with the valid
# request's result)
# Values every module answers by its rules, each as its control: a sun not above 0 in a band is no sun there; the
# per-medium optics are not read (the leaves take their media's materials'); an instance id the scene lacks is no
# instance (met by no boundary; in thermal mode the default emissivity and no instance radiance); an active medium
# the scene lacks is no medium. Each id the slab lacks at its table's length (one instance, one medium) and far past.
# (row, arguments replaced, the control's arguments replaced)
PAST = (1, 100000)
CONTROL_ROWS = [
    ("negative sun irradiance", "sun_irradiance=np.float32([800, -1])", "sun_irradiance=np.float32([800, 0])"),
    ("NaN leaf optics", "medium_back_reflectance=np.float32([[0.1, np.nan]])", ""),
    ("reflectance plus transmittance above 1",
     "medium_reflectance=np.float32([[0.7, 0.1]]), medium_transmittance=np.float32([[0.4, 0.1]])", ""),
    *[(f"instance {k}", f"instance_ids=np.int32([0, {k}])", "instance_ids=np.int32([0, -1])") for k in PAST],
    ("instance below -1", "instance_ids=np.int32([0, -7])", "instance_ids=np.int32([0, -1])"),
    *[(f"active instance {k}", "active_medium_offsets=np.int32([0, 1, 1]), active_medium_ids=np.int32([0]), "
       f"active_instance_ids=np.int32([{k}])", "active_medium_offsets=np.int32([0, 1, 1]), "
       "active_medium_ids=np.int32([0]), active_instance_ids=np.int32([-1])") for k in PAST],
    # An active entry naming no medium of the scene adds no extinction: any such id as -1 (the entry draws its
    # free path like any other, so the comparison with no entry is a statistical one, below).
    *[(f"active medium {k}", f"active_medium_offsets=np.int32([0, 0, 2]), active_medium_ids=np.int32([0, {k}]), "
       "active_instance_ids=np.int32([0, -1])", "active_medium_offsets=np.int32([0, 0, 2]), "
       "active_medium_ids=np.int32([0, -1]), active_instance_ids=np.int32([0, -1])") for k in PAST],
    # The instance arrays hold one value: the ids past them read no instance radiance or emissivity either.
    *[(f"thermal, instance {k}", f"thermal_mode=True, instance_ids=np.int32([{k}, 0])",
       "thermal_mode=True, instance_ids=np.int32([-1, 0])") for k in PAST],
]
INSTANCE_ROWS = [
    ("longwave of two instances", "thermal_mode=True, instance_lw_radiance=np.float32([300, 300])",
     {"cpu": LONGWAVE_LENGTH, "vulkan": LONGWAVE_LENGTH,
      "optix": ["RuntimeError", "thermal instance arrays must match num_instances"]}),
    ("emissivity above 1 and negative longwave outside thermal mode",
     "instance_emissivity=np.float32([1.5]), instance_lw_radiance=np.float32([-1])", dict.fromkeys(MODULES)),
    ("longwave of two instances outside thermal mode", "instance_lw_radiance=np.float32([0, 0])",
     {"cpu": None, "vulkan": LONGWAVE_LENGTH, "optix": None}),
    ("emissivity of two instances outside thermal mode", "instance_emissivity=np.float32([0.9, 0.9])",
     {"cpu": None, "vulkan": EMISSIVITY_LENGTH, "optix": None}),
]

HUGE = 2**31
BROADCAST_ROWS = [
    ("2^31 positions", f"positions=np.broadcast_to(np.zeros(3, np.float32), ({HUGE}, 3))", "ValueError",
     "positions declares 2147483648 entries along an axis; at most 2147483647 are accepted"),
    ("2^30 samples of two bands",
     f"positions=np.broadcast_to(np.zeros(3, np.float32), ({HUGE // 2}, 3)), "
     f"normals=np.broadcast_to(np.float32([0, 0, 1]), ({HUGE // 2}, 3)), "
     f"medium_ids=np.broadcast_to(np.int32(0), ({HUGE // 2},)), "
     f"instance_ids=np.broadcast_to(np.int32(0), ({HUGE // 2},)), "
     f"active_medium_offsets=np.broadcast_to(np.int32(0), ({HUGE // 2 + 1},))", "ValueError",
     "n_bands x n_leaf_samples exceeds native device indexing"),
]

BODY = """
import json
import numpy as np
from host_compiler import set_field_program_requirements

def box(lo, hi):
    v = [[hi[0] if k & 1 else lo[0], hi[1] if k & 2 else lo[1], hi[2] if k & 4 else lo[2]] for k in range(8)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    return np.float32(v), np.int32([t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))])

# A 2 m slab of spherical leaves, one band pair, two leaf samples inside it.
s = new_scene()
s.set_num_bands(2)
s.upload_spectral_params([0.3, 0.2])
s.set_thermal_mode(False, [500.0, 600.0])
s.add_material(14, 0, [], 0, "surface.lambertian")
s.set_optical_turbid_media([1.0], [0], [1], [0.0], [0])
vertices, triangles = box((0, 0, 0.5), (4, 4, 2.5))
s.add_instance(s.add_mesh(vertices, np.zeros((0, 3), np.float32), triangles, 0), 0, 0, 0)
set_field_program_requirements(s, turbid=True)
s.build()
VALID = dict(positions=np.float32([[1, 1, 1], [2, 3, 2]]), normals=np.float32([[0, 0, 1], [0, 1, 0]]),
             medium_ids=np.int32([0, 0]), instance_ids=np.int32([0, 0]), active_medium_offsets=np.int32([0, 0, 0]),
             active_medium_ids=np.zeros(0, np.int32), active_instance_ids=np.zeros(0, np.int32), n_bands=2,
             rays_per_sample=4, max_depth=4, sun_irradiance=np.float32([800, 400]),
             sky_diffuse_radiance=np.float32([30, 10]), medium_reflectance=np.float32([[0.1, 0.1]]),
             medium_back_reflectance=np.float32([[0.1, 0.1]]), medium_transmittance=np.float32([[0.1, 0.1]]),
             instance_lw_radiance=np.float32([300.0]), instance_emissivity=np.float32([0.9]),
             sun_dir_x=0.3, sun_dir_y=0.0, sun_dir_z=0.9)

def payload(**changes):
    return [a.tolist() for a in leaf(s, **dict(VALID, **changes))["payload"]]

reference = payload()
out = {}

def refuse(rows):
    for name, changes in rows:
        try:
            result = leaf(s, **eval(f"dict(VALID, {changes})"))
            out[name] = ["accepted", [a.tolist() for a in result["payload"]] == reference]
        except Exception as e:
            out[name] = [type(e).__name__, str(e)]
        out[name].append(payload() == reference)

refuse(ROWS)
for name, changes, control in CONTROL_ROWS:
    try:
        got = [a.tolist() for a in leaf(s, **eval(f"dict(VALID, {changes})"))["payload"]]
        want = [a.tolist() for a in leaf(s, **eval(f"dict(VALID, {control})"))["payload"]]
        out[name] = ["accepted", got == want, got != reference]
    except Exception as e:
        out[name] = [type(e).__name__, str(e)]
# A sample in no medium: any negative id, absorbing on both faces.
out["negative media"] = payload(medium_ids=np.int32([-1, -7])) == payload(medium_ids=np.int32([-1, -1]))
# Beside the sample's own medium, an active entry of no medium gives what its own medium alone gives, within 1% (the
# irradiances' Monte Carlo error is below 0.25% at 20000 rays).
own = dict(rays_per_sample=20000, active_medium_offsets=np.int32([0, 0, 1]), active_medium_ids=np.int32([0]),
           active_instance_ids=np.int32([0]))
alone = np.array(payload(**own)[:4])
beside = np.array(payload(**dict(own, active_medium_offsets=np.int32([0, 0, 2]), active_medium_ids=np.int32([0, -1]),
                                 active_instance_ids=np.int32([0, -1])))[:4])
out["no medium beside its own"] = float(np.abs(beside - alone).max() / alone.max())
LIMIT
refuse(BROADCAST_ROWS)
print(json.dumps(out))
print("ok")
"""


def child_code(prelude):
    """(code, environment) of the child that runs every row on the module of `prelude`."""
    limit, env = memory_limit(4, beyond_current=True)
    rows = "ROWS = " + repr([(name, changes) for name, changes, _, _ in ROWS] +
                            [(name, changes) for name, changes, _ in INSTANCE_ROWS]) + "\n"
    rows += "CONTROL_ROWS = " + repr(CONTROL_ROWS) + "\n"
    rows += "BROADCAST_ROWS = " + repr([(name, changes) for name, changes, _, _ in BROADCAST_ROWS]) + "\n"
    return prelude + rows + BODY.replace("LIMIT", limit), env


def check_outcomes(done, module):
    """Asserts that the child `done` (a finished subprocess) ended well and every row's outcome on `module` (one of
    MODULES)."""
    lines = done.stdout.strip().splitlines()
    assert done.returncode == 0 and lines[-1:] == ["ok"], done.stderr[-3000:]
    out = json.loads(lines[-2])
    assert out.pop("negative media") is True
    assert out.pop("no medium beside its own") < 0.01
    for name, _, error, message in ROWS + BROADCAST_ROWS:
        assert out.pop(name) == [error, message, True], name
    for name, _, outcomes in INSTANCE_ROWS:
        refusal = outcomes[module]
        assert out.pop(name) == (["accepted", True] if refusal is None else refusal) + [True], name
    # Each as its control, which differs from the valid request where the control changes it.
    for name, _, control in CONTROL_ROWS:
        assert out.pop(name) == ["accepted", True, control != ""], name
    assert out == {}


# A 0.6 m box of spherical leaves (LAD 1) over a soil, two samples inside it, two bands. "plain": the box's material,
# whose optics the leaves take, is the diffuse transmitter of type 13 and the soil the Lambertian of type 0 (each
# compiled as the matching surface); "registered": both are registered surfaces of type 14. Each is run on the module
# of the prelude and on the CPU module.
BOUNDARY_BODY = """
import json
import numpy as np
import _trace_embree as te
from host_compiler import set_field_program_requirements

def box(lo, hi):
    v = [[hi[0] if k & 1 else lo[0], hi[1] if k & 2 else lo[1], hi[2] if k & 4 else lo[2]] for k in range(8)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    return np.float32(v), np.int32([t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))])

def boundary_payload(s, run, kind):
    s.set_num_bands(2)
    s.set_thermal_mode(False, [500.0, 600.0])
    s.upload_spectral_params([0.2, 0.3, 0.1, 0.45, 0.1, 0.45, 0.05, 0.4])  # soil; leaf R, back R, T
    if kind == "registered":
        s.add_material(14, 0, [], 0, "surface.lambertian")
        s.add_material(14, 2, [], 0, "surface.diffuse_transmitter")
    else:
        s.add_material(0, 0, [], 0, "")
        s.add_material(13, 2, [], 0, "")
    s.set_optical_turbid_media([1.0], [0], [1], [0.0], [-1, 0])
    soil = np.float32([[-5, -5, 0], [5, -5, 0], [5, 5, 0], [-5, 5, 0]])
    s.add_instance(s.add_mesh(soil, np.zeros((0, 3), np.float32), np.int32([[0, 1, 2], [0, 2, 3]]), 0), 0, 0, 0)
    v, t = box((0, 0, 0.1), (0.6, 0.6, 0.7))
    s.add_instance(s.add_mesh(v, np.zeros((0, 3), np.float32), t, 1), 0, 0, 0)
    set_field_program_requirements(s, turbid=True)
    s.build()
    out = run(s, positions=np.float32([[0.3, 0.3, 0.3], [0.2, 0.4, 0.5]]),
              normals=np.float32([[0, 0, 1], [0, 1, 0]]), medium_ids=np.int32([0, 0]), instance_ids=np.int32([1, 1]),
              active_medium_offsets=np.int32([0, 0, 0]), active_medium_ids=np.zeros(0, np.int32),
              active_instance_ids=np.zeros(0, np.int32), n_bands=2, rays_per_sample=32, max_depth=8,
              sun_irradiance=np.float32([800, 400]), sky_diffuse_radiance=np.float32([30, 10]),
              medium_reflectance=np.float32([[0.1, 0.45]]), medium_back_reflectance=np.float32([[0.1, 0.45]]),
              medium_transmittance=np.float32([[0.05, 0.4]]), instance_lw_radiance=np.zeros(0, np.float32),
              instance_emissivity=np.zeros(0, np.float32), sun_dir_x=0.3, sun_dir_y=0.0, sun_dir_z=0.9)
    return [a.tolist() for a in out["payload"]]

print(json.dumps({kind: [boundary_payload(new_scene(), leaf, kind),
                         boundary_payload(te.EmbreeSceneManager(), te.run_turbid_leaf_rrt_cpu, kind)]
                  for kind in ("plain", "registered")}))
print("ok")
"""


def boundary_code(prelude):
    """The child's code that runs both boundaries on the module of `prelude` and on the CPU module."""
    return prelude + BOUNDARY_BODY


def check_boundaries(done):
    """Asserts that the child `done` ended well and that each scene gave finite irradiances, the same with the plain
    and the registered materials on each module, and on the module those of the CPU module within the float error of
    the estimate's sums."""
    import numpy as np

    lines = done.stdout.strip().splitlines()
    assert done.returncode == 0 and lines[-1:] == ["ok"], done.stderr[-3000:]
    out = json.loads(lines[-2])
    module = {kind: [np.array(a) for a in pair[0]] for kind, pair in out.items()}
    cpu = {kind: [np.array(a) for a in pair[1]] for kind, pair in out.items()}
    for kind in ("plain", "registered"):
        for got, want in zip(module[kind], cpu[kind]):
            assert np.all(np.isfinite(got)) and np.all(np.isfinite(want)), kind
            np.testing.assert_allclose(got, want, rtol=0, atol=1e-4 * max(float(np.abs(want).max()), 1e-30))
    for a, b in zip(module["plain"], module["registered"]):
        np.testing.assert_array_equal(a, b)
