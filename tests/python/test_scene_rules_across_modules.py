"""Scene states that would make a simulation's result wrong are refused alike by every module, at the simulation
and before any work: leaf optics that create energy under the refusing energy policy, and per-primitive SIF spectra
published for another band count than the scene's; and scene modes that change what a simulation reads are read
alike: a shortwave leaf transport in a scene built for emission, an image of a SIF-only mode set after the build.
Each module runs the table in a child process, so that a crash fails the test instead of ending the runner."""

import json
import os
import sys

import pytest
from child_process import run_child

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "optix"))
from optix_environment import TEST_LIBRARY, TWIN, registered_programs_prelude, run_twin  # noqa: E402

# Each prelude defines new_scene() and call(name, scene, **arguments) over the module's own entry points.
PRELUDES = {
    "embree": """
import _trace_embree as m
new_scene = m.EmbreeSceneManager
ENTRIES = {"image": m.simulate_cpu, "forward": m.simulate_forward_cpu, "flux": m.simulate_flux_cpu,
           "lidar": m.simulate_lidar_cpu, "multiband": m.run_energy_balance_multiband_cpu,
           "leaf": m.run_turbid_leaf_rrt_cpu}
call = lambda name, scene, **arguments: ENTRIES[name](scene, **arguments)
""",
    "vulkan": """
import os, _trace_vulkan as m
context = m.VulkanContext()
new_scene = lambda: m.VulkanSceneManager(context, os.path.join(os.path.dirname(m.__file__), "trace_closest.spv"))
ENTRIES = {"image": "simulate_backward", "forward": "simulate_forward_radiation", "flux": "simulate_flux",
           "lidar": "simulate_lidar", "multiband": "run_energy_balance_multiband_gpu", "leaf": "run_turbid_leaf_rrt_gpu"}
call = lambda name, scene, **arguments: getattr(scene, ENTRIES[name])(**arguments)
""",
    "optix twin": registered_programs_prelude((
        "optical_hit", "optical_miss", "backward_optical", "backward_optical_diffuse", "backward_optical_sif_state",
        "forward_optical_constant", "forward_flux_constant", "time_resolved_active_constant",
        "energy_balance_radiation", "energy_balance_radiation_mesh_constant")) + """
ENTRIES = {"image": "simulate", "forward": "simulate_forward", "flux": "simulate_flux", "lidar": "simulate_lidar",
           "multiband": "run_energy_balance_multiband", "leaf": "run_turbid_leaf_rrt"}
call = lambda name, scene, **arguments: getattr(simulator, ENTRIES[name])(scene, **arguments)
""",
}

