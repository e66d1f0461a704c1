"""Inputs the simulations answer rather than refuse: zero work gives zeros, values a run clamps or does not read
are taken, sentinels keep their meaning, and TARN_MAX_DEPTH replaces the depth before it is checked. Each row is one
input and its result on each module (where a GPU module refuses a count its own pass needs, the row says so); the
README's table of what each module answers and refuses, and with which exception, is run row by row too. Each
module runs the table in a child process, so that a crash fails the test instead of ending the runner."""

import os
import re

import pytest
from module_tables import table_rows
from optix_environment import registered_programs_prelude  # on the path module_tables gives

# Each prelude defines new_scene(), call(entry, scene, **arguments) of an entry by the CPU module's name without its
# suffix, and, in the CPU module's words, eb (one band: the sun and sky as numbers, `split` the three split-optics
# arrays), ebm (multiband) and ebm_unlit (multiband without sun and sky arrays, or one value each where the module
# needs them); SKIP names the rows whose argument the module does not take.
PRELUDES = {
    "embree": """
import _trace_embree as m
new_scene = m.EmbreeSceneManager
call = lambda entry, s, **arguments: getattr(m, entry + "_cpu")(s, **arguments)
SKIP = set()

def eb(s, n_samples=8, sun=1000.0, albedos=None, split=(None, None, None)):
    return m.run_energy_balance_cpu(s, n_samples=n_samples, sun_irradiance=[sun], sky_diffuse_radiance=[10.0],
                                    sw_albedos=albedos, sw_reflectance=split[0], sw_back_reflectance=split[1],
                                    sw_transmittance=split[2])

def ebm(s, n_bands=1, **arguments):
    return m.run_energy_balance_multiband_cpu(s, n_bands, sun_irradiance=np.full(n_bands, 1000.0, np.float32),
                                              sky_diffuse_radiance=np.full(n_bands, 10.0, np.float32),
                                              **arguments)["payload"]

def ebm_unlit(s, n_bands):
    return m.run_energy_balance_multiband_cpu(s, n_bands)["payload"]
""",
    "vulkan": """
import os, _trace_vulkan as m
context = m.VulkanContext()
new_scene = lambda: m.VulkanSceneManager(context, os.path.join(os.path.dirname(m.__file__), "trace_closest.spv"))
METHODS = {"simulate": "simulate_backward", "simulate_forward": "simulate_forward_radiation",
           "run_turbid_leaf_rrt": "run_turbid_leaf_rrt_gpu"}
call = lambda entry, s, **arguments: getattr(s, METHODS.get(entry, entry))(**arguments)
SKIP = {"single band, split optics not read", "forward, BRF directions at or below the horizon"}

def eb(s, n_samples=8, sun=1000.0, albedos=None, split=None):
    albedos = np.zeros(0, np.float32) if albedos is None else albedos
    return s.run_energy_balance_gpu(0, n_samples, sun, 10.0, 0.0, 0.0, 0.0, 1.0, True, albedos)

def ebm(s, n_bands=1, n_samples=8, sw_albedos=None, **arguments):
    albedos = np.zeros(0, np.float32) if sw_albedos is None else sw_albedos
    return s.run_energy_balance_multiband_gpu(n_bands, n_samples, np.full(n_bands, 1000.0, np.float32),
                                              np.full(n_bands, 10.0, np.float32), 0.0, 0.0, 1.0, True,
                                              sw_albedos=albedos, **arguments)["payload"]

def ebm_unlit(s, n_bands):
    one = np.zeros(1, np.float32)
    return s.run_energy_balance_multiband_gpu(n_bands, 8, one, one, 0.0, 0.0, 1.0, True)["payload"]
""",
    "optix twin": registered_programs_prelude((
        "optical_hit", "optical_miss", "backward_optical_diffuse", "forward_optical_constant", "forward_flux_constant",
        "four_component", "time_resolved_active_constant", "energy_balance_radiation",
        "energy_balance_radiation_mesh_constant")) + """
call = lambda entry, s, **arguments: getattr(simulator, entry)(s, **arguments)
SKIP = {"single band, split optics not read"}

def eb(s, n_samples=8, sun=1000.0, albedos=None, split=None):
    return simulator.run_energy_balance(s, n_samples=n_samples, sun_irradiance=sun, sky_diffuse_radiance=10.0,
                                        sw_albedos=albedos)

def ebm(s, n_bands=1, **arguments):
    return simulator.run_energy_balance_multiband(s, n_bands, sun_irradiance=np.full(n_bands, 1000.0, np.float32),
                                                  sky_diffuse_radiance=np.full(n_bands, 10.0, np.float32),
                                                  **arguments)["payload"]

def ebm_unlit(s, n_bands):
    return simulator.run_energy_balance_multiband(s, n_bands)["payload"]
""",
}

