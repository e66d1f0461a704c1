"""Bad values are refused where they enter: each call runs in a child interpreter (a crash fails the test
instead of the runner), must raise the named exception within a few seconds, and leaves the scene rendering
exactly as a fresh one."""

import pytest

from child_process import assert_child_ok

# The multiband energy balance reads the plane's optics (its result would be NaN where they are invalid).
MULTIBAND = ("te.run_energy_balance_multiband_cpu(s, n_bands=1, n_samples=1, sun_irradiance=[1.0], "
             "sky_diffuse_radiance=[0.0])")
# Calls on `s`, a built plane scene (backward_scenes.plane_scene); `t` is a built turbid scene and
# `leaf(**overrides)` a valid leaf request on it.
BAD_CALLS = {
    # Values that reached Embree's ray validity assertion and ended the process.
    "nan_ray_origin": ("s.trace_closest([[np.nan, 0, 1]], [[0, 0, -1]])", ValueError, "origins must be finite"),
    "inf_ray_direction": ("s.trace_closest([[0, 0, 1]], [[0, 0, -np.inf]])", ValueError,
                          "each row of directions must be a finite non-zero vector"),
    "far_ray_origin": ("s.trace_closest([[1e30, 0, 1]], [[0, 0, -1]])", ValueError, "within +-1e+09"),
    "nan_t_min": ("s.trace_closest([[0, 0, 1]], [[0, 0, -1]], t_min=np.nan)", ValueError, "t_min must be finite"),
    "negative_t_min": ("s.trace_closest([[0, 0, 1]], [[0, 0, -1]], t_min=-1.0)", ValueError, "t_min must be"),
    "t_max_below_t_min": ("s.trace_closest([[0, 0, 1]], [[0, 0, -1]], t_min=2.0, t_max=1.0)", ValueError,
                          "t_max must be at least t_min"),
    "nan_fov": ("s.set_sensor(1, 8, 8, 10.0, 10.0, CAMERA, fov=np.nan)", ValueError, "fov must be above 0"),
    "nan_camera": ("s.set_sensor(0, 8, 8, 10.0, 10.0, np.full(16, np.nan))", ValueError,
                   "cam_xform contains a non-finite value"),
    "singular_camera": ("s.set_sensor(0, 8, 8, 10.0, 10.0, np.zeros(16))", ValueError,
                        "cam_xform must have an invertible linear part"),
    "nan_emitter_direction": ("s.set_emitter(0, [np.nan, 0, 1], 1)", ValueError,
                              "emitter direction must be a finite non-zero vector"),
    "nan_updated_emitter": ("s.update_emitter_direction([0, np.inf, 1])", ValueError, "emitter direction"),
    "nan_measurement_plane": ("s.set_measurement_plane(np.nan)", ValueError, "measurement plane height"),
    "nan_brf_direction": ("te.simulate_brf_cpu(s, [np.nan, 0, 1], 1000)", ValueError,
                          "BRF observation directions must be nonzero"),
    "nan_pulse_origin": ("te.simulate_lidar_cpu(s, [np.nan, 0, 10], [0, 0, -1], [0.0], 1)", ValueError,
                         "pulse_origins must be finite"),
    "nan_beam_angle": ("te.simulate_lidar_cpu(s, [0, 0, 10], [0, 0, -1], [0.0], 1, beam_half_angle_rad=np.nan)",
                       ValueError, "beam_half_angle_rad"),
    "zero_instance_scale": ("s.add_instance(0, scale=0.0)", ValueError, "invertible linear part"),
    "nan_leaf_position": ("te.run_turbid_leaf_rrt_cpu(t, **leaf(positions=[[np.nan, 0, 1]]))", ValueError,
                          "positions must be finite"),
    "infinite_free_path_direction": ("t.sample_combined_free_path([0], [0, np.inf, 1], 0.5, 0.5)", ValueError,
                                     "direction contains a non-finite value"),
    "far_leaf_position": ("te.run_turbid_leaf_rrt_cpu(t, **leaf(positions=[[1e30, 0, 1]]))", ValueError,
                          "positions must be finite and within"),
    "negative_band_count": ("s.set_num_bands(-1)", ValueError, "num_bands must be at least 0"),
    "tile_beyond_the_world": ("s.set_repetitive(3, 2e9, 1.0)", ValueError, "scene_x_size must be finite and at most"),
    "nan_tile_size": ("s.set_repetitive(3, np.nan, 1.0)", ValueError, "scene_x_size"),
    "nan_hw_sky_sun": ("s.set_hw_sky(0, np.nan, 0, 1)", ValueError, "sun direction"),
    # Sizes beyond what can be indexed or held in memory, refused before any allocation.
    "forward_grid_beyond_memory": ("te.simulate_forward_cpu(s, nx=2**31 - 1, layer_heights=[-1.0, 1.0], "
                                   "num_photons=10)", MemoryError, "forward tallies needs"),
    "forward_grid_beyond_indexing": ("te.simulate_forward_cpu(s, nx=65536, ny=65536, layer_heights=[-1.0, 1.0], "
                                     "num_photons=10)", OverflowError, "forward grid element count"),
    "forward_bands_beyond_the_scene": ("te.simulate_forward_cpu(s, num_bands=2**31 - 1, layer_heights=[-1.0, 1.0], "
                                       "num_photons=10)", ValueError,
                                       "num_bands must not exceed the scene's band count (num_bands 2147483647, "
                                       "scene bands 1)"),
    "scattering_orders_beyond_memory": ("te.simulate_cpu(s, spp=1, outputs=['scattering_order'], "
                                        "max_output_order=2**31 - 1)", MemoryError, "backward image buffers needs"),
    # Values that gave a silently wrong result.
    "reflectance_above_one": ("s.upload_spectral_params([1.01, 1000.0, 0.0]); " + MULTIBAND,
                              ValueError, "material 0 band 0 reflectance and transmittance must each be in [0, 1]"),
    "negative_reflectance": ("s.upload_spectral_params([-0.5, 1000.0, 0.0]); " + MULTIBAND,
                             ValueError, "must each be in [0, 1]"),
    "unknown_sensor_type": ("s.set_sensor(999, 8, 8, 10.0, 10.0, CAMERA)", ValueError,
                            "sensor type must be one of 0, 1, 3, 4, 6 (got 999)"),
    "negative_sensor_type": ("s.set_sensor(-1, 8, 8, 10.0, 10.0, CAMERA)", ValueError, "sensor type"),
    "zero_emitter_direction": ("s.set_emitter(0, [0, 0, 0], 1)", ValueError, "emitter direction"),
    "negative_photon_count": ("te.simulate_flux_cpu(s, 1, 1, -1, 1)", ValueError,
                              "Embree flux photon count must be positive"),
    "int64_index_beyond_int32": ("s.add_mesh(np.eye(3), np.zeros((0, 3)), np.array([[0, 1, 2**32 + 1]]))",
                                 ValueError, "indices holds a value outside the 32-bit integer range"),
    "uint64_index": ("s.add_mesh(np.eye(3), np.zeros((0, 3)), np.array([[0, 1, 2**63]], np.uint64))", ValueError,
                     "indices holds a value outside"),
    "fractional_index": ("s.add_mesh(np.eye(3), np.zeros((0, 3)), [[0, 1, 1.5]])", ValueError,
                         "indices must hold whole numbers"),
    "wrapped_leaf_medium_id": ("te.run_turbid_leaf_rrt_cpu(t, **leaf(medium_ids=np.array([2**32])))", ValueError,
                               "medium_ids holds a value outside the 32-bit integer range"),
    "leaf_in_unknown_medium": ("te.run_turbid_leaf_rrt_cpu(t, **leaf(medium_ids=[99]))", IndexError, "99"),
    "far_vertices": ("s.add_mesh(np.eye(3) * 1e30, np.zeros((0, 3)), [[0, 1, 2]])", ValueError,
                     "mesh vertices must be finite and within"),
    "far_instance_offset": ("s.add_instance(0, 1e30, 0, 0)", ValueError, "translation must be finite"),
    "repeated_world_texture": ("s.add_texture2d(width=1, height=1, channels=1, values=[0.5], wavelengths=[550.0], "
                               "mapping=1, filter=0, wrap=1, outside_spectral_value=0.0)", ValueError,
                               "world-XY textures currently require clamp sampling"),
}


