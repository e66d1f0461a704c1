#pragma once
// Black-body spectral radiance for thermal emission. Evaluated per sample by
// the renderers' workers: pure, never throws, allocates nothing.

namespace tarn {

// Spectral radiance in W m^-2 sr^-1 nm^-1 of a black body at `temperature`
// (kelvin) and `wavelength` (nm), in float64. 0 for a non-positive (or NaN)
// temperature or wavelength, and where hc/(lambda k T) exceeds 700, past
// which exp would leave the float64 range.
double planck_spectral_radiance(double wavelength, double temperature);

// The same rounded to float32 (infinity beyond its range).
float planck_radiance(float wavelength, float temperature);

}  // namespace tarn
