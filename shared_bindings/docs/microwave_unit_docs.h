/*
 * Builds the help texts of four microwave functions from shared fragments, so a soil row, a trunk
 * row or a frequency is described in the same words wherever it is an argument. The fragments are
 * macros because adjacent string literals join at compile time, which pointer constants cannot do.
 * They are expanded where each constant is defined, so undefining them at the end leaves the
 * finished texts intact and keeps the names out of including files. Rows are numbered from 0, and
 * an index changed in a fragment changes in every text that uses it.
 */
#pragma once
// Docstrings of the microwave surface unit (_evaluate_microwave_soil,
// _evaluate_microwave_soil_reflectivity, _evaluate_microwave_trunk,
// _evaluate_microwave_trunk_ground), the same on every module.

namespace tarn::bindings::docs {

// The soil row every soil function reads.
#define TARN_MICROWAVE_SOIL_ROW_DOC                                                                     \
    "float32, one-dimensional, the soil's 12 values (more are accepted and\n"                          \
    "        ignored, fewer refused): 0 sand and 1 clay mass fractions (0 to 1), 2 volumetric\n"       \
    "        moisture (m3/m3), 3 roughness h, 4 and 5 the angular exponents N_V and N_H of the\n"      \
    "        roughness loss, 6 polarisation mixing Q, 7 surface and 8 deep temperature (K), 9\n"       \
    "        permittivity model code (truncated: 0 refractive mixing, 2 Hallikainen where the\n"      \
    "        function says so, any other value the semi-empirical model), 10 rms surface height\n"    \
    "        (m), 11 not read.\n"

// The frequency argument of every microwave function, the unit's and the
// OptiX images' alike.
#define TARN_MICROWAVE_FREQUENCY_ARG_DOC                                                               \
    "    frequency: in hertz, finite and positive: 1.4 GHz is 1.4e9. 1.4 is taken as 1.4 Hz without\n"  \
    "        a word (a moist soil of permittivity model code 0 then reflects like a metal: about\n"      \
    "        exp(-h mu^N), all that its roughness loss leaves).\n"
// Keeps the frequency text reachable after its macro is undefined below, for docstrings put
// together elsewhere. Being a pointer, it has to be joined at run time or by a helper, not by
// placing it next to a literal.
inline constexpr const char* kMicrowaveFrequencyArg = TARN_MICROWAVE_FREQUENCY_ARG_DOC;

// A cosine of -0.5 is read as 0.5, and 0 becomes 0.001, about 89.94 degrees, so grazing input
// still yields a row. The fragment ends in a newline, so the next argument can follow directly.
#define TARN_MICROWAVE_COSINES_ARG_DOC                                                                 \
    "    cosines: float32, one-dimensional, N incidence cosines (the sign is ignored; values below\n" \
    "        0.001 are taken as 0.001).\n"

// Stops after a semicolon with no newline: each user goes on in the same ValueError entry with a
// leading space, its own messages and the final period.
#define TARN_MICROWAVE_SOIL_RAISES_DOC                                                                  \
    "Raises:\n"                                                                                         \
    "    ValueError: a frequency not finite and positive; \"soil parameters must be a 1D array with\n" \
    "        12 values\" (not one-dimensional, or fewer than 12 values);"

// A worked passive row: at mu = 1 both polarisations reflect alike, so Q and the exponents change
// nothing; a smooth reflectivity of 0.4 with h = 0.5 becomes 0.4 * exp(-0.5) = 0.243, and a soil
// at 290 K gives T_B = 0.757 * 290, about 220 K. Roughness enters passive runs by value 3 and
// active runs by value 10, so setting one does not affect the other mode. Temperatures end in
// three ways: rows of 0, normal rows, or a ValueError.
inline constexpr const char* kEvaluateMicrowaveSoilDoc =
    "Microwave emission (passive) or backscatter (active) of a bare rough soil, per incidence cosine.\n"
    "\n"
    "Passive: the smooth-surface Fresnel reflectivities of the soil's permittivity, mixed between\n"
    "the polarisations by Q and lowered by the roughness loss exp(-h mu^N); the soil emits at its\n"
    "effective temperature, between the deep and the surface temperature by the moisture (the\n"
    "surface temperature from moisture 0.3 up).\n"
    "Passive runs use the semi-empirical model for model code 2 as well: only active=True (and\n"
    "_evaluate_microwave_soil_reflectivity with allow_hallikainen) use the Hallikainen model.\n"
    "Active: the backscatter of a rough surface whose rms height is parameter 10, over the same\n"
    "permittivity.\n"
    "Temperatures: an effective temperature of 0 K or below, or NaN, emits nothing (T_B 0); where\n"
    "the semi-empirical model takes its water at it, the soil then takes no part (rows of 0,\n"
    "backscatter too). The refractive-mixing model (and Hallikainen's, active) reads no temperature.\n"
    "The semi-empirical model is one of unfrozen soil: below 273.15 K it extrapolates liquid water\n"
    "(no ice), and lower still a moist soil's water has no finite permittivity, which is refused\n"
    "(below): at 1.4 GHz from above 0 K up to 212 K, at 3 GHz from about 84 K to 206.5 K, from 5 GHz\n"
    "up at no temperature.\n"
    "Args:\n" TARN_MICROWAVE_FREQUENCY_ARG_DOC "    parameters: " TARN_MICROWAVE_SOIL_ROW_DOC
        TARN_MICROWAVE_COSINES_ARG_DOC
    "    active: False (the default) for emission, True for backscatter.\n"
    "Returns:\n"
    "    float32[N, 4], one row per cosine: passive (T_B,H, T_B,V, Gamma_H, Gamma_V), the\n"
    "    brightness temperatures in K, T_B = (1 - Gamma) * T_eff, and the reflectivities; active\n"
    "    (sigma_HH, sigma_HV, sigma_VH, sigma_VV), linear backscatter coefficients (no unit).\n"
    TARN_MICROWAVE_SOIL_RAISES_DOC " \"cosines must be a 1D array\"; a surface or deep temperature\n"
    "        the rows read above 1e9 K, the hottest that emits; an effective temperature that emits\n"
    "        but at which the semi-empirical model gives no finite permittivity.";

// The row still needs its 12 values, although h, the exponents and Q have no effect on a flat
// surface. From moisture 0.3 up the effective temperature equals the surface one, so this function
// and the emission function then use the same water temperature; in drier soil they can differ. As
// an example, a lossless permittivity of 16 at cosine 1 gives ((4 - 1) / (4 + 1))^2 = 0.36 in both
// columns.
inline constexpr const char* kEvaluateMicrowaveSoilReflectivityDoc =
    "Fresnel reflectivities of a flat soil surface, per incidence cosine: no roughness, no mixing.\n"
    "\n"
    "The semi-empirical model takes the water temperature from the surface temperature (parameter\n"
    "7), while _evaluate_microwave_soil takes the effective temperature.\n"
    "Args:\n" TARN_MICROWAVE_FREQUENCY_ARG_DOC "    parameters: " TARN_MICROWAVE_SOIL_ROW_DOC
        TARN_MICROWAVE_COSINES_ARG_DOC
    "    allow_hallikainen: True lets model code 2 select the Hallikainen model; False (the\n"
    "        default) gives the semi-empirical model for it.\n"
    "Returns:\n"
    "    float32[N, 2], one row per cosine: (Gamma_H, Gamma_V).\n"
    TARN_MICROWAVE_SOIL_RAISES_DOC " \"cosines must be a 1D array\".";

// The trunk record of the trunk functions.
#define TARN_MICROWAVE_TRUNK_ROW_DOC                                                                     \
    "float32, one-dimensional, the trunk's 7 values (more are\n"                                       \
    "        accepted and ignored): radius (m), length (m), moisture (water content, half of it\n"      \
    "        split into bound and free water), temperature (K), axis x, y, z (a unit vector).\n"

// The surface is treated as flat, so radius, length and axis describe the cylinder for the double
// bounce and not this emission. A reflectivity of 0.2 at 300 K gives T_B = 0.8 * 300 = 240 K. The
// error list is written out because the shared one speaks of soil parameters.
inline constexpr const char* kEvaluateMicrowaveTrunkDoc =
    "Microwave emission of a trunk surface, per incidence cosine: a flat wood surface of the trunk's\n"
    "permittivity at its temperature.\n"
    "\n"
    "A temperature of 0 K or below, or NaN, emits nothing and gives the wood no permittivity: the\n"
    "trunk takes no part (rows of 0).\n"
    "Args:\n" TARN_MICROWAVE_FREQUENCY_ARG_DOC "    parameters: " TARN_MICROWAVE_TRUNK_ROW_DOC
        TARN_MICROWAVE_COSINES_ARG_DOC
    "Returns:\n"
    "    float32[N, 4], one row per cosine: (T_B,H, T_B,V, Gamma_H, Gamma_V), T_B = (1 - Gamma) *\n"
    "    the trunk temperature, in K.\n"
    "Raises:\n"
    "    ValueError: a frequency not finite and positive; \"trunk parameters must be a 1D array\n"
    "        with 7 values\"; \"cosines must be a 1D array\"; a temperature above 1e9 K, the hottest\n"
    "        that emits, or one that emits but at which the wood has no finite permittivity.";

// The ground's loss uses the rms height, value 10, and not h. At 1.4 GHz k is about 29.3 per
// metre, so s = 0.01 m gives exp(-0.587^2) = 0.71 at mu = 1 and 0.92 at mu = 0.5. Model code 2
// selects Hallikainen here without a flag, unlike in the reflectivity function. Directions may
// have any length, but normals are not rescaled, so callers should pass unit vectors.
inline constexpr const char* kEvaluateMicrowaveTrunkGroundDoc =
    "Trunk-ground double bounce: a wave scattered by the trunk (a finite dielectric cylinder) and\n"
    "then reflected specularly by the rough ground, per pair of directions.\n"
    "\n"
    "The ground reflects by the flat-soil Fresnel reflectivities (model code 0, 2 Hallikainen or\n"
    "semi-empirical, water at the surface temperature) times exp(-(2 k s mu)^2), s the rms height.\n"
    "Args:\n" TARN_MICROWAVE_FREQUENCY_ARG_DOC "    soil_parameters: " TARN_MICROWAVE_SOIL_ROW_DOC
    "    trunk_parameters: " TARN_MICROWAVE_TRUNK_ROW_DOC
    "    directions_to_trunk, directions_to_ground: float32[N, 3], per row the direction the wave\n"
    "        travels towards the trunk and from the trunk towards the ground (any length).\n"
    "    ground_normals: float32[N, 3], the ground's normal per row (used as given).\n"
    "Returns:\n"
    "    float32[N, 2], one row per direction pair: (HH, VV), 8 pi |S|^2 Gamma / A, the double\n"
    "    bounce's scattering S times the ground's reflectivity over the trunk's projected area A\n"
    "    (no unit).\n"
    TARN_MICROWAVE_SOIL_RAISES_DOC
    " \"trunk parameters must be a 1D array with 7 values\"; \"direction and normal arrays must all\n"
    "        have shape (N, 3)\".";

#undef TARN_MICROWAVE_SOIL_ROW_DOC
#undef TARN_MICROWAVE_FREQUENCY_ARG_DOC
#undef TARN_MICROWAVE_COSINES_ARG_DOC
#undef TARN_MICROWAVE_SOIL_RAISES_DOC
#undef TARN_MICROWAVE_TRUNK_ROW_DOC

}  // namespace tarn::bindings::docs
