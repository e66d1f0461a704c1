"""A table of calls run on one module in a child process, so that a crash fails the test instead of ending the
runner: the CPU and Vulkan modules in a plain child, the OptiX module on its test twin. The child's code, the
module's prelude and then the table, prints the rows as JSON and then "ok"."""

import json
import os
import sys

import pytest
from child_process import ROW_MARKER, run_child, run_child_by_rows

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "optix"))
from optix_environment import TEST_LIBRARY, TWIN, registered_programs_prelude, run_twin, twin_child  # noqa: E402

TWIN_MODULE = "optix twin"

# Each prelude defines new_scene() and call(name, scene, **arguments) over the module's own scene-wide
# simulations: image, forward, flux, lidar, four, balance (one band), multiband and leaf, and those of its own
# (ENTRIES): brf on the CPU and Vulkan, the microwave runs on Vulkan and OptiX.
SIMULATION_PRELUDES = {
    "embree": """
import _trace_embree as m
new_scene = m.EmbreeSceneManager
ENTRIES = {"image": m.simulate_cpu, "forward": m.simulate_forward_cpu, "flux": m.simulate_flux_cpu,
           "lidar": m.simulate_lidar_cpu, "four": m.simulate_four_component_cpu, "balance": m.run_energy_balance_cpu,
           "multiband": m.run_energy_balance_multiband_cpu, "leaf": m.run_turbid_leaf_rrt_cpu,
           "brf": m.simulate_brf_cpu}
call = lambda name, scene, **arguments: ENTRIES[name](scene, **arguments)
""",
    "vulkan": """
import os, _trace_vulkan as m
context = m.VulkanContext()
new_scene = lambda: m.VulkanSceneManager(context, os.path.join(os.path.dirname(m.__file__), "trace_closest.spv"))
ENTRIES = {"image": "simulate_backward", "forward": "simulate_forward_radiation", "flux": "simulate_flux",
           "lidar": "simulate_lidar", "four": "simulate_four_component", "balance": "run_energy_balance_gpu",
           "multiband": "run_energy_balance_multiband_gpu", "leaf": "run_turbid_leaf_rrt_gpu", "brf": "simulate_brf",
           "microwave rays": "run_microwave_wavefront"}
call = lambda name, scene, **arguments: getattr(scene, ENTRIES[name])(**arguments)
""",
    "optix twin": registered_programs_prelude((
        "optical_hit", "optical_miss", "backward_optical", "backward_optical_diffuse", "backward_optical_sif_state",
        "backward_optical_reflected_sampled", "backward_optical_thermal", "backward_optical_thermal_sampled",
        "backward_optical_turbid", "backward_optical_turbid_diffuse", "forward_optical", "forward_optical_constant",
        "forward_flux", "forward_flux_constant", "time_resolved_active", "time_resolved_active_constant",
        "four_component", "energy_balance_radiation", "energy_balance_radiation_mesh",
        "energy_balance_radiation_mesh_constant", "passive_microwave", "active_microwave", "microwave_hit",
        "microwave_miss")) + """
ENTRIES = {"image": "simulate", "forward": "simulate_forward", "flux": "simulate_flux", "lidar": "simulate_lidar",
           "four": "simulate_four_component", "balance": "run_energy_balance",
           "multiband": "run_energy_balance_multiband", "leaf": "run_turbid_leaf_rrt",
           "microwave": "simulate_microwave", "active microwave": "simulate_active_microwave"}
call = lambda name, scene, **arguments: getattr(simulator, ENTRIES[name])(scene, **arguments)
""",
}

