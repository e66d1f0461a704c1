"""How a process request's values become arrays: converted arrays take any array-like (used in place when
already C-contiguous float32), strict arrays take exactly one kind of array and nothing else."""

import numpy as np
import pytest

MESSAGE = "value must be a contiguous one-dimensional uint8 array"


def test_converted_array_is_used_in_place_only_when_it_already_fits(pf):
    fits = np.arange(6, dtype=np.float32).reshape(2, 3)
    assert pf._converted_float_array({"a": fits}, "a") is fits
    for other in (fits.astype(np.float64), np.asfortranarray(fits), fits[:, ::2], fits.tolist(), 7):
        converted = pf._converted_float_array({"a": other}, "a")
        assert converted is not other
        assert converted.dtype == np.float32 and converted.flags.c_contiguous
        np.testing.assert_array_equal(converted, np.asarray(other, np.float32))


def test_converted_array_missing_key_is_the_dictionary_key_error(pf):
    with pytest.raises(KeyError, match="apar"):
        pf._converted_float_array({}, "apar")


def test_strict_array_takes_exactly_a_contiguous_uint8_vector(pf):
    fits = np.array([0, 1, 1], np.uint8)
    assert pf._strict_uint8_array(fits, 3) is fits
    refused = [
        [0, 1, 1],                                  # a list never passes
        fits.astype(np.int32),
        np.zeros((3, 1), np.uint8),
        np.zeros(6, np.uint8)[::2],                 # strided
        fits[:2],                                   # one short
        [[0], [1, 1]],                              # NumPy cannot make an array of it
    ]
    for value in refused:
        with pytest.raises(ValueError) as raised:
            pf._strict_uint8_array(value, 3)
        assert str(raised.value) == MESSAGE
