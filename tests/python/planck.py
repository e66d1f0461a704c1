"""Planck's law, in double precision, for the closed forms the tests hold thermal emission to."""

import math


def planck(wavelength_nm, t):
    """Planck's spectral radiance at `wavelength_nm` and temperature `t` (K), W m-2 sr-1 nm-1. expm1 keeps it exact
    at the temperatures past 1e9 K, where exp(x) - 1 loses its digits."""
    w = wavelength_nm * 1e-9
    return 1.1910429723971884e-16 / (w ** 5 * math.expm1(0.014387768775039337 / (w * t))) * 1e-9