# The start of a table over those: its imports, a 2 m square ground under a camera 10 m above it, and the
# arguments of a leaf transport of one sample at (1, 1, 1.5) in medium 0 of a scene of two instances.
SCENE_TABLE_HEAD = """
import json
import numpy as np
from host_compiler import set_field_program_requirements
from value_positions import placed_sums

UP = np.float32([[0, 0, 1]] * 4)
GROUND = np.float32([[0, 0, 0], [2, 0, 0], [2, 2, 0], [0, 2, 0]])
SQUARE = [[0, 1, 2], [0, 2, 3]]
CAMERA = np.float32([1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 10, 0, 0, 0, 1])
LEAF = dict(positions=np.float32([[1, 1, 1.5]]), normals=np.float32([[0, 0, 1]]), medium_ids=np.int32([0]),
            instance_ids=np.int32([1]), active_medium_offsets=np.int32([0, 0]), active_medium_ids=np.zeros(0, np.int32),
            active_instance_ids=np.zeros(0, np.int32), n_bands=1, rays_per_sample=4, max_depth=4,
            sun_irradiance=np.float32([800]), sky_diffuse_radiance=np.float32([30]),
            medium_reflectance=np.float32([[0.1]]), medium_back_reflectance=np.float32([[0.1]]),
            medium_transmittance=np.float32([[0.1]]), instance_lw_radiance=np.float32([300, 300]),
            instance_emissivity=np.float32([0.9, 0.9]), sun_dir_x=0.0, sun_dir_y=0.0, sun_dir_z=1.0)
"""

# After SCENE_TABLE_HEAD: scene(), a ground under a camera with the materials, media and settings of its
# arguments; CALLS, the arguments of each simulation over it; run(), its result summed by digest(); and outcome() and
# same(), a run's result or refusal and whether it equals its control's.
SCENE_RUNS = SCENE_TABLE_HEAD + """
# Offsets: 0 a reflectance of 0.3, 1 a black one, 2 the sun, 3 to 5 a leaf reflecting and transmitting 0.6 (more
# than it receives), 6 a sky radiance of 20.
TABLE = [0.3, 0.0, 1000.0, 0.6, 0.6, 0.6, 20.0]
LAMBERTIAN = (14, 0, [], 0, "surface.lambertian")
BLACK = (14, 1, [], 0, "surface.lambertian")
LEAF_ABOVE_ONE = (14, 3, [], 0, "surface.diffuse_transmitter")

def scene(ground=LAMBERTIAN, mesh_material=0, extra=(), turbid=False, leaves=LAMBERTIAN, settings=lambda s: None,
          roof=False, requirements={}, sensor=True, build=True, built=lambda s: None, crown_normals=False):
    # A 2 m ground of material `ground` (material 0; `extra` are materials 1, 2, ...), its mesh naming
    # `mesh_material`, under a vertical sun of 1000 seen by a 2 x 2 nadir camera (`sensor`); `turbid` adds a crown
    # above it (instance 1) whose boundary material (the last one, `leaves`) gives its leaves their optics, its faces
    # with their outward normals where `crown_normals` (Vulkan's images and photon maps need them); `roof` a copy of
    # the ground 1 m above it, facing it. `settings` run before the host's requirements (the helper's, with
    # `requirements` in place), `built` after build().
    s = new_scene()
    s.set_num_bands(1)
    s.upload_spectral_params(TABLE)
    s.set_thermal_mode(False, [550.0])
    for material in (ground,) + tuple(extra):
        s.add_material(*material)
    s.add_instance(s.add_mesh(GROUND, UP, SQUARE, mesh_material), 0, 0, 0)
    if roof:
        s.add_instance(s.add_mesh(GROUND + np.float32([0, 0, 1]), -UP, [[0, 2, 1], [0, 3, 2]], mesh_material), 0, 0, 0)
    if turbid:
        boundary = s.add_material(*leaves)
        s.set_optical_turbid_media([1.0], [0], [1], [0.0], [-1] * boundary + [0])
        v = np.float32([[2 * (k & 1), 2 * (k >> 1 & 1), 1 + k // 4] for k in range(8)])
        quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
        box = [t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))]
        normals = np.zeros((0, 3), np.float32)
        if crown_normals:  # four corners of its own a face, each with the face's normal
            v, box = v[np.ravel(quads)], [t for f in range(0, 24, 4) for t in ((f, f + 1, f + 2), (f, f + 2, f + 3))]
            normals = np.repeat(np.cross(v[1::4] - v[0::4], v[2::4] - v[1::4]) / 4.0, 4, axis=0)
        s.add_instance(s.add_mesh(v, normals, box, boundary), 0, 0, 0)
    s.set_emitter(0, [0.0, 0.0, 1.0], 2)
    if sensor:
        s.set_sensor(0, 2, 2, 2.0, 2.0, CAMERA)
    settings(s)
    set_field_program_requirements(s, turbid=turbid, **requirements)
    if build:
        s.build()
        built(s)
    return s

CALLS = {
    "image": dict(spp=4, max_depth=2),
    "forward": dict(nx=2, ny=2, layer_heights=np.float32([-1, 1]), num_photons=200, num_bands=1),
    "flux": dict(nx=2, ny=2, num_photons=200, num_bands=1),
    "lidar": dict(pulse_origins=np.float32([1, 1, 10]), pulse_directions=np.float32([0, 0, -1]),
                  pulse_times=np.zeros(1), num_pulses=1),
    "four": dict(num_samples=4),
    "multiband": dict(n_bands=1, n_samples=4, sun_irradiance=np.float32([1000]), sky_diffuse_radiance=np.float32([0]),
                      sun_dir_x=0.0, sun_dir_y=0.0, sun_dir_z=1.0, two_sided=True),
    # Longwave: what each face absorbs of the others' emission.
    "balance": dict(band_type=1, n_samples=16, sun_irradiance=0.0, sky_diffuse_radiance=0.0, sky_lw_radiance=0.0,
                    sun_dir_x=0.0, sun_dir_y=0.0, sun_dir_z=1.0, two_sided=True),
    "leaf": LEAF,
}

def digest(result):
    # Every array of a result, summed in double, and its sums weighted by place along each axis longer than one
    # (where its values lie: a map flipped, or its bands shifted, sums alike), each to 6 digits: the runs compared
    # take the same paths, but a module may choose another program for another set of materials.
    if isinstance(result, dict):
        return sorted((k, digest(v)) for k, v in result.items() if k != "_execution")
    if isinstance(result, (list, tuple)):
        return [digest(v) for v in result]
    values = np.asarray(result, np.float64)
    return " ".join(f"{x:.6g}" for x in [float(np.sum(values))] + placed_sums(values))

def run(name, arguments={}, **scene_arguments):
    turbid = scene_arguments.pop("turbid", False) or name == "leaf"
    return digest(call(name, scene(turbid=turbid, **scene_arguments), **{**CALLS[name], **arguments}))

def outcome(make):
    try:
        return ["ok", make()]
    except Exception as e:
        return [type(e).__name__, str(e)]

def same(make, reference):
    # ["ok", True] when both runs agree, else what the first one gave.
    got = outcome(make)
    return ["ok", True] if got == outcome(reference) and got[0] == "ok" else got
"""


