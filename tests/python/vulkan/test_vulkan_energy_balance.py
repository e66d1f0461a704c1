"""The Vulkan energy balance from Python: the single-band and multiband methods and the energy-balance process of
the plant unit, against closed forms and the CPU module on the same scenes."""

import hashlib
import os

import numpy as np
import pytest

from coupled_process_requests import SIGMA, energy_balance_request, layers_scene, triangle_scene
from host_compiler import set_field_program_requirements
from thermal_argument_cases import check_outcomes, child_code


def vk_layers(tv, vk_scene, layers=2, size=4.0, gap=0.25, bands=1):
    """The Vulkan twin of coupled_process_requests.layers_scene, of `bands` bands."""
    s = vk_scene()
    s.set_num_bands(bands)
    s.upload_spectral_params([0.5] * bands)
    material = s.add_material(0, 0)
    for k in range(layers):
        v = np.array([[0, 0, 0], [size, 0, 0], [size, size, 0], [0, size, 0]], np.float32) + [0, 0, gap * k]
        s.add_instance(s.add_mesh(v, np.zeros((0, 3), np.float32), np.array([[0, 1, 2], [0, 2, 3]], np.int32),
                                  material), 0, 0, 0)
    s.build()
    set_field_program_requirements(s, "thermal_surface")
    return s


def vk_triangle(tv, vk_scene):
    """The Vulkan twin of coupled_process_requests.triangle_scene."""
    s = vk_scene()
    s.upload_spectral_params([0.5])
    material = s.add_material(0, 0)
    v = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0]], np.float32)
    s.add_instance(s.add_mesh(v, np.zeros((0, 3), np.float32), np.array([[0, 1, 2]], np.int32), material), 0, 0, 0)
    s.build()
    set_field_program_requirements(s, "thermal_surface")
    return s


def test_single_band_isolated_plate_under_the_sky(tv, vk_scene):
    s = vk_layers(tv, vk_scene, layers=1)
    top, bottom = s.run_energy_balance_gpu(1, 32, 0.0, 0.0, 100.0, 0.0, 0.0, 1.0, True)
    assert top.dtype == np.float32 and top.shape == (2,) and bottom.shape == (2,)
    np.testing.assert_allclose(top, np.pi * 100.0, rtol=1e-5)
    top, bottom = s.run_energy_balance_gpu(1, 32, 0.0, 0.0, 100.0, 0.0, 0.0, 1.0, False)
    assert bottom.shape == (0,)


@pytest.mark.parametrize("band_type, direction, message", [
    (2, (0.0, 0.0, 1.0), "Vulkan energy balance band_type must be 0 or 1"),
    (1, (0.0, 0.0, 0.0), "Vulkan energy balance sun direction must be non-zero"),
])
def test_single_band_refusals(tv, vk_scene, band_type, direction, message):
    s = vk_layers(tv, vk_scene, layers=1)
    with pytest.raises(ValueError, match=message):
        s.run_energy_balance_gpu(band_type, 8, 0.0, 0.0, 100.0, *direction, True)


ARGUMENTS_PRELUDE = """
import os
import numpy as np
import _trace_vulkan as tv
context = tv.VulkanContext()

def new_scene():
    return tv.VulkanSceneManager(context, os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv"))

def eb(scene, band_type=0, sun_irradiance=0.0, sky_diffuse_radiance=0.0, sky_lw_radiance=0.0, sun_dir_x=0.0,
       sun_dir_y=0.0, sun_dir_z=1.0):
    return scene.run_energy_balance_gpu(band_type, 2, sun_irradiance, sky_diffuse_radiance, sky_lw_radiance,
                                        sun_dir_x, sun_dir_y, sun_dir_z, True)

def ebm(scene, n_bands, sun_irradiance=None, sky_diffuse_radiance=None, sun_dir_x=0.0, sun_dir_y=0.0, sun_dir_z=1.0,
        **arguments):
    none = np.zeros(n_bands, np.float32)
    return scene.run_energy_balance_multiband_gpu(
        n_bands, 2, none if sun_irradiance is None else sun_irradiance,
        none if sky_diffuse_radiance is None else sky_diffuse_radiance, sun_dir_x, sun_dir_y, sun_dir_z, True,
        **arguments)

def forward(scene, layer_heights):
    return scene.simulate_forward_radiation(1, 1, layer_heights, 10, 2)
"""


