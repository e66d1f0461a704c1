import numpy as np
import pytest

OUTSIDE = "requested wavelength outside medium coverage; no extrapolation performed"


def test_single_value_tables_give_constants(te):
    values, max_ext, max_sca = te._compile_homogeneous_spectrum([], [0.25], [0.5], [0.3], [400.0, 900.0, 2500.0], 0.0)
    assert values.dtype == np.float32 and values.shape == (12,)
    np.testing.assert_array_equal(values.reshape(4, 3), np.float32([[0.25] * 3, [0.5] * 3, [0.3] * 3, [0.0] * 3]))
    assert (max_ext, max_sca) == (0.75, 0.5)
    assert type(max_ext) is float


def test_tables_reproduce_their_end_values_and_interpolate_between(te):
    values, _, _ = te._compile_homogeneous_spectrum(
        (400, 500), np.array([1.0, 3.0]), [0.0], [0.0], [400.0, 450.0, 500.0], 0.0
    )
    np.testing.assert_array_equal(values[:3], np.float32([1.0, 2.0, 3.0]))


def test_planck_source(te):
    values, _, _ = te._compile_homogeneous_spectrum([], [1.0], [0.0], [0.0], [10000.0], 300.0)
    assert values[3] == pytest.approx(9.924e-3, rel=1e-3)


@pytest.mark.parametrize(
    "args, message",
    [
        # Check order: temperature, then the requested list, then the grid.
        (([0.0], [1.0], [1.0], [0.0], [], -1.0), "invalid homogeneous temperature in native precision"),
        (([0.0], [1.0], [1.0], [0.0], [], 300.0), "empty requested wavelengths"),
        (([400, 400, 500], [1.0], [1.0], [0.0], [450], 300.0), "wavelength grid must increase strictly in nm"),
        (([], [1.0, 2.0], [1.0], [0.0], [450], 300.0), "spectral coefficients require explicit matching wavelengths"),
        (([400, 500], [1.0], [1.0], [0.0], [500.1], 300.0), OUTSIDE),
        (([], [1.0], [1.0], [1.0], [450], 300.0), "invalid homogeneous spectral coefficient"),
        (([], [1.0], [1.0], [-1.0], [450], 300.0), "invalid homogeneous spectral coefficient"),
    ],
)
def test_refusals(te, args, message):
    with pytest.raises(ValueError) as e:
        te._compile_homogeneous_spectrum(*args)
    assert str(e.value) == message


def test_arguments_are_positional_sequences(te):
    with pytest.raises(TypeError):
        te._compile_homogeneous_spectrum([], "1", [1.0], [0.0], [450.0], 300.0)
