"""Thermal and SIF scene state of VulkanSceneManager as Python sets and reads it."""

import numpy as np
import pytest

from scene_fixtures import NO_NORMALS, unit_square

STATE_METHODS = [
    "set_thermal_mode", "thermal_mode", "band_wavelengths", "set_primitive_emissivities",
    "get_primitive_emissivities", "set_primitive_temperatures", "clear_primitive_temperatures",
    "get_primitive_temperatures", "set_primitive_sif_spectra", "set_primitive_sif_spectra_sided",
    "set_primitive_fluorescence_state_sided", "clear_primitive_sif_spectra", "set_instance_turbid_thermal_state",
    "clear_instance_turbid_thermal_state", "set_instance_sif_spectra", "clear_instance_sif_spectra",
    "set_instance_sif_source_fields", "clear_instance_sif_source_fields", "set_sif_only_mode",
]


@pytest.fixture
def scene(vk_scene):
    """Three instances of a two-triangle mesh: six primitives."""
    s = vk_scene()
    v, t = unit_square()
    m = s.add_mesh(v, NO_NORMALS, t)
    for k in range(3):
        s.add_instance(m, float(k), 0.0, 0.0)
    return s


def test_the_nineteen_methods_follow_the_optical_ones_in_order(tv):
    names = list(tv.VulkanSceneManager.__dict__)
    positions = [names.index(n) for n in STATE_METHODS]
    assert positions == sorted(positions)
    assert names.index("set_homogeneous_medium") < positions[0]


def test_thermal_switch_and_wavelengths(scene):
    assert scene.thermal_mode() is False and scene.band_wavelengths() == []
    scene.set_thermal_mode(True, [])
    assert scene.thermal_mode() is True and scene.band_wavelengths() == []
    scene.set_thermal_mode(enabled=True, wavelengths=[8000, 10000.5])
    assert scene.band_wavelengths() == [8000.0, 10000.5]
    with pytest.raises(RuntimeError):  # the cast error, before the scene sees the list
        scene.set_thermal_mode(False, [9000.0, "ten"])
    assert scene.thermal_mode() is True and scene.band_wavelengths() == [8000.0, 10000.5]
    scene.set_sif_only_mode(enabled=True)
    scene.set_thermal_mode(False, [9000.0])
    assert scene.thermal_mode() is False and scene.band_wavelengths() == [9000.0]


def test_per_primitive_values_are_one_dimensional_copies(scene):
    for setter, getter, values, message in (
        (scene.set_primitive_emissivities, scene.get_primitive_emissivities, np.linspace(0.9, 0.95, 6),
         "emissivities must be 1D"),
        (scene.set_primitive_temperatures, scene.get_primitive_temperatures, np.linspace(290.1, 300.0, 6),
         "temperatures must be 1D"),
    ):
        assert getter().dtype == np.float32 and getter().shape == (0,)
        setter(values)  # float64, cast
        kept = getter()
        np.testing.assert_array_equal(kept, values.astype(np.float32))
        kept[:] = 0  # writing the copy leaves the scene alone
        assert getter()[0] == np.float32(values[0])
        with pytest.raises(ValueError) as info:  # right size, wrong shape
            setter(np.ones((6, 1)))
        assert str(info.value) == message
        assert getter()[0] == np.float32(values[0])
    with pytest.raises(ValueError) as info:
        scene.set_primitive_temperatures(np.ones(5))
    assert str(info.value) == "Vulkan primitive temperature count must equal n_primitives()"
    scene.clear_primitive_temperatures()
    assert scene.get_primitive_temperatures().shape == (0,)


def test_sif_and_instance_state_take_any_shape(scene):
    scene.set_primitive_sif_spectra(np.arange(18).reshape(3, 6), 3)  # element count is what counts
    scene.set_primitive_sif_spectra_sided(normal_face=np.zeros(12), reverse_face=np.ones(12), n_sif_bands=2)
    with pytest.raises(ValueError) as info:
        scene.set_primitive_sif_spectra(np.zeros(17), 3)
    assert str(info.value) == ("Vulkan sided primitive SIF spectra must each equal bands * n_primitives(): set_primitive_sif_spectra "
                                "gives its one array to both faces, so it must hold bands * n_primitives() values")
    scene.set_primitive_fluorescence_state_sided(np.zeros(6), np.zeros(6), 1, np.ones(6), 1, np.full(6, 0.5),
                                                 np.full(6, 0.01), 2)
    scene.clear_primitive_sif_spectra()
    scene.set_instance_turbid_thermal_state(np.full(3, 300.0), np.full(3, 290.0), np.full(3, 0.5), np.full(3, 0.97))
    with pytest.raises(ValueError) as info:
        scene.set_instance_turbid_thermal_state(np.ones(2), np.ones(3), np.ones(3), np.ones(3))
    assert str(info.value) == "Vulkan instance turbid thermal state: every array length must equal num_instances()"
    scene.clear_instance_turbid_thermal_state()
    scene.set_instance_sif_spectra(np.ones((3, 2)), 2)
    with pytest.raises(ValueError) as info:
        scene.set_instance_sif_spectra(np.ones(3), 0)
    assert str(info.value) == "Vulkan instance SIF band count must be positive"
    scene.clear_instance_sif_spectra()


def test_instance_sif_source_fields(scene):
    # Two bands, three instances, one cell slot, 2 x 2 orientation bins.
    one = dict(spatial_spectra=np.ones((2, 3, 1)), orientation_spectra=np.ones((2, 3, 4)),
               joint_spectra=np.ones((2, 3, 1, 4)), direct_joint_spectra=np.ones((2, 3, 1, 4)),
               bounds_min=np.zeros((3, 3)), bounds_max=np.ones((3, 3)), grid_dims=np.ones((3, 3), np.int64),
               n_sif_bands=2, spatial_cell_stride=1, orientation_theta_bins=2, orientation_phi_bins=2)
    scene.set_instance_sif_source_fields(**one)
    for bad in (dict(grid_dims=np.full((3, 3), 2**32 + 1)), dict(grid_dims=np.full((3, 3), 1.5))):
        with pytest.raises(ValueError, match="grid_dims"):  # never wrapped or truncated
            scene.set_instance_sif_source_fields(**{**one, **bad})
    for bad, message in (
        (dict(bounds_max=np.ones(8)), "bounds_max must have shape [instance, 3] (3, 3) or be flat with 9 values, "
                                      "not (8,)"),
        (dict(grid_dims=np.full((3, 3), 2)), "Vulkan instance SIF source fields: invalid instance grid"),
    ):
        with pytest.raises(ValueError) as refused:
            scene.set_instance_sif_source_fields(**{**one, **bad})
        assert str(refused.value) == message
    scene.clear_instance_sif_source_fields()