def test_arguments_every_module_refuses_alike(run_python):
    check_outcomes(run_python(child_code(ARGUMENTS_PRELUDE)))


def vk_shortwave_plate(tv, vk_scene, bands=2):
    """An isolated plate (two triangles) whose material takes the caller's optics, with band wavelengths."""
    s = vk_layers(tv, vk_scene, layers=1, bands=bands)
    s.set_thermal_mode(False, [550.0] * bands)
    set_field_program_requirements(s)
    return s


def test_multiband_payload_shapes_and_record(tv, vk_scene):
    s = vk_shortwave_plate(tv, vk_scene)
    sun, sky = np.array([1000.0, 500.0], np.float32), np.zeros(2, np.float32)
    result = s.run_energy_balance_multiband_gpu(2, 4, sun, sky, 0.0, 0.0, 1.0, True,
                                                sw_albedos=np.full(4, 0.2, np.float32), max_depth=2)
    assert set(result) == {"payload", "_execution"}
    top, bottom, direct_top, direct_bottom, sunlit, *partitioned, valid = result["payload"]
    for a in (top, bottom, direct_top, direct_bottom):
        assert a.dtype == np.float32 and a.shape == (2, 2)
    np.testing.assert_allclose(top, [[800.0] * 2, [400.0] * 2], rtol=1e-5)
    assert sunlit.shape == (2,) and valid.dtype == np.uint8 and valid.shape == (2,) and not valid.any()
    assert all(a.shape == (0, 0) for a in partitioned)
    execution = result["_execution"]
    assert execution["executor"] == "vulkan.ray_query.radiation_field_process"
    assert execution["workflow"] == "radiation_field_process"
    one_sided = s.run_energy_balance_multiband_gpu(2, 4, sun, sky, 0.0, 0.0, 1.0, False)["payload"]
    assert one_sided[1].shape == (0, 0) and one_sided[3].shape == (0, 0)


NO_WAVELENGTHS = ("Vulkan energy balance wavelengths do not cover the process bands: give the scene one band "
                  "wavelength (nm) per band with set_thermal_mode(False, wavelengths) before a shortwave run")


@pytest.mark.parametrize("wavelengths, run", [
    ([], lambda s: s.run_energy_balance_gpu(0, 4, 1000.0, 0.0, 0.0, 0.0, 0.0, 1.0, True)),
    ([550.0], lambda s: s.run_energy_balance_multiband_gpu(2, 4, np.ones(2, np.float32), np.zeros(2, np.float32),
                                                           0.0, 0.0, 1.0, True)),
], ids=["single band", "two bands, one wavelength"])
def test_shortwave_runs_name_the_call_that_gives_band_wavelengths(tv, vk_scene, wavelengths, run):
    s = vk_shortwave_plate(tv, vk_scene)
    s.set_thermal_mode(False, wavelengths)
    with pytest.raises(RuntimeError) as refused:
        run(s)
    assert str(refused.value) == NO_WAVELENGTHS
    s.set_thermal_mode(False, [550.0, 550.0])
    run(s)