def table_rows(module, code, timeout=120, by_row=False):
    """The rows that `code` prints on `module` ("embree", "vulkan" or "optix twin", which is skipped where its
    twin is not built). `by_row`: each row has its own time limit (the entry sweep's, by what it runs), the child
    printing row(name) before it; a hang names the module and the row instead of the whole table timing out."""
    if module == TWIN_MODULE and (TWIN is None or TEST_LIBRARY is None):
        pytest.skip("the OptiX module's test twin and test library are not built")
    if by_row:
        code = ROWS_MARKED + code
        arguments = twin_child(code, TEST_LIBRARY) if module == TWIN_MODULE else (code, None)
        returncode, stdout, stderr = run_child_by_rows(*arguments)
    else:
        done = run_twin(code, TEST_LIBRARY, timeout=timeout) if module == TWIN_MODULE else run_child(code, timeout)
        returncode, stdout, stderr = done.returncode, done.stdout, done.stderr
    lines = [line for line in stdout.strip().splitlines() if not line.startswith(ROW_MARKER)]
    assert returncode == 0 and lines[-1:] == ["ok"], (
        f"{module}: child exited {returncode}\n--- stdout\n{stdout[-3000:]}\n--- stderr\n{stderr[-3000:]}")
    return json.loads(lines[-2])


# Child code of a table whose rows each have their own time limit: row(name) before each row.
ROWS_MARKED = f"""
def row(name):
    print({ROW_MARKER!r} + name, flush=True)
    return name
"""