# The scenes and calls the tables share.
HEAD = """
import json, os
import numpy as np
from host_compiler import set_field_program_requirements
from scene_fixtures import NO_NORMALS, SQUARE, box

image = lambda s, **arguments: call("simulate", s, **arguments)["payload"]
forward = lambda s, **arguments: call("simulate_forward", s, **arguments)
flux = lambda s, **arguments: call("simulate_flux", s, **arguments)
four = lambda s, **arguments: call("simulate_four_component", s, **arguments)
lidar = lambda s, **arguments: call("simulate_lidar", s, **arguments)
leaf = lambda s, **arguments: call("run_turbid_leaf_rrt", s, **arguments)["payload"]

UP = np.float32([[0, 0, 1]] * 4)
CAMERA = np.float32([1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 10, 0, 0, 0, 1])

def quad(z, size=2.0):
    return np.float32([[0, 0, z], [size, 0, z], [size, size, z], [0, size, z]])

def layers(count):
    # `count` plates of two primitives, 0.25 apart, whose material takes the caller's optics.
    s = new_scene()
    s.set_num_bands(1)
    s.upload_spectral_params([0.5])
    s.set_thermal_mode(False, [550.0])
    material = s.add_material(0, 0)
    for k in range(count):
        s.add_instance(s.add_mesh(quad(0.25 * k), NO_NORMALS, SQUARE, material), 0, 0, 0)
    set_field_program_requirements(s, "thermal_surface")
    s.build()
    return s

def ground(turbid=False, sky=None, bands=1, thermal=False, normals=True, sensor=True, requirements=True, built=True,
           roof=False, wavelengths=None):
    # A lambertian ground of reflectance 0.3 under a vertical sun of 1000 (and the sky at offset `sky`: 2 is a sky
    # of 10); `turbid` adds a crown of foliage above it, whose boundary material, a lambertian one, gives its leaves
    # their optics, and `roof` a plate at 3 m above both that reflects nothing and transmits 0.5 (the last
    # instance).
    # `bands` is the scene's band count; `thermal` its thermal mode, the ground at the material's 300 K,
    # `wavelengths` its band wavelengths. The others leave out the ground's normals, the sensor, the requirements or
    # the build.
    s = new_scene()
    s.set_num_bands(bands)
    s.upload_spectral_params([0.3, 1000.0, 10.0, 0.0, 0.0, 0.5])
    s.set_thermal_mode(thermal, wavelengths or [10000.0 if thermal else 550.0])
    soil = s.add_material(14, 0, [0.0, 0.0, 300.0] if thermal else [], 0, "surface.lambertian")
    s.add_instance(s.add_mesh(quad(0.0), UP if normals else NO_NORMALS, SQUARE, soil), 0, 0, 0)
    if turbid:
        boundary = s.add_material(14, 0, [], 0, "surface.lambertian")
        plate = s.add_material(14, 3, [], 0, "surface.diffuse_transmitter") if roof else None
        s.set_optical_turbid_media([1.0], [0], [1], [0.0], [-1, 0] + [-1] * roof)
        crown, triangles = box((0, 0, 1), (2, 2, 2))
        s.add_instance(s.add_mesh(crown, NO_NORMALS, triangles, boundary), 0, 0, 0)
        if roof:
            s.add_instance(s.add_mesh(quad(3.0), UP, SQUARE, plate), 0, 0, 0)
    s.set_emitter(0, [0.0, 0.0, 1.0], 1)
    if sky is not None:
        s.set_sky(sky)
    if sensor:
        s.set_sensor(0, 2, 2, 2.0, 2.0, CAMERA)
    if requirements:
        set_field_program_requirements(s, "thermal_surface" if thermal else "optical_surface", turbid=turbid)
    if built:
        s.build()
    return s

def arrays(result):
    values = result.values() if isinstance(result, dict) else result
    return [np.asarray(a) for a in values if isinstance(a, np.ndarray)]

def empty(result):
    # Each array's shape and whether it holds anything but zeros.
    return [[list(a.shape), bool(a.any())] for a in arrays(result)]

def zeros(result):
    return "zeros" if all(not a.any() for a in arrays(result)) else "not zeros"

def same(a, b):
    return all(np.array_equal(x, y) for x, y in zip(arrays(a), arrays(b), strict=True))

def optics(value, count=4):
    return np.full(count, value, np.float32)

def outcome(make):
    try:
        return ["ok", make()]
    except Exception as e:
        return [type(e).__name__, str(e)]

def with_depth_override(make):
    os.environ["TARN_MAX_DEPTH"] = "4"
    try:
        return make()
    finally:
        del os.environ["TARN_MAX_DEPTH"]

L, P, G, C, SKY = layers(2), layers(1), ground(), ground(turbid=True), ground(sky=2)
LEAF = dict(positions=np.float32([[1, 1, 1.5]]), normals=np.float32([[0, 0, 1]]), medium_ids=np.int32([0]),
            instance_ids=np.int32([1]), active_medium_offsets=np.int32([0, 0]), active_medium_ids=np.zeros(0, np.int32),
            active_instance_ids=np.zeros(0, np.int32), n_bands=1, rays_per_sample=8, max_depth=4,
            sun_irradiance=np.float32([800]), sky_diffuse_radiance=np.float32([30]),
            medium_reflectance=np.float32([[0.1]]), medium_back_reflectance=np.float32([[0.1]]),
            medium_transmittance=np.float32([[0.1]]), instance_lw_radiance=np.float32([300, 300]),
            instance_emissivity=np.float32([0.9, 0.9]))
def leaf_with(**changes):
    return leaf(C, **dict(LEAF, **changes))
def roofed_leaf(**changes):
    # The sample of leaf_with under the roof, whose scene has a third instance.
    return leaf(ground(turbid=True, roof=True), **dict(LEAF, instance_lw_radiance=np.float32([300] * 3),
                                                      instance_emissivity=np.float32([0.9] * 3), **changes))
THERMAL = dict(thermal_mode=True, instance_lw_radiance=np.float32([0, 0]))
FORWARD = dict(nx=2, ny=2, layer_heights=np.float32([-1, 1]), num_photons=200, num_bands=1)
FLUX = dict(nx=2, ny=2, num_photons=200, num_bands=1)
PULSES = dict(pulse_origins=np.float32([1, 1, 10, 0.5, 0.5, 10]), pulse_directions=np.float32([0, 0, -1, 0, 0, -1]),
              pulse_times=np.zeros(2), num_pulses=2, beam_half_angle_rad=0.01)

def lidar_points(**arguments):
    out = lidar(G, **dict(PULSES, **arguments))
    return out["points"].tolist(), out["waveform"].tolist()

def perspective_four():
    s = ground()
    ortho = four(s, num_samples=4)
    s.set_sensor(1, 2, 2, 2.0, 2.0, CAMERA)
    return same(four(s, num_samples=4), ortho)

# Every simulation of a scene of no bands (set_num_bands(0)), with the band counts of its call at 0.
def bare(**changes):
    return ground(bands=0, **changes)
NO_BANDS = {
    "image": lambda: empty(call("simulate", bare(), spp=2, max_depth=2,
                                outputs=("radiance", "standard_error", "scattering_order"), max_output_order=1)),
    "thermal image": lambda: empty([image(bare(thermal=True), spp=2, max_depth=2)]),
    "BRF": lambda: empty(call("simulate_brf", bare(), directions=np.float32([0, 0, 1, 0.6, 0, 0.8]), num_photons=64)),
    "forward": lambda: empty(forward(bare(), **dict(FORWARD, num_bands=0))),
    "flux": lambda: empty(flux(bare(), **dict(FLUX, num_bands=0))),
    "LiDAR": lambda: empty(lidar(bare(), **PULSES)),
    "four-component": lambda: same(four(bare(), num_samples=4), four(G, num_samples=4)),
    "single-band energy balance": lambda: same(eb(bare()), eb(G)),
    "multiband energy balance": lambda: empty(ebm(bare(), n_bands=0)),
    "leaf transport": lambda: empty(leaf(bare(turbid=True), **dict(
        LEAF, n_bands=0, sun_irradiance=np.zeros(0, np.float32), sky_diffuse_radiance=np.zeros(0, np.float32),
        **dict.fromkeys(["medium_reflectance", "medium_back_reflectance", "medium_transmittance"],
                        np.zeros((1, 0), np.float32))))),
}

def tops(payload):
    return [round(float(x), 2) for x in np.asarray(payload[0]).ravel()]
"""