def partition_plates(module_scene, vulkan):
    """Two unit squares side by side of a registered Lambertian model of reflectance 0.2; the first material binds a
    texture of 0.25 to the absorption partition (quantity 6), the second none."""
    s = module_scene()
    s.set_num_bands(1)
    s.set_thermal_mode(False, [550.0])
    s.upload_spectral_params([0.2])
    texture = s.add_texture2d(width=2, height=2, channels=1, values=np.full(4, 0.25, np.float32), wavelengths=[550.0],
                              mapping=0, filter=0, wrap=0, outside_spectral_value=0.0)
    square = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], np.float32)
    for k in range(2):
        m = s.add_material(14, 0, [], 0, "surface.lambertian")
        if k == 0:
            s.bind_material_texture(m, 6, texture)
        mesh = s.add_mesh(square + [2.0 * k, 0, 0], np.zeros((0, 3), np.float32),
                          np.array([[0, 1, 2], [0, 2, 3]], np.int32), m, square[:, :2])
        s.add_instance(mesh, 0, 0, 0) if vulkan else s.add_instance(mesh)
    s.build()
    set_field_program_requirements(s, profile="sampled", value_types=2, representations=1, mappings=1, filters=1,
                                   wraps=1, quantities=0x40)
    return s


def test_multiband_partition_is_captured_for_the_materials_that_bind_one(tv, te, vk_scene):
    """Under a sun of 100 at the zenith and a sky of 10 an isolated plate absorbs 0.8 (10 pi + 100) on top; the
    partitioned share is a quarter of each vector on the primitives whose material binds the partition, zero
    elsewhere, as on the processor."""
    arguments = dict(sun_irradiance=np.array([100.0], np.float32), sky_diffuse_radiance=np.array([10.0], np.float32))
    gpu = partition_plates(vk_scene, True).run_energy_balance_multiband_gpu(1, 4, sun_dir_x=0.0, sun_dir_y=0.0,
                                                                             sun_dir_z=1.0, two_sided=True,
                                                                             **arguments)["payload"]
    cpu = te.run_energy_balance_multiband_cpu(partition_plates(te.EmbreeSceneManager, False), 1, n_samples=4,
                                              **arguments)["payload"]
    top, bottom, direct_top, direct_bottom, _, p_top, p_bottom, p_direct_top, p_direct_bottom, valid = gpu
    np.testing.assert_allclose(top, 0.8 * (10 * np.pi + 100), rtol=1e-5)
    assert valid.tolist() == [1, 1, 0, 0]
    for whole, part in ((top, p_top), (bottom, p_bottom), (direct_top, p_direct_top),
                        (direct_bottom, p_direct_bottom)):
        np.testing.assert_allclose(part, whole * np.array([0.25, 0.25, 0.0, 0.0]), rtol=1e-6)
    for g, c in zip(gpu, cpu):
        np.testing.assert_allclose(g, c, rtol=1e-5)


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(sky_directional_table=np.zeros((2, 32, 16), np.float32)), RuntimeError,
     r"sky_directional_table must have shape \[n_bands, 16, 32\]"),
    (dict(sky_directional_table=np.zeros((1, 16, 32), np.float32)), RuntimeError,
     r"sky_directional_table must have shape \[n_bands, 16, 32\]"),
    (dict(sky_directional_table=np.zeros((2, 512), np.float32)), RuntimeError,
     r"sky_directional_table must have shape \[n_bands, 16, 32\]"),
    (dict(sw_reflectance=np.full(4, 0.2, np.float32)), ValueError,
     "Vulkan split optics must have bands \\* n_primitives values"),
])
def test_multiband_refusals(tv, vk_scene, kwargs, error, message):
    s = vk_shortwave_plate(tv, vk_scene)
    with pytest.raises(error, match=message):
        s.run_energy_balance_multiband_gpu(2, 4, np.ones(2, np.float32), np.ones(2, np.float32), 0.0, 0.0, 1.0, True,
                                           **kwargs)


