/*
 * Supplies the help texts for switching a scene between reflective and thermal rendering and for
 * reading back the flag and band wavelengths that the switch stored.
 */
#pragma once
// Docstrings of the thermal-mode methods, shared by the three scene classes.

namespace tarn::bindings::docs {

// Switch the mode before build(), because that is when the material blocks are read as
// emissivities. Passing False still replaces the wavelengths, so repeat any that are needed later.
inline constexpr const char* kSetThermalModeDoc = R"doc(Switch thermal mode: surfaces emit, and materials are read as emitters at the next build().

In thermal mode a material's first spectral block is its emissivity and its scalar_params[2]
its temperature in K (which materials emit: see add_material); it emits emissivity times Planck's
radiance at the band wavelengths, in W m-2 sr-1 nm-1, so give the sun and sky in these units
when they are used too. Reflective optics are not used. SIF-only mode, when on, stays in force.
Args:
    enabled: True for thermal mode, False for reflective.
    wavelengths: a Python list of band centre wavelengths in nm, one per band (e.g. [10000.0]
        for 10 um); unlike the array arguments elsewhere, not a NumPy array or a tuple: pass
        array.tolist(). Replaces the band wavelengths whichever the flag.
Raises:
    ValueError: a wavelength that is not positive.
    TypeError: wavelengths not a list (a NumPy array, a tuple).
    RuntimeError: an item that is not a number.)doc";

inline constexpr const char* kThermalModeDoc = R"doc(Whether thermal mode is on (set_thermal_mode).

Returns:
    bool; False on a new scene.)doc";

// A cleared scene must be given its wavelengths again before thermal use.
inline constexpr const char* kBandWavelengthsDoc = R"doc(The band wavelengths last given to set_thermal_mode, in nm.

Returns:
    list of float, nm; empty on a new scene and after clear_for_reuse().)doc";

}  // namespace tarn::bindings::docs
