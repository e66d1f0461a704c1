import numpy as np
import pytest

from scene_fixtures import NO_NORMALS, unit_square


@pytest.fixture
def scene(te):
    """Three instances of a two-triangle mesh: six primitives."""
    s = te.EmbreeSceneManager()
    v, t = unit_square()
    m = s.add_mesh(v, NO_NORMALS, t)
    for k in range(3):
        s.add_instance(m, float(k))
    return s


def test_temperatures_and_emissivities(scene):
    scene.set_primitive_temperatures(np.arange(300, 306))
    scene.set_primitive_temperatures(np.arange(310, 316))
    np.testing.assert_array_equal(scene.get_primitive_temperatures(), np.arange(310, 316))
    for bad, exc, message in (
        (np.zeros(5), ValueError, "Embree primitive temperature count must equal n_primitives()"),
        (np.zeros((6, 1)), ValueError, "temperatures must be 1D"),
        (np.full(6, np.nan), ValueError, None),  # refused by the state-field publication
    ):
        with pytest.raises(exc) as info:
            scene.set_primitive_temperatures(bad)
        if message:
            assert str(info.value) == message
        np.testing.assert_array_equal(scene.get_primitive_temperatures(), np.arange(310, 316))
    scene.clear_primitive_temperatures()
    assert scene.get_primitive_temperatures().shape == (0,)

    scene.set_primitive_emissivities(np.full(6, 0.97))
    assert scene.get_primitive_emissivities().dtype == np.float32
    with pytest.raises(ValueError, match="emissivities must be 1D"):
        scene.set_primitive_emissivities(np.zeros((2, 3)))
    with pytest.raises(ValueError, match=r"Embree primitive emissivity count must equal n_primitives\(\)"):
        scene.set_primitive_emissivities(np.zeros(7))


def test_sif_spectra_and_fluorescence_state(scene):
    scene.set_primitive_sif_spectra(np.arange(18).reshape(3, 6), 3)  # flattened in C order
    for args, message in (
        ((np.zeros(18), 0), "Embree SIF band count must be positive"),
        ((np.zeros(17), 3), "Embree sided primitive SIF spectra must each equal bands * n_primitives(): set_primitive_sif_spectra gives "
                            "its one array to both faces, so it must hold bands * n_primitives() values"),
    ):
        with pytest.raises(ValueError) as info:
            scene.set_primitive_sif_spectra(*args)
        assert str(info.value) == message
    # An incomplete fluorescence state publishes nothing; the refusal names the array and its lengths.
    with pytest.raises(ValueError, match=r"^process StateField values do not match declared dimensions: apar holds 5 "
                                         r"values, not 6 \(1 band x 6 primitives\)$"):
        scene.set_primitive_fluorescence_state_sided(np.zeros(6), np.zeros(6), 1, np.zeros(5), 1, np.zeros(6),
                                                     np.zeros(6), 2)
    scene.set_primitive_fluorescence_state_sided(np.zeros(6), np.zeros(6), 1, np.ones(6), 1, np.full(6, 0.5),
                                                 np.full(6, 0.01), 2)
    scene.clear_primitive_sif_spectra()
    scene.clear_instance_sif_spectra()


def test_instance_state_setters(scene):
    scene.set_instance_turbid_thermal_state([300] * 3, [295] * 3, [0.5] * 3, [0.98] * 3)
    with pytest.raises(ValueError, match="every array length must equal num_instances"):
        scene.set_instance_turbid_thermal_state([300] * 3, [295] * 2, [0.5] * 3, [0.98] * 3)
    scene.clear_instance_turbid_thermal_state()
    scene.set_instance_sif_spectra(np.zeros((2, 3)), 2)
    for args, message in (
        ((np.zeros(6), 0), "Embree instance SIF band count must be positive"),
        ((np.zeros(5), 2), "Embree instance SIF spectrum size must equal bands * num_instances()"),
    ):
        with pytest.raises(ValueError) as info:
            scene.set_instance_sif_spectra(*args)
        assert str(info.value) == message

    one = type(scene)()
    v, t = unit_square()
    one.add_instance(one.add_mesh(v, NO_NORMALS, t))
    # Two bands, one instance, 8 cell slots, 2 x 4 orientation bins.
    arrays = lambda grid: (np.zeros((2, 1, 8)), np.zeros((2, 1, 8)), np.zeros((2, 1, 8, 8)), np.zeros((2, 1, 8, 8)),
                           [[0, 0, 0]], [[1, 1, 1]], [grid])  # noqa: E731
    one.set_instance_sif_source_fields(*arrays([2, 2, 2]), 2, 8, 2, 4)
    for grid, dims, message in (
        ([3, 2, 2], (2, 8, 2, 4), "Embree instance SIF source fields: invalid instance grid"),
        ([2, 2, 2], (2, 8, 2, 0), "Embree instance SIF source fields: dimensions must be positive"),
        ([2, 2, 2], (2, 9, 2, 4), "spatial_spectra must have shape [band, instance, cell] (2, 1, 9) or be flat with "
                                  "18 values in that order (the SIF source assembly's fields are band last: move "
                                  "their band axis first), not (2, 1, 8)"),
    ):
        with pytest.raises(ValueError) as info:
            one.set_instance_sif_source_fields(*arrays(grid), *dims)
        assert str(info.value) == message
    one.clear_instance_sif_source_fields()


def test_field_program_requirements_setter(te):
    from host_compiler import field_program_requirements

    scene = te.EmbreeSceneManager()
    good = field_program_requirements(identity_sha256="AB" * 32)
    scene.set_field_program_requirements(**good)
    for overrides, detail in (
        (dict(identity_sha256="a" * 63), "compiler requirement identity is not SHA-256"),
        (dict(identity_sha256="g" * 64), "compiler requirement identity is not SHA-256"),
        (dict(workflow="Lidar"), "compiler supplied an unknown workflow 'Lidar'"),
        (dict(workflow=""), "compiler supplied an unknown workflow ''"),
        (dict(profile="textured"), "compiler supplied an unknown profile 'textured'"),
    ):
        with pytest.raises(RuntimeError) as info:
            scene.set_field_program_requirements(**{**good, **overrides})
        assert str(info.value) == f"Field program requirement mismatch: {detail}. No fallback was performed."
    # Integers outside their type name the argument and its range; a float is no integer.
    for bad, error, text in ((dict(models=-1), OverflowError, "models must be an integer in [0, "),
                             (dict(semantic_version=2**32), OverflowError, "semantic_version must be an integer in"),
                             (dict(value_types=1.0), TypeError, "value_types must be an integer, not float")):
        with pytest.raises(error) as info:
            scene.set_field_program_requirements(**{**good, **bad})
        assert text in str(info.value)