TABLE = HEAD + """
ROWS = {
    "single band, no samples": lambda: zeros(eb(L, n_samples=0)),
    "single band, albedos at or below 0": lambda: same(eb(L, albedos=optics(-0.5)), eb(L, albedos=optics(0.0))),
    "single band, negative sun": lambda: same(eb(L, sun=-5.0), eb(L, sun=0.0)),
    "single band, split optics not read": lambda: same(eb(L, split=(optics(0.9), optics(1.5), optics(-1.0))), eb(L)),
    "multiband, no bands": lambda: [list(a.shape) for a in ebm(L, n_bands=0)[:5]],
    "multiband, no samples": lambda: zeros(ebm(L, n_samples=0)),
    # One plate under a sky of 10 and a vertical sun of 1000, absorbing 0.8: a path of no surface event sees the
    # sky (pi 10) on the top face and the bottom face; a path that may not start adds nothing to the direct sun.
    "multiband, depth 0": lambda: tops(ebm(P, max_depth=0, sw_albedos=optics(0.2, 2))),
    "multiband, negative depth": lambda: tops(ebm(P, max_depth=-1, sw_albedos=optics(0.2, 2))),
    "multiband, optics outside [0, 1]": lambda: same(
        ebm(L, sw_reflectance=optics(1.5), sw_back_reflectance=optics(-1.0), sw_transmittance=optics(0.7)),
        ebm(L, sw_reflectance=optics(1.0), sw_back_reflectance=optics(0.0), sw_transmittance=optics(0.7))),
    "multiband, reflectance plus transmittance above 1": lambda: same(
        ebm(L, sw_reflectance=optics(0.7), sw_back_reflectance=optics(0.7), sw_transmittance=optics(0.7)),
        ebm(L, sw_reflectance=optics(0.7), sw_back_reflectance=optics(0.7), sw_transmittance=optics(0.3))),
    "multiband, albedos outside [0, 1]": lambda: [
        same(ebm(L, sw_albedos=optics(1.5)), ebm(L, sw_albedos=optics(1.0))),
        same(ebm(L, sw_albedos=optics(-0.5)), ebm(L, sw_albedos=optics(0.0)))],
    "leaf transport, no rays": lambda: zeros(leaf_with(rays_per_sample=0)),
    "leaf transport, depth 0": lambda: (lambda p: [bool(p[0].any()), bool(p[1].any())])(leaf_with(max_depth=0)),
    # Without sky, walks of one event gather nothing here: the upper face's top is the sun's part alone. In the open
    # it is direct_top times sunlit_probability; under a roof of transmittance 0.5 nothing, as direct_top and
    # sunlit_probability: the roof shadows the beam, and what it transmits reaches the sample only through walks
    # that meet it, which one event does not allow here.
    "leaf transport, sun through a transmitting roof": lambda: (lambda open_, roofed: [
        bool(np.isclose(open_[0][0, 0], open_[2][0, 0] * open_[4][0], rtol=1e-6)),
        round(float(roofed[0][0, 0] / open_[0][0, 0]), 6), bool(roofed[2].any()), bool(roofed[4].any())])(
        *(make(max_depth=1, sky_diffuse_radiance=np.float32([0])) for make in (leaf_with, roofed_leaf))),
    "leaf transport, emissivity outside [0, 1]": lambda: same(
        leaf_with(instance_emissivity=np.float32([-1.0, 1.5]), **THERMAL),
        leaf_with(instance_emissivity=np.float32([0.0, 1.0]), **THERMAL)),
    "leaf transport, instance outside the scene": lambda: same(
        leaf_with(instance_ids=np.int32([7]), **THERMAL), leaf_with(instance_ids=np.int32([-1]), **THERMAL)),
    # The scene has two instances: 2 is the first id past its instance arrays.
    "leaf transport, instance just past the scene": lambda: same(
        leaf_with(instance_ids=np.int32([2]), **THERMAL), leaf_with(instance_ids=np.int32([-1]), **THERMAL)),
    "leaf transport, negative sun": lambda: same(
        leaf_with(sun_irradiance=np.float32([-100])), leaf_with(sun_irradiance=np.float32([0]))),
    "leaf transport, medium optics not read": lambda: same(
        leaf_with(medium_reflectance=np.float32([[0.9]]), medium_transmittance=np.float32([[1.5]])), leaf_with()),
    "leaf transport, NaN medium optics": lambda: same(
        leaf_with(medium_back_reflectance=np.float32([[np.nan]])), leaf_with()),
    "image, depth 0": lambda: zeros([image(G, spp=2, max_depth=0)]),
    "image, depth 0 under TARN_MAX_DEPTH=4": lambda: same(
        [with_depth_override(lambda: image(G, spp=2, max_depth=0))], [image(G, spp=2, max_depth=4)]),
    "forward, no photons": lambda: zeros(forward(G, **dict(FORWARD, num_photons=0))),
    "forward, depth 0": lambda: zeros(forward(G, **dict(FORWARD, max_depth=0))),
    "forward, depth 0 under TARN_MAX_DEPTH=4": lambda: same(
        with_depth_override(lambda: forward(G, **dict(FORWARD, max_depth=0))),
        forward(G, **dict(FORWARD, max_depth=4))),
    "flux, depth 0": lambda: zeros(flux(G, **dict(FLUX, max_depth=0))),
    "flux, depth 0 under TARN_MAX_DEPTH=4": lambda: same(
        with_depth_override(lambda: flux(G, **dict(FLUX, max_depth=0))), flux(G, **dict(FLUX, max_depth=4))),
    "forward, sun chance outside [0, 1]": lambda: [
        same(forward(SKY, **dict(FORWARD, prob_sun=-0.5)), forward(SKY, **dict(FORWARD, prob_sun=0.0))),
        same(forward(SKY, **dict(FORWARD, prob_sun=1.5)), forward(SKY, **dict(FORWARD, prob_sun=1.0)))],
    "flux, sun chance outside [0, 1]": lambda: [
        same(flux(SKY, **dict(FLUX, prob_sun=-0.5)), flux(SKY, **dict(FLUX, prob_sun=0.0))),
        same(flux(SKY, **dict(FLUX, prob_sun=1.5)), flux(SKY, **dict(FLUX, prob_sun=1.0)))],
    # The ground lies below the first bound, so it counts in layer 0 as it does in [-1, 1].
    "forward, layer heights that do not increase": lambda: same(
        forward(G, **dict(FORWARD, layer_heights=np.float32([1, -1]))), forward(G, **FORWARD)),
    "forward, BRF directions at or below the horizon": lambda: [bool(row.any()) for row in forward(
        G, **dict(FORWARD, brf_directions=np.float32([0, 0, -1, 0, 0, 0, 0, 0, 1]), num_brf_dirs=3))["brf"]],
    "four-component, terrain -2": lambda: same(four(G, terrain_instance_id=-2), four(G, terrain_instance_id=-1)),
    "four-component, perspective sensor": perspective_four,
    "LiDAR, no returns kept": lambda: lidar(G, **dict(PULSES, max_returns_per_pulse=0))["num_returns"],
    "LiDAR, negative beam samples": lambda: (
        lidar_points(beam_samples_per_dim=-3) == lidar_points(beam_samples_per_dim=1)),
    "LiDAR direct mode, beam samples 0": lambda: (
        lidar_points(direct_mode=True, beam_samples_per_dim=0) == lidar_points(direct_mode=True)),
    "no bands": lambda: {name: outcome(make) for name, make in NO_BANDS.items()},
}

def answer(make, meaning=None):
    # What a run gives: refused (its exception), or an answer of arrays that are all empty or all zero; for a row
    # whose cell says what the values are, `meaning` (its words and their check against a control) gives the words
    # where the values hold them.
    got = outcome(make)
    if got[0] == "ok" and meaning is not None:
        words, holds = meaning
        got[1] = words if holds(got[1]) else "other values"
    elif got[0] == "ok":
        found = arrays(got[1]) if isinstance(got[1], (dict, tuple, list)) else []
        got[1] = ("empty" if found and all(a.size == 0 for a in found) else
                  "zeros" if found and not any(a.any() for a in found) else "answered")
    return got

def direct_sun_alone(payload):
    # The upper face (normal up, sun at the zenith) keeps the sun's part of top alone: what it absorbs unshadowed
    # times the media's transmittance, nothing below; under a roof of transmittance 0.5 nothing at all.
    top, bottom, direct, _, sunlit = payload
    roofed = roofed_leaf(max_depth=0)
    return (np.isclose(top[0, 0], direct[0, 0] * sunlit[0], rtol=1e-6) and direct[0, 0] == np.float32(800 * 0.7)
            and 0 < sunlit[0] < 1 and not bottom.any() and not any(a.any() for a in roofed[:5]))

def sun_and_sky_alone(payload):
    # The plate absorbs 0.8 of the vertical sun and of the sky of 10 on its top face, and of the sky below.
    top, bottom, direct, _, sunlit = payload[:5]
    return (tops(payload) == [round(0.8 * (1000.0 + 3.1415927 * 10.0), 2)] * 2 and
            np.allclose(bottom, 0.8 * 3.1415927 * 10.0) and np.allclose(direct, 800.0) and np.all(sunlit == 1))

def no_points(out):
    # No point kept, the waveform as with the points (Vulkan adds a bin's returns in arrival order: within float
    # rounding).
    kept = lidar(G, **PULSES)
    return (out["points"].shape == (0, 8) and len(kept["points"]) > 0 and out["waveform"].any() and
            np.allclose(out["waveform"], kept["waveform"], rtol=1e-5, atol=0))

def rendered(payload):
    # The image of the ground whose normals are given.
    return payload.any() and np.array_equal(payload, image(G, **IMAGE))

NO_PULSES = dict(pulse_origins=np.zeros(0, np.float32), pulse_directions=np.zeros(0, np.float32),
                 pulse_times=np.zeros(0), num_pulses=0)
IMAGE = dict(spp=2, max_depth=2)
# The README's rows, by their first cell.
README_ROWS = {
    "image `spp` 0": lambda: call("simulate", G, spp=0, max_depth=2),
    "image `max_depth` 0": lambda: call("simulate", G, spp=2, max_depth=0),
    "BRF `num_photons` 0": lambda: call("simulate_brf", G, directions=np.float32([0, 0, 1]), num_photons=0),
    "forward `num_photons` 0": lambda: forward(G, **dict(FORWARD, num_photons=0)),
    "forward `max_depth` 0": lambda: forward(G, **dict(FORWARD, max_depth=0)),
    "flux `num_photons` 0": lambda: flux(G, **dict(FLUX, num_photons=0)),
    "flux `max_depth` 0": lambda: flux(G, **dict(FLUX, max_depth=0)),
    "four-component `num_samples` 0": lambda: four(G, num_samples=0),
    "LiDAR `num_pulses` 0": lambda: lidar(G, **dict(PULSES, **NO_PULSES)),
    "LiDAR `max_returns_per_pulse` 0": lambda: lidar(G, **dict(PULSES, max_returns_per_pulse=0)),
    "single-band energy balance `n_samples` 0": lambda: eb(L, n_samples=0),
    "multiband energy balance `n_samples` 0": lambda: ebm(L, n_samples=0),
    "multiband energy balance `max_depth` 0": lambda: ebm(P, max_depth=0, sw_albedos=optics(0.2, 2)),
    "leaf transport `rays_per_sample` 0": lambda: leaf_with(rays_per_sample=0),
    "leaf transport `max_depth` 0": lambda: leaf_with(max_depth=0),
    "a simulation before `build()`": lambda: call("simulate", ground(built=False), **IMAGE),
    "a simulation without `set_field_program_requirements`": lambda: call(
        "simulate", ground(requirements=False), **IMAGE),
    "image without `set_sensor`": lambda: call("simulate", ground(sensor=False), **IMAGE),
    "four-component without `set_sensor`": lambda: four(ground(sensor=False), num_samples=4),
    "a sky block past the spectral table": lambda: call("simulate", ground(sky=100), **IMAGE),
    "image of a mesh without normals": lambda: call("simulate", ground(normals=False), **IMAGE),
    "`add_material` with an unknown surface name": lambda: new_scene().add_material(14, 0, [], 0, "lambertian"),
}
# The cells that say what the values are, by their first words.
README_MEANINGS = {
    "LiDAR `max_returns_per_pulse` 0": ("no points", no_points),
    "multiband energy balance `max_depth` 0": ("the direct sun and the sky alone", sun_and_sky_alone),
    "leaf transport `max_depth` 0": ("the direct sun alone", direct_sun_alone),
    "image of a mesh without normals": ("rendered", lambda out: rendered(out["payload"])),
}
rows = {name: outcome(make) for name, make in ROWS.items() if name not in SKIP}
rows.update({"README: " + name: answer(make, README_MEANINGS.get(name)) for name, make in README_ROWS.items()})
print(json.dumps(rows))
print("ok")
"""