TABLE = """
import json
import numpy as np
from host_compiler import set_field_program_requirements

UP = np.float32([[0, 0, 1]] * 4)
GROUND = np.float32([[0, 0, 0], [2, 0, 0], [2, 2, 0], [0, 2, 0]])
SQUARE = [[0, 1, 2], [0, 2, 3]]
CAMERA = np.float32([1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 10, 0, 0, 0, 1])

def leaf_scene(energy_policy, turbid=False, thermal=False):
    # A leaf reflecting and transmitting 0.6 on both faces under a vertical sun of 1000; `turbid` adds a
    # crown above it whose boundary is a plain lambertian material; `thermal` builds it for emission.
    s = new_scene()
    s.set_num_bands(1)
    s.upload_spectral_params([0.6, 0.6, 0.6, 1000.0, 0.3])
    s.set_thermal_mode(thermal, [550.0])
    leaf = s.add_material(14, 0, [], energy_policy, "surface.diffuse_transmitter")
    s.add_instance(s.add_mesh(GROUND, UP, SQUARE, leaf), 0, 0, 0)
    if turbid:
        boundary = s.add_material(14, 4, [], 0, "surface.lambertian")
        s.set_optical_turbid_media([1.0], [0], [1], [0.0], [-1, 0])
        v = np.float32([[2 * (k & 1), 2 * (k >> 1 & 1), 1 + k // 4] for k in range(8)])
        quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
        box = [t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))]
        s.add_instance(s.add_mesh(v, np.zeros((0, 3), np.float32), box, boundary), 0, 0, 0)
    s.set_emitter(0, [0.0, 0.0, 1.0], 3)
    s.set_sensor(0, 2, 2, 2.0, 2.0, CAMERA)
    set_field_program_requirements(s, turbid=turbid)
    s.build()
    return s

def sif_scene(n_sif_bands, mode_after_build=False):
    # A lambertian ground in a two-band SIF-only image, its fluorescence published for `n_sif_bands` bands;
    # `mode_after_build`: built for reflected light without the per-primitive tables, then made SIF-only.
    s = new_scene()
    s.set_populate_primitive_soa(not mode_after_build)
    s.set_num_bands(2)
    s.upload_spectral_params([0.3, 0.3, 1000.0, 1000.0])
    s.set_thermal_mode(False, [690.0, 740.0])
    s.add_instance(s.add_mesh(GROUND, UP, SQUARE, s.add_material(14, 0, [], 0, "surface.lambertian")), 0, 0, 0)
    s.set_emitter(0, [0.0, 0.0, 1.0], 2)
    s.set_sensor(0, 2, 2, 2.0, 2.0, CAMERA)
    s.set_sif_only_mode(not mode_after_build)
    set_field_program_requirements(s)
    s.build()
    s.set_sif_only_mode(True)
    spectra = np.full(2 * n_sif_bands, 0.01, np.float32)
    s.set_primitive_sif_spectra_sided(spectra, spectra, n_sif_bands)
    return s

LEAF = dict(positions=np.float32([[1, 1, 1.5]]), normals=np.float32([[0, 0, 1]]), medium_ids=np.int32([0]),
            instance_ids=np.int32([1]), active_medium_offsets=np.int32([0, 0]), active_medium_ids=np.zeros(0, np.int32),
            active_instance_ids=np.zeros(0, np.int32), n_bands=1, rays_per_sample=4, max_depth=4,
            sun_irradiance=np.float32([800]), sky_diffuse_radiance=np.float32([30]),
            medium_reflectance=np.float32([[0.1]]), medium_back_reflectance=np.float32([[0.1]]),
            medium_transmittance=np.float32([[0.1]]), instance_lw_radiance=np.float32([300, 300]),
            instance_emissivity=np.float32([0.9, 0.9]), sun_dir_x=0.0, sun_dir_y=0.0, sun_dir_z=1.0)
CALLS = {
    "image": ("image", dict(spp=4, max_depth=2)),
    "forward photons": ("forward", dict(nx=2, ny=2, layer_heights=np.float32([-1, 1]), num_photons=100, num_bands=1)),
    "flux map": ("flux", dict(nx=2, ny=2, num_photons=100, num_bands=1)),
    "LiDAR": ("lidar", dict(pulse_origins=np.float32([1, 1, 10]), pulse_directions=np.float32([0, 0, -1]),
                            pulse_times=np.zeros(1), num_pulses=1)),
    "multiband energy balance": ("multiband", dict(n_bands=1, n_samples=4, sun_irradiance=np.float32([1000]),
                                                   sky_diffuse_radiance=np.float32([0]), sun_dir_x=0.0,
                                                   sun_dir_y=0.0, sun_dir_z=1.0, two_sided=True)),
}

def outcome(make):
    try:
        return ["ok", make()]
    except Exception as e:
        return [type(e).__name__, str(e)]

def mean_image(scene):
    return round(float(np.mean(call("image", scene, spp=4, max_depth=2)["payload"])), 4)

rows = {name: outcome(lambda: call(entry, leaf_scene(0), **arguments) and None)
        for name, (entry, arguments) in CALLS.items()}
def leaf_payload(scene):
    return [a.tolist() for a in call("leaf", scene, **LEAF)["payload"]]

rows["leaf transport"] = outcome(lambda: call("leaf", leaf_scene(0, turbid=True), **LEAF) and None)
rows["leaf transport built for emission"] = outcome(
    lambda: call("leaf", leaf_scene(0, turbid=True, thermal=True), **LEAF) and None)
rows["rescaled leaf transport built for emission"] = outcome(
    lambda: leaf_payload(leaf_scene(1, turbid=True, thermal=True)) == leaf_payload(leaf_scene(1, turbid=True)))
rows["rescaled image"] = outcome(lambda: mean_image(leaf_scene(1)))
def sky_past_the_table(entry, arguments):
    # A sky whose block starts past the 5-value table: the setter takes it, the simulation refuses it.
    s = leaf_scene(1)
    return outcome(lambda: s.set_hw_sky(100, 0.0, 0.0, 1.0)) + outcome(lambda: call(entry, s, **arguments) and None)

for name in ("image", "forward photons", "flux map"):
    rows[f"{name} under a sky past the table"] = sky_past_the_table(*CALLS[name])
rows["SIF of one band in two"] = outcome(lambda: mean_image(sif_scene(1)))
rows["SIF of three bands in two"] = outcome(lambda: mean_image(sif_scene(3)))
rows["SIF of two bands in two"] = outcome(lambda: mean_image(sif_scene(2)))
rows["SIF-only mode set after the build"] = outcome(lambda: mean_image(sif_scene(2, mode_after_build=True)))
print(json.dumps(rows))
print("ok")
"""

