#pragma once
// Black-body spectral radiance for thermal emission. Evaluated per sample by
// the renderers' workers: pure, never throws, allocates nothing.

namespace tarn {

// Spectral radiance in W m^-2 sr^-1 nm^-1 of a black body at `temperature`
// (kelvin) and `wavelength` (nm). 0 for a non-positive (or NaN) temperature or
// wavelength, and where exp(hc/(lambda k T)) would exceed exp(500), far below
// any radiance a float accumulator could register.
float planck_radiance(float wavelength, float temperature);

}  // namespace tarn