def test_process_holds_a_black_triangle_at_300_kelvin(tv, vk_scene):
    s = vk_triangle(tv, vk_scene)
    result = tv.execute_energy_balance_process_vulkan(s, energy_balance_request(1))
    assert set(result) == {"payload", "_execution"}
    p = result["payload"]
    assert p["temperature"][0] == pytest.approx(300.0, abs=0.01)
    assert p["emitted_longwave"][0] == pytest.approx(SIGMA * 300.0 ** 4, abs=0.01)
    assert p["converged"] and p["element_converged"][0] == 1
    assert p["history"][-1]["max_dT"] == p["final_max_temperature_change"]
    execution = result["_execution"]
    assert execution["executor"] == "vulkan.slang.energy_balance_process"
    assert execution["workflow"] == "energy_balance_process"
    # The composite identity: the process shader's digest, then the radiation file's its traces dispatch.
    here = os.path.dirname(tv.__file__)
    digests = "".join(hashlib.sha256(open(os.path.join(here, name), "rb").read()).hexdigest()
                      for name in ("energy_balance_process.spv", "energy_balance_radiation_constant.spv"))
    assert execution["field_program_source_sha256"] == hashlib.sha256(digests.encode()).hexdigest()


def test_process_root_above_the_range_is_cut_and_not_converged(tv, vk_scene):
    s = vk_triangle(tv, vk_scene)
    request = energy_balance_request(1, absorbed_shortwave_top=np.full(1, 2000.0, np.float32))
    p = tv.execute_energy_balance_process_vulkan(s, request)["payload"]
    assert p["temperature"][0] == 350.0
    assert p["element_converged"][0] == 0 and not p["converged"]


def test_process_matches_the_processor_on_facing_plates(tv, te, vk_scene):
    request = energy_balance_request(4, n_samples=256, active=np.array([1, 1, 1, 0], np.uint8),
                                     primitive_material_ids=np.array([0, 0, 0, 1], np.int32),
                                     material_active=np.array([1, 0], np.uint8))
    for key in [k for k in request if k.startswith("material_") and k != "material_active"]:
        request[key] = np.repeat(request[key], 2)
    gpu = tv.execute_energy_balance_process_vulkan(vk_layers(tv, vk_scene), request)["payload"]
    cpu = te.execute_energy_balance_process_cpu(layers_scene(te), request)["payload"]
    np.testing.assert_allclose(gpu["temperature"], cpu["temperature"], atol=0.05)
    np.testing.assert_array_equal(gpu["element_converged"], cpu["element_converged"])
    assert gpu["converged"] == cpu["converged"]
    # The inactive element keeps its temperature and reports nothing of its own.
    assert gpu["temperature"][3] == 290.0
    for key in ("net_radiation", "sensible_heat", "latent_heat", "ground_heat", "element_converged"):
        assert gpu[key][3] == 0


def test_process_element_count_must_match_the_scene(tv, vk_scene):
    s = vk_layers(tv, vk_scene)
    with pytest.raises(ValueError, match="energy balance element count must match the scene"):
        tv.execute_energy_balance_process_vulkan(s, energy_balance_request(3))


def test_single_band_facing_plates_agree_with_the_processor(tv, te, vk_scene):
    """Black plates 0.25 apart at 300 and 350 K under a sky of 100: each face's estimate lies within 4 sigma of
    the CPU module's (sigma bounded by half the radiance range seen per sample, for the difference of two
    estimates)."""
    n = 256
    temperatures = np.array([300.0, 300.0, 350.0, 350.0], np.float32)
    gpu_scene, cpu_scene = vk_layers(tv, vk_scene), layers_scene(te)
    for s in (gpu_scene, cpu_scene):
        s.set_primitive_temperatures(temperatures)
        s.set_primitive_emissivities(np.ones(4, np.float32))
    gpu = gpu_scene.run_energy_balance_gpu(1, n, 0.0, 0.0, 100.0, 0.0, 0.0, 1.0, True)
    cpu = te.run_energy_balance_cpu(cpu_scene, n_samples=n, band_type=1, sky_lw_radiance=100.0)
    spread = SIGMA * 350.0 ** 4 / np.pi  # the radiances seen lie in [0, the warmer plate's]
    sigma = np.pi * spread / 2 / np.sqrt(n) * np.sqrt(2)
    for g, c in zip(gpu, cpu):
        np.testing.assert_allclose(g, c, atol=4 * sigma)