@pytest.mark.parametrize("name", sorted(BAD_CALLS))
def test_bad_call_is_refused_and_the_scene_stays_usable(name):
    call, error, message = BAD_CALLS[name]
    assert_child_ok(f"""
import time
import numpy as np
import _trace_embree as te
from backward_scenes import leaf_slab_scene, plane_scene

CAMERA = np.eye(4, dtype=np.float32).ravel()
s = plane_scene(te, size=4)
t = leaf_slab_scene(te, size=4)
reference = te.simulate_cpu(plane_scene(te, size=4), spp=2)["payload"]

def leaf(**overrides):
    args = dict(positions=[[0.0, 0.0, 1.0]], normals=[[0, 0, 1]], medium_ids=[-1], instance_ids=[-1],
                active_medium_offsets=[0, 0], active_medium_ids=[], active_instance_ids=[], n_bands=1,
                rays_per_sample=2, sun_irradiance=[], sky_diffuse_radiance=[], medium_reflectance=[],
                medium_back_reflectance=[], medium_transmittance=[], instance_lw_radiance=[], instance_emissivity=[])
    args.update(overrides)
    return args

start = time.monotonic()
try:
    {call}
    raised = None
except Exception as e:
    raised = e
took = time.monotonic() - start
assert isinstance(raised, {error.__name__}), repr(raised)
assert {message!r} in str(raised or ""), str(raised)
assert took < 5.0, took
s.upload_spectral_params([0.5, 1000.0, 0.0])
assert np.array_equal(te.simulate_cpu(s, spp=2)["payload"], reference)
print("ok")
""", timeout=120)