BACKEND = {"embree": "Embree", "vulkan": "Vulkan", "optix twin": "OptiX"}


@pytest.fixture(scope="module", params=list(PRELUDES))
def module_rows(request):
    module = request.param
    if module == "optix twin" and (TWIN is None or TEST_LIBRARY is None):
        pytest.skip("the OptiX module's test twin and test library are not built")
    code = PRELUDES[module] + TABLE
    done = run_twin(code, TEST_LIBRARY) if module == "optix twin" else run_child(code)
    lines = done.stdout.strip().splitlines()
    assert done.returncode == 0 and lines[-1:] == ["ok"], (
        f"child exited {done.returncode}\n--- stdout\n{done.stdout[-3000:]}\n--- stderr\n{done.stderr[-3000:]}")
    return module, json.loads(lines[-2])


def test_leaf_optics_above_one_are_refused_by_every_simulation_that_reads_them(module_rows):
    _, rows = module_rows
    refused = ["ValueError", "material 0 band 0 reflectance plus transmittance must be at most 1; give add_material "
                             "energy_policy=1 to divide them by their larger sum, or lower them in the spectral table"]
    for name in ("image", "forward photons", "flux map", "LiDAR", "multiband energy balance", "leaf transport",
                 "leaf transport built for emission"):
        assert rows[name] == refused, name
    # The policy that rescales them renders the leaf with its optics divided by 1.2: 0.5 of the sun, reflected.
    assert rows["rescaled image"] == ["ok", round(0.5 * 1000.0 / 3.141592653589793, 4)]
    # A shortwave leaf transport reads the shortwave optics whatever mode the scene was built in.
    assert rows["rescaled leaf transport built for emission"] == ["ok", True]


def test_a_sky_block_past_the_spectral_table_is_taken_and_refused_by_every_simulation_that_reads_it(module_rows):
    module, rows = module_rows
    refused = "Hosek-Wilkie sky spectral offset 100 with 1 bands reads past the spectral parameter table of 5 values"
    for name in ("image", "forward photons", "flux map"):
        if module == "vulkan" and name == "image":  # the image pass checks the sky's blocks itself, first
            refused_here = "Vulkan: Hosek-Wilkie coefficients are outside the spectral parameter buffer"
        else:
            refused_here = refused
        assert rows[f"{name} under a sky past the table"] == ["ok", None, "IndexError", refused_here], name


def test_sif_spectra_of_another_band_count_are_refused_by_every_image(module_rows):
    module, rows = module_rows

    def refused(n_sif_bands):
        return ["ValueError", f"{BACKEND[module]}: primitive SIF band count must match the simulation bands "
                              f"(n_sif_bands {n_sif_bands}, simulation bands 2)"]

    assert rows["SIF of one band in two"] == refused(1)
    assert rows["SIF of three bands in two"] == refused(3)
    assert rows["SIF of two bands in two"] == ["ok", 0.01]
    assert rows["SIF-only mode set after the build"] == ["ok", 0.01]