OK = ["ok", True]
# What a scene of no bands gives on the CPU and Vulkan where their rules agree (the "no bands" row).
NO_BAND_RESULTS = {
    "image": ["ok", [[[2, 2, 0], False]] * 2 + [[[3, 2, 2, 0], False]]], "thermal image": ["ok", [[[2, 2, 0], False]]],
    "BRF": ["ok", [[[2, 0], False]]],
    "LiDAR": ["ValueError",
              "num_wavelengths must not exceed the scene's band count (num_wavelengths 1, scene bands 0)"],
    "four-component": OK, "single-band energy balance": OK,
    "leaf transport": ["RuntimeError", "n_bands must be positive"]}
NO_SCENE_BANDS = " (num_bands 0, scene bands 0): call scene.set_num_bands(n) with n >= 1 first"
SKY_PI = round(3.1415927 * 10.0 * 0.8, 2)
DEPTHS = ": max_depth must be positive and rr_depth not negative (max_depth 0, rr_depth 5)"
# name -> the result on every module, or {module: result} where the modules' passes differ.
EXPECTED = {
    "single band, no samples": {"embree": ["ok", "zeros"],
                                "vulkan": ["ValueError",
                                           "Vulkan energy balance n_samples must be positive (n_samples 0)"],
                                "optix twin": ["RuntimeError", "run_energy_balance: n_samples must be > 0"]},
    "single band, albedos at or below 0": OK,
    "single band, negative sun": OK,
    "single band, split optics not read": OK,
    "multiband, no bands": {"embree": ["ok", [[0, 4], [0, 4], [0, 4], [0, 4], [4]]],
                            "vulkan": ["ValueError", "Vulkan energy balance n_bands must be positive (n_bands 0)"],
                            "optix twin": ["RuntimeError", "run_energy_balance_multiband: n_bands must be > 0"]},
    "multiband, no samples": {"embree": ["ok", "zeros"],
                              "vulkan": ["ValueError",
                                         "Vulkan energy balance n_samples must be positive (n_samples 0)"],
                              "optix twin": ["RuntimeError", "run_energy_balance_multiband: n_samples must be > 0"]},
    "multiband, depth 0": {"embree": ["ok", [round(1000.0 * 0.8 + SKY_PI, 2)] * 2],
                           "vulkan": ["ValueError", "Vulkan energy balance max_depth must be positive (max_depth 0)"],
                           "optix twin": ["RuntimeError", "run_energy_balance_multiband: max_depth must be > 0"]},
    "multiband, negative depth": {"embree": ["ok", [800.0, 800.0]],
                                  "vulkan": ["ValueError",
                                             "Vulkan energy balance max_depth must be positive (max_depth -1)"],
                                  "optix twin": ["RuntimeError",
                                                 "run_energy_balance_multiband: max_depth must be > 0"]},
    "multiband, optics outside [0, 1]": OK,
    "multiband, reflectance plus transmittance above 1": OK,
    "multiband, albedos outside [0, 1]": ["ok", [True, True]],
    "leaf transport, no rays": {
        "embree": ["ok", "zeros"], "vulkan": ["ValueError", "Vulkan turbid leaf RRT rays_per_sample must be positive "
                                                     "(rays_per_sample 0)"],
        "optix twin": ["RuntimeError", "run_turbid_leaf_rrt: sample, band, ray, and depth counts must be positive "
                                       "(rays_per_sample 0)"]},
    # No walk gathers anything; the direct sun still lights the upper face.
    "leaf transport, depth 0": {
        "embree": ["ok", [True, False]],
        "vulkan": ["ValueError", "Vulkan turbid leaf RRT max_depth must be positive (max_depth 0)"],
        "optix twin": ["RuntimeError", "run_turbid_leaf_rrt: sample, band, ray, and depth counts must be positive "
                                       "(max_depth 0)"]},
    "leaf transport, sun through a transmitting roof": ["ok", [True, 0.0, False, False]],
    "leaf transport, emissivity outside [0, 1]": OK,
    "leaf transport, instance outside the scene": OK,
    "leaf transport, instance just past the scene": OK,
    "leaf transport, negative sun": OK,
    "leaf transport, medium optics not read": OK,
    "leaf transport, NaN medium optics": OK,
    "image, depth 0": {"embree": ["ok", "zeros"], "optix twin": ["ok", "zeros"],
                       "vulkan": ["ValueError", "Vulkan: maximum path depth must be positive (max_depth 0)"]},
    # Only the CPU's images take the override; OptiX renders the depth it is given.
    "image, depth 0 under TARN_MAX_DEPTH=4": {"embree": OK, "optix twin": ["ok", False],
                                              "vulkan": ["ValueError",
                                                         "Vulkan: maximum path depth must be positive (max_depth 0)"]},
    "forward, no photons": {"embree": ["ok", "zeros"], "optix twin": ["ok", "zeros"],
                            "vulkan": ["ValueError",
                                       "Vulkan radiation-field photon count must be in [1, 2^32-1] (num_photons 0)"]},
    "forward, depth 0": {"embree": ["ok", "zeros"], "optix twin": ["ok", "zeros"],
                         "vulkan": ["ValueError", "Vulkan radiation-field path depths are invalid" + DEPTHS]},
    "forward, depth 0 under TARN_MAX_DEPTH=4": {
        "embree": OK, "optix twin": ["ok", False],
        "vulkan": ["ValueError", "Vulkan radiation-field path depths are invalid" + DEPTHS]},
    "flux, depth 0": {"embree": ["ok", "zeros"], "optix twin": ["ok", "zeros"],
                      "vulkan": ["ValueError", "Vulkan flux path depths are invalid" + DEPTHS]},
    "flux, depth 0 under TARN_MAX_DEPTH=4": {"embree": OK, "optix twin": OK,
                                             "vulkan": ["ValueError", "Vulkan flux path depths are invalid" + DEPTHS]},
    "forward, sun chance outside [0, 1]": ["ok", [True, True]],
    "flux, sun chance outside [0, 1]": ["ok", [True, True]],
    "forward, layer heights that do not increase": {
        "embree": OK, "optix twin": OK,
        "vulkan": ["ValueError", "Vulkan radiation-field layer heights must be strictly increasing "
                             "(layer_heights[0] 1, layer_heights[1] -1)"]},
    "forward, BRF directions at or below the horizon": ["ok", [False, False, True]],
    "four-component, terrain -2": OK,
    "four-component, perspective sensor": OK,
    "LiDAR, no returns kept": {"embree": ["ok", 0], "vulkan": ["ok", 0],
                               "optix twin": ["ValueError", "max_returns_per_pulse must be at least 1"]},
    "LiDAR, negative beam samples": OK,
    "LiDAR direct mode, beam samples 0": OK,
    # A scene of no bands: images and arrays of no bands, no light; what reads no band answers as with one, but a
    # LiDAR waveform, whose one wavelength has no band to read. The GPU passes refuse the band counts their own
    # checks need, and an OptiX scene refuses no bands.
    "no bands": {
        "embree": ["ok", {**NO_BAND_RESULTS,
                          "forward": ["ValueError", "forward grid size and band count must be at least 1"],
                          "flux": ["ValueError", "irradiance-map grid dimensions and band count must be positive"],
                          "multiband energy balance": ["ok", [[[0, 2], False]] * 4 + [[[2], False]] +
                                                       [[[0, 0], False]] * 4 + [[[2], False]]]}],
        "vulkan": ["ok", {**NO_BAND_RESULTS,
                          **dict.fromkeys(["image", "thermal image", "BRF"],
                                          ["ValueError", "Vulkan: number of bands must be positive (scene bands 0)"
                                                         ": call scene.set_num_bands(n) with n >= 1 first"]),
                          "forward": ["ValueError", "Vulkan radiation-field needs bands, and the built scene has "
                                                    "none" + NO_SCENE_BANDS],
                          "flux": ["ValueError", "Vulkan flux needs bands, and the built scene has none" +
                                   NO_SCENE_BANDS],
                          "multiband energy balance": ["ValueError",
                                                       "Vulkan energy balance n_bands must be positive (n_bands 0)"]}],
        "optix twin": ["ok", dict.fromkeys([*NO_BAND_RESULTS, "forward", "flux", "multiband energy balance"],
                                           ["ValueError", "num_bands must be positive"])]},
}