# Simulations that traced an unbuilt scene (no acceleration structure) and ended the process; with a turbid medium
# every tracing entry did, from the medium query at the start of a path.
LEAF = ("positions=[[0.0, 0.0, 1.5]], normals=[[0, 0, 1]], medium_ids=[0], instance_ids=[1], "
        "active_medium_offsets=[0, 0], active_medium_ids=[], active_instance_ids=[], n_bands=1, rays_per_sample=2, "
        "sun_irradiance=[], sky_diffuse_radiance=[], medium_reflectance=[[0.1]], medium_back_reflectance=[[0.1]], "
        "medium_transmittance=[[0.1]], instance_lw_radiance=[], instance_emissivity=[]")
UNBUILT_CALLS = {
    "image": "te.simulate_cpu(s, spp=1)",
    "brf": "te.simulate_brf_cpu(s, [0.0, 0.0, 1.0], 100)",
    "forward": "te.simulate_forward_cpu(s, layer_heights=[-1.0, 3.0], num_photons=10, num_bands=bands)",
    "flux": "te.simulate_flux_cpu(s, 1, 1, 10, bands)",
    "lidar": "te.simulate_lidar_cpu(s, [0, 0, 10], [0, 0, -1], [0.0], 1)",
    "leaf transport": f"te.run_turbid_leaf_rrt_cpu(s, {LEAF})",
    "multiband energy balance": "te.run_energy_balance_multiband_cpu(s, 1)",
    "four_component": "te.simulate_four_component_cpu(s)",
    "energy_balance": "te.run_energy_balance_cpu(s)",
}