@pytest.fixture(scope="module", params=list(PRELUDES))
def module_rows(request):
    # Cold shader compiles of the Vulkan passes take minutes on a loaded machine.
    return request.param, table_rows(request.param, PRELUDES[request.param] + TABLE, timeout=600)


def test_each_input_gets_its_result_on_every_module(module_rows):
    module, rows = module_rows
    for name, expected in EXPECTED.items():
        if name not in rows:
            continue  # an argument the module does not take
        wanted = expected.get(module) if isinstance(expected, dict) else expected
        assert rows[name] == wanted, (module, name)


def readme_table():
    """The README's table of what each module answers and refuses: {first cell: {module: cell}}."""
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "README.md"), encoding="utf-8") as f:
        section = f.read().split("## What each module answers and refuses\n", 1)[1].split("\n## ", 1)[0]
    lines = [line for line in section.splitlines() if line.startswith("|")]
    modules = {"`_trace_embree`": "embree", "`_trace_vulkan`": "vulkan", "`_trace_optix`": "optix twin"}
    header = [modules.get(cell.strip()) for cell in lines[0].strip("|").split("|")]
    return {cells[0]: dict(zip(header[1:], cells[1:]))
            for cells in ([cell.strip() for cell in line.strip("|").split("|")] for line in lines[2:])}


# Cells that say what the values are: the table's run checks them against a control and answers these words.
VALUE_WORDS = ("rendered", "no points", "the direct sun and the sky alone", "the direct sun alone")


def readme_outcome(cell):
    """What a cell of that table says a module gives: an exception type, or "ok" and what the arrays hold ("empty",
    "zeros", or the cell's first words where it says what the values are); AttributeError where the module has no
    such call. A cell of other words is its own answer, which no run gives."""
    refused = re.fullmatch(r"`(\w+Error)`", cell)
    if refused:
        return refused.group(1), None
    if cell.startswith("no backward"):
        return "AttributeError", None
    words = re.sub(r"^(a|an) ", "", cell)
    if words.startswith("empty") or words.startswith("zero"):
        return "ok", "empty" if words.startswith("empty") else "zeros"
    return "ok", max((w for w in VALUE_WORDS if cell.startswith(w)), key=len, default=cell)


def test_the_readme_table_of_answers_and_refusals_holds(module_rows):
    module, rows = module_rows
    table = readme_table()
    assert set(table) == {name.removeprefix("README: ") for name in rows if name.startswith("README: ")}
    wrong = {}
    for name, cells in table.items():
        kind, answer = readme_outcome(cells[module])
        got = rows["README: " + name]
        if got[0] != kind or (kind == "ok" and got[1] != answer):
            wrong[name] = (cells[module], got)
    assert not wrong, (module, wrong)