# A ground triangle (material 0) under a medium box (material 1), one band, spectral table [ground, leaf, sun]; the
# field-program requirements set, not built.
MEDIUM_SCENE = """
import numpy as np
import pytest
import _trace_embree as te
from host_compiler import set_field_program_requirements

s = te.EmbreeSceneManager()
s.upload_spectral_params([0.5, 0.5, 1000.0])
s.add_material(14, 0, [], 0, "surface.lambertian")
s.add_material(14, 1, [], 0, "surface.lambertian")
s.set_optical_turbid_media([1.0], [0], [1], [0.0], [-1, 0])
s.add_instance(s.add_mesh(np.float32([[-5, -5, 0], [5, -5, 0], [5, 5, 0]]), np.zeros((0, 3)), [[0, 1, 2]], 0))
box = np.float32([[x, y, z] for z in (1, 2) for y in (-1, 1) for x in (-1, 1)])
faces = [[0, 2, 3], [0, 3, 1], [4, 5, 7], [4, 7, 6], [0, 1, 5], [0, 5, 4], [2, 6, 7], [2, 7, 3], [0, 4, 6],
         [0, 6, 2], [1, 3, 7], [1, 7, 5]]
s.add_instance(s.add_mesh(box, np.zeros((0, 3)), faces, 1))
s.set_emitter(0, [0, 0, 1], 2)
s.set_sensor(0, 4, 4, 10.0, 10.0, np.float32([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1]))
set_field_program_requirements(s, turbid=True)
bands = 1  # the photon maps' band count
"""


@pytest.mark.parametrize("name", sorted(UNBUILT_CALLS))
def test_simulation_refuses_an_unbuilt_scene(name):
    assert_child_ok(MEDIUM_SCENE + f"""
with pytest.raises(RuntimeError, match="^Embree: build the scene before "):
    {UNBUILT_CALLS[name]}
s.build()
{UNBUILT_CALLS[name]}
print("ok")
""")


# The scene's materials were compiled at build() for its table and band count as they were then; the processes
# read them as the simulations do.
READERS_OF_THE_BUILT_TABLES = {**UNBUILT_CALLS, **{
    "energy-balance process": "te.execute_energy_balance_process_cpu(s, energy_balance_request(13))",
    "dynamic photosynthesis": "te.execute_photosynthesis_process_dynamic_cpu(s, dynamic_request(13))",
    "absorbed PAR": "te.extract_absorbed_par_cpu(s, par_request())",
}}
del READERS_OF_THE_BUILT_TABLES["four_component"]  # reads no spectrum
TABLE_CHANGES = {
    "table shrunk": ("s.upload_spectral_params([0.5])", "material field reads spectral parameters [1, 2) past the "
                                                        "spectral parameter table of 1 values"),
    "bands raised": ("s.set_num_bands(2); bands = 2",
                     "material fields were compiled for 1 bands and the scene has 2: build the scene again after "
                     "set_num_bands"),
}


@pytest.mark.parametrize("change", sorted(TABLE_CHANGES))
def test_every_reader_refuses_tables_changed_after_build(change):
    edit, message = TABLE_CHANGES[change]
    calls = "\n".join(f"    ({name!r}, lambda: {call})," for name, call in READERS_OF_THE_BUILT_TABLES.items())
    assert_child_ok(MEDIUM_SCENE + f"""
from absorbed_spectra_requests import par_request
from coupled_process_requests import dynamic_request, energy_balance_request

s.build()
{edit}
for name, call in [
{calls}
]:
    with pytest.raises(IndexError) as refused:
        call()
    assert str(refused.value) == {message!r}, (name, str(refused.value))
# build() compiles the materials again: refused as a material that does not fit (ValueError), or for two bands.
if {change!r} == "table shrunk":
    with pytest.raises(ValueError, match="^material field reads spectral parameters"):
        s.build()
else:
    s.build()
print("ok")
""")


def test_a_reuse_build_takes_meshes_naming_missing_materials_as_black_surfaces():
    # Mesh 1 still names material 1 after a reuse cycle that adds one material: a box without a material.
    assert_child_ok(MEDIUM_SCENE + r"""
s.build()
s.clear_for_reuse()
s.set_num_bands(1)
s.upload_spectral_params([0.5, 1000.0])
s.add_material(14, 0, [], 0, "surface.lambertian")
s.set_emitter(0, [0, 0, 1], 1)
set_field_program_requirements(s)
for build in (s.build_reuse_geometry, s.build):
    build()
    dark = te.simulate_cpu(s, spp=4)["payload"]
s.add_material(14, 0, [], 0, "surface.lambertian")
s.build_reuse_geometry()
lit = te.simulate_cpu(s, spp=4)["payload"]
assert np.isfinite(dark).all() and lit.sum() > dark.sum()
print("ok")
""")