# A band count past the scene's, by one and far past it (2**31 - 1): each entry that takes one refuses both alike, with
# the same exception and words, at once, before any work per requested band (the optics of the ground's lambertian
# material checked band by band, 2**31 - 1 bands take minutes: the child's timeout is far below that). The leaf
# transport runs on a crown of two bands and three wavelengths (a scene of one band serves every band with its optics,
# below, where Vulkan's has a wavelength for each), with lights and optics of as many bands as asked but at 2**31 - 1;
# LiDAR's waveform on the scene of one band, whose wavelengths list a second (Vulkan reads one per wavelength, after
# the band count).
HUGE_BANDS = HEAD + """
HUGE = 2**31 - 1
TWO, WIDE = ground(turbid=True, bands=2, wavelengths=[550.0, 650.0, 750.0]), ground(wavelengths=[550.0, 650.0])
past = lambda make, count: [outcome(lambda: make(n)) for n in (count, HUGE)]
def lit_leaf(n):
    # Lights and optics of n bands where they fit in memory; none past that.
    few = n < 100
    return leaf(TWO, **dict(LEAF, n_bands=n, sun_irradiance=optics(800, n) if few else None,
                            sky_diffuse_radiance=optics(30, n) if few else None,
                            **dict.fromkeys(["medium_reflectance", "medium_back_reflectance", "medium_transmittance"],
                                            np.full((1, n), 0.1, np.float32) if few else LEAF["medium_reflectance"])))
rows = {"multiband": past(lambda n: ebm_unlit(G, n), 2),
        "forward": past(lambda n: forward(G, **dict(FORWARD, num_bands=n)), 2),
        "flux": past(lambda n: flux(G, **dict(FLUX, num_bands=n)), 2),
        "leaf transport": past(lit_leaf, 3),
        "LiDAR": past(lambda n: lidar(WIDE, **dict(PULSES, num_wavelengths=n)), 2)}
# Two bands on a crown of one band (and two wavelengths, which Vulkan reads): each band's direct sun is band 0's, the
# other results finite.
two = dict(n_bands=2, sun_irradiance=optics(800, 2), sky_diffuse_radiance=optics(30, 2),
           **dict.fromkeys(["medium_reflectance", "medium_back_reflectance", "medium_transmittance"],
                           np.full((1, 2), 0.1, np.float32)))
for label, wavelengths in (("", [550.0, 650.0]), (" and one band wavelength", [550.0])):
    rows["leaf transport, two bands on a scene of one" + label] = outcome(lambda: (lambda p: [
        bool(np.array_equal(p[2][0], p[2][1])), all(bool(np.all(np.isfinite(a))) for a in p)])(
        leaf(ground(turbid=True, wavelengths=wavelengths), **dict(LEAF, **two))))
# Lit by the scene's own sky (a uniform one of 10, the table's next entry 0): band 1 sees band 0's sky, as every band
# sees band 0's optics, so the run equals one given that sky of 10 in both bands.
lit = ground(turbid=True, sky=2, wavelengths=[550.0, 650.0])
rows["leaf transport, two bands on a scene of one, lit by its sky"] = outcome(lambda: [
    bool(all(np.array_equal(a, b) for a, b in zip(
        leaf(lit, **dict(LEAF, **dict(two, sky_diffuse_radiance=np.zeros(0, np.float32)))),
        leaf(lit, **dict(LEAF, **dict(two, sky_diffuse_radiance=optics(10, 2))))))), True])
print(json.dumps(rows))
print("ok")
"""


def band_refusals(kind, words, counts):
    return [[kind, words.format(n)] for n in counts]


COUNTS = (2, 2**31 - 1)
PAST_SCENE = "n_bands must not exceed the scene's band count (n_bands {}, scene bands 1)"
WAVELENGTHS_PAST_SCENE = "num_wavelengths must not exceed the scene's band count (num_wavelengths {}, scene bands 1)"
HUGE_EXPECTED = {
    "embree": {"multiband": band_refusals("ValueError", PAST_SCENE, COUNTS),
               **{name: band_refusals("ValueError", "num_bands must not exceed the scene's band count (num_bands {}, "
                                                    "scene bands 1)", COUNTS) for name in ("forward", "flux")}},
    "vulkan": {"multiband": band_refusals("ValueError", "Vulkan energy balance " + PAST_SCENE, COUNTS),
               "forward": band_refusals("ValueError", "Vulkan radiation-field band count must match the built scene "
                                                      "(num_bands {}, scene bands 1)", COUNTS),
               "flux": band_refusals("ValueError", "Vulkan flux band count must match the built scene (num_bands {}, "
                                                   "scene bands 1)", COUNTS),
               # Its pass checks the shapes of the lights and the scene's wavelengths before the scene's bands.
               "leaf transport": band_refusals("ValueError", "n_bands must not exceed the scene's band count "
                                                             "(n_bands {}, scene bands 2)", (3,)) + [
                   ["RuntimeError", "sun_irradiance must have shape [n_bands]"]],
               # Its pass reads a wavelength for every band it runs, also on a scene of one band.
               "leaf transport, two bands on a scene of one and one band wavelength": [
                   "ValueError", "Vulkan turbid leaf RRT requires one wavelength per band (n_bands 2, band wavelengths "
                                 "1): give the scene n_bands band wavelengths (nm) with set_thermal_mode(False, "
                                 "wavelengths)"],
               # Its leaf transport is lit by the call's sky alone (the CPU's by the scene's where the call gives none).
               "leaf transport, two bands on a scene of one, lit by its sky": [
                   "ValueError", "Vulkan turbid leaf RRT sun/sky arrays must match n_bands (n_bands 2, sun values 2, "
                                 "sky values 0)"]},
    "optix twin": {"multiband": band_refusals("ValueError", "run_energy_balance_multiband: " + PAST_SCENE, COUNTS),
                   **{name: band_refusals("ValueError", "num_bands must equal the scene band count (num_bands {}, "
                                                        "scene bands 1)", COUNTS) for name in ("forward", "flux")},
                   "leaf transport, two bands on a scene of one, lit by its sky": [
                       "RuntimeError", "sky_diffuse_radiance must have shape [n_bands]"]},
}


@pytest.mark.parametrize("module", list(PRELUDES))
def test_a_band_count_past_the_scene_is_refused_at_once(module):
    rows = table_rows(module, PRELUDES[module] + HUGE_BANDS, timeout=90)
    assert rows == {"leaf transport": band_refusals("ValueError", "n_bands must not exceed the scene's band count "
                                                                  "(n_bands {}, scene bands 2)", (3, 2**31 - 1)),
                    "LiDAR": band_refusals("ValueError", WAVELENGTHS_PAST_SCENE, COUNTS),
                    "leaf transport, two bands on a scene of one": ["ok", [True, True]],
                    "leaf transport, two bands on a scene of one and one band wavelength": ["ok", [True, True]],
                    "leaf transport, two bands on a scene of one, lit by its sky": ["ok", [True, True]],
                    **HUGE_EXPECTED[module]}
