/*
 * Supplies the docstring text for five plant process functions as compile-time constants. Each
 * constant fills the four ProcessFunctionDoc fields in order (summary, request, payload, raises),
 * and process_function_doc later joins them with the headings and a module's own leading
 * arguments. Key lists that two functions share are macros, because adjacent string literals merge
 * at compile time while const char* constants could not be spliced into a literal. A macro
 * therefore has to be defined above its first user and undefined below its last one. The raw
 * strings reach the reader verbatim, so their indentation and line ends are part of the output.
 */
#pragma once
// Docstrings of the plant process functions (solve_physiology_<suffix>,
// execute_photosynthesis_process_static_<suffix>, extract_absorbed_par_<suffix>,
// execute_photosynthesis_process_dynamic_<suffix>,
// execute_energy_balance_process_<suffix>), the same on every module.

#include "shared_bindings/docs/process_function_doc.h"

namespace tarn::bindings {

// The leaf-model keys the Jmax model reads per element (solve_physiology and
// the dynamic photosynthesis, which always run it).
#define TARN_JMAX_MODEL_KEYS_DOC                                                                       \
    "        vcmax25, jmax25, rd25: float32[E], maximum carboxylation rate, maximum electron\n"        \
    "            transport rate and dark respiration at 25 degC, umol m-2 s-1. jmax25 0 means no\n"    \
    "            electron transport: an is then -rd (the respiration) at every light.\n"               \
    "        ball_berry_slope: float32[E], Ball-Berry slope, dimensionless.\n"                          \
    "        ball_berry_intercept: float32[E], Ball-Berry intercept, mol m-2 s-1.\n"                    \
    "        quantum_yield: float32[E], 0 to 1 (0: no fluorescence), the fluorescence yield relative\n" \
    "            to the model's reference yield 0.03: phi_f = base * quantum_yield / 0.03, the base\n" \
    "            0.01 in the dark (0.425 * apar below 1e-6) and otherwise 0.05 lowered by\n"           \
    "            photochemistry and by light beyond what jmax25 uses (so phi_f at apar 0 is a fifth\n" \
    "            of its value in the faintest light). 0.03 gives the model's own yields (0.01 to\n"    \
    "            0.05); above 0.6 phi_f may exceed 1, which assemble_mesh_sif_source refuses.\n"

// The request field is one literal made of three pieces with no comma between them: raw text, the
// Jmax keys, raw text. Each piece ends in a newline, so the next starts on its own line. Commas
// separate fields: dropping the one after request would merge the payload into it and leave raises
// null, which still compiles. The 0.6 bound in the spliced quantum_yield text follows from the
// largest base: 0.05 * 0.6 / 0.03 = 1. At the permitted maximum of 1 the same formula gives about
// 1.67, and 0.33 in the dark, where the base is 0.01.
inline constexpr ProcessFunctionDoc kSolvePhysiologyDoc = {
    R"doc(Solve leaf photosynthesis and stomatal conductance for independent leaf elements.

Each element's absorbed PAR is summed over its bands and a Farquhar-type leaf model with a
Ball-Berry stomatal model (the Jmax model, formulation 1 of the static photosynthesis) is solved
at the given leaf temperature. With dynamic_energy_balance
the leaf temperature is solved as well, from the leaf's energy budget. No scene data is read
or changed.)doc",
    R"doc(    request: dict of NumPy arrays (any numeric input is cast to float32) and settings; E
        elements, B bands:
        apar: float32[E, B], absorbed PAR per band, umol m-2 s-1 (>= 0; summed over bands).
        temperature: float32[E], leaf temperature, K (the start value with the energy balance).
        co2: float32[E], ambient CO2, ppm.
        relative_humidity: float32[E], 0 to 1.
        vpd: float32[E], vapour pressure deficit (>= 0; checked, not used by the solver).
        pressure: float32[E], air pressure, Pa (used by the energy balance).
        wind: float32[E], wind speed, m s-1 (used by the energy balance).
)doc" TARN_JMAX_MODEL_KEYS_DOC R"doc(        max_iterations: int > 0, iteration limit of every loop of the solve.
        tolerance: float > 0, convergence tolerance (ppm of intercellular CO2; K for the leaf
            temperature).
        dynamic_energy_balance: bool, optional (default False): also solve the leaf
            temperature; the following float32[E] keys are then required:
            absorbed_shortwave, absorbed_longwave: absorbed radiation, W m-2.
            air_temperature: K.
            vapor_pressure: ambient water vapour pressure, Pa.
            emissivity: thermal emissivity, in (0, 1].
            sidedness: number of radiating leaf sides (> 0); it multiplies the leaf's emitted
                longwave and its sensible heat.
            leaf_width: characteristic leaf width, m.
            stomata_sides: number of leaf sides with stomata (> 0).
)doc",
    R"doc(        an: float32[E], net assimilation, umol m-2 s-1 (may be negative).
        gs: float32[E], stomatal conductance to water vapour, mol m-2 s-1.
        ci: float32[E], intercellular CO2, ppm.
        phi_f: float32[E], fluorescence quantum yield, dimensionless (see quantum_yield).
        converged: uint8[E], 1 when the element's solve converged.
        With dynamic_energy_balance also float32[E]: temperature (solved leaf temperature, K),
        net_radiation, sensible_heat, latent_heat (W m-2).
)doc",
    R"doc(    ValueError: a wrong shape (apar must be [element, band], the others [element]), a
        length that differs, a non-finite or out-of-domain value (negative apar,
        relative_humidity outside [0, 1], ...); a value outside its domain is named with its key,
        its range and the first element that holds it ("physiology input is outside its
        physical domain: quantum_yield must be in [0, 1] (element 1 holds 1.5)").
    RuntimeError: a setting of the wrong type (max_iterations given as 3.0).)doc",
};

// The absorbed-spectrum keys that static photosynthesis and absorbed-PAR
// extraction read alike.
#define TARN_ABSORBED_SPECTRA_KEYS_DOC                                                                   \
    "        absorbed_top, absorbed_bottom: float32[E, B], band-integrated energy absorbed through\n"     \
    "            the element's top and bottom face, W m-2 per band (>= 0).\n"                              \
    "        absorbed_direct: float32[E, B], the part of it that came in the direct solar beam, W m-2.\n" \
    "        wavelengths: float32[B], band centres, nm; only bands within [400, 700] nm count.\n"         \
    "        sunlit_fraction: float32[E], sunlit fraction of each element, 0 to 1.\n"                     \
    "        material_ids: int32[E], material of each element, -1 for none.\n"                            \
    "        material_active: uint8[M], 1 when the material photosynthesises (M materials).\n"            \
    "        absorption_driver_fraction: float32[M, B], share of the absorbed energy that drives\n"       \
    "            photosynthesis, 0 to 1.\n"                                                               \
    "        selected_absorbed_top, selected_absorbed_bottom, selected_absorbed_direct: float32[E, B],\n" \
    "            and absorption_partition_valid: uint8[E], optional, all four or none: the driving\n"     \
    "            part of the absorbed energy, W m-2, used instead of the driver fractions for the\n"      \
    "            elements whose flag is 1.\n"

// The leaf-model keys are written out here instead of using TARN_JMAX_MODEL_KEYS_DOC because they
// have one value per material, not per element, and quantum_yield has two meanings. With 0.015,
// model 1 halves its base (0.05 becomes 0.025), while model 0 merely switches its own yield on.
// The weighted results blend two leaf solves: a sunlit fraction of 0.25 with an_sunlit 12 and
// an_shaded 4 gives 0.25 * 12 + 0.75 * 4 = 6. The 255 reported for an inactive element cannot be
// confused with a model, since the models are 0 and 1.
inline constexpr ProcessFunctionDoc kPhotosynthesisStaticDoc = {
    R"doc(Leaf photosynthesis of scene elements from the spectra they absorbed, at given leaf temperatures.

Per element the absorbed energy of the bands within 400-700 nm is turned into PAR photon flux
(umol m-2 s-1), the element is split into a sunlit leaf (direct beam plus diffuse share) and a
shaded leaf, the leaf model of its material is solved on each, and the two are mixed by the
sunlit fraction. Checks the scene's field-program requirements when they are set; changes
nothing in the scene.)doc",
    R"doc(    request: dict of NumPy arrays (cast to the dtype named, except formulation) and settings;
        E elements, B bands, M materials:
)doc" TARN_ABSORBED_SPECTRA_KEYS_DOC
    R"doc(        material_fluorescent: uint8[M], 1 when the material fluoresces.
        formulation: uint8[M], a contiguous NumPy uint8 array (not converted): the leaf model
            per material, 0 the fluorescence-coupled biochemical model, 1 the Jmax model (that
            of solve_physiology).
        temperature_sunlit, temperature_shaded: float32[E], leaf temperatures, K.
        vcmax25, jmax25, rd25: float32[M], umol m-2 s-1 at 25 degC (jmax25 must be 0 for model 0
            and > 0 for model 1 on an active material).
        ball_berry_slope: float32[M], dimensionless; ball_berry_intercept: float32[M],
            mol m-2 s-1.
        quantum_yield: float32[M], 0 to 1: with model 1 the scale of solve_physiology
            (phi_f = base * quantum_yield / 0.03, the base 0.01 to 0.05); with model 0 a
            switch: above 0 the model's own yield, 0 none.
        co2: float, ambient CO2, ppm.
        relative_humidity: float, 0 to 1.
        pressure: float, air pressure, Pa.
        oxygen: float, O2 mole fraction, mmol mol-1.
        vapor_pressure: float, ambient water vapour pressure, Pa.
        max_iterations: int > 0 (at most 100 with model 0); tolerance: float > 0.
)doc",
    R"doc(        temperature: float32[E], sunlit-fraction-weighted leaf temperature, K.
        an, an_sunlit, an_shaded: float32[E], net assimilation (weighted, sunlit, shaded
            leaf), umol m-2 s-1.
        gs: float32[E], weighted stomatal conductance, mol m-2 s-1.
        phi_f: float32[E], weighted fluorescence quantum yield (0 where the material does not
            fluoresce).
        apar, apar_sunlit, apar_shaded: float32[E], photosynthesis-driving absorbed PAR
            (element, sunlit leaf, shaded leaf), umol m-2 s-1.
        apar_total, apar_total_sunlit, apar_total_shaded: float32[E], total absorbed PAR,
            umol m-2 s-1.
        temperature_sunlit, temperature_shaded, sunlit_fraction: float32[E], copies of the inputs.
        active_mask: uint8[E], 1 for an element with an active material.
        converged: uint8[E], 1 when both leaf solves converged.
        formulation: uint8[E], the leaf model used, 255 for an inactive element.
        environment_fingerprint: uint64[E], hash of the element's environment and model.
        fingerprint_schema_version: int, 2.
)doc",
    R"doc(    ValueError: a wrong shape, formulation not a contiguous one-dimensional uint8 array, a
        length that differs, a non-finite or out-of-domain value.
    RuntimeError: the scene's field-program requirements do not cover this process ("Field
        program requirement mismatch: ..."), or a setting of the wrong type.)doc",
};

// The request ends with the macro itself, so the newline that process_function_doc needs before
// the returns heading comes from the macro's last line. A key added at the end of that macro must
// keep it, and it shows up in the static photosynthesis docstring too. The six payload entries are
// repeated by hand from that docstring, so a change of meaning has to be made in both. The band
// range is closed: a centre at 700 nm counts, one at 701 nm does not. For scale, 1 W m-2 at 500 nm
// carries about 4.18 umol m-2 s-1 of photons.
inline constexpr ProcessFunctionDoc kAbsorbedParDoc = {
    R"doc(Absorbed PAR of scene elements from the spectra they absorbed, total and photosynthesis-driving.

The absorbed energy of the bands within 400-700 nm is turned into photon flux (umol m-2 s-1)
and split between the sunlit leaf (direct beam plus diffuse share) and the shaded leaf of each
element. Elements without an active material get 0. Checks the scene's field-program
requirements when they are set; changes nothing in the scene.)doc",
    R"doc(    request: dict of NumPy arrays (any numeric input is cast to the dtype named); E elements,
        B bands, M materials:
)doc" TARN_ABSORBED_SPECTRA_KEYS_DOC,
    R"doc(        apar, apar_sunlit, apar_shaded: float32[E], photosynthesis-driving absorbed PAR
            (element, sunlit leaf, shaded leaf), umol m-2 s-1.
        apar_total, apar_total_sunlit, apar_total_shaded: float32[E], total absorbed PAR,
            umol m-2 s-1.
)doc",
    R"doc(    ValueError: a wrong shape, a length that differs, a non-finite or out-of-domain value.
    RuntimeError: the scene's field-program requirements do not cover this process ("Field
        program requirement mismatch: ...").)doc",
};

#undef TARN_ABSORBED_SPECTRA_KEYS_DOC

// Two loops with separate limits are described: max_iterations and convergence_tolerance govern
// the coupling, while the physiology_ pair governs the leaf solve inside it. In solve_physiology
// the plain name max_iterations means that inner limit, so the texts are not interchangeable.
// Damping blends old and new: from 300 K with a solved 304 K, a weight of 0.5 moves the element to
// 302 K, and a weight of 1 takes 304 K directly. One active element with element_converged 0 makes
// converged False even when the temperature change is below tolerance. The Jmax macro fits here
// because its keys are per element, as in solve_physiology.
inline constexpr ProcessFunctionDoc kPhotosynthesisDynamicDoc = {
    R"doc(Leaf photosynthesis coupled with each leaf's energy balance and the scene's longwave exchange.

One element per scene primitive. Each iteration renders the longwave every element absorbs
from the others and the sky, solves photosynthesis and leaf temperature per element, and moves
the temperatures by the damping weight, until the largest change falls below
convergence_tolerance; optionally the sunlit and shaded parts are evaluated as well. Publishes
the request's emissivities and the final temperatures to the scene as per-primitive states
(a later thermal image of the scene sees them).)doc",
    R"doc(    request: dict of one-dimensional NumPy arrays (cast to the dtype named) and settings;
        E = the scene's primitive count:
        active: uint8[E], 1 when the element takes part; 0 keeps its initial temperature.
        fluorescent: uint8[E], 0 solves the element with a quantum yield of 0.
        apar: float32[E], absorbed PAR, umol m-2 s-1.
        absorbed_shortwave: float32[E], absorbed shortwave radiation, W m-2.
        initial_temperature: float32[E], start leaf temperature, K, at most 1e9 K (the hottest
            that emits).
        emissivity: float32[E], thermal emissivity, 0 to 1 (published to the scene).
        sidedness: float32[E], 1 to 2; above 1 the bottom face absorbs longwave too.
        leaf_width: float32[E], characteristic leaf width, m.
        stomata_sides: float32[E], number of leaf sides with stomata (> 0).
)doc" TARN_JMAX_MODEL_KEYS_DOC R"doc(        conditional: bool, True to evaluate the sunlit and shaded parts as well.
        sunlit_fraction (0 to 1), apar_sunlit, apar_shaded (umol m-2 s-1), shortwave_sunlit,
            shortwave_shaded (W m-2): float32[E], read when conditional (the keys are always
            required; any length when not conditional).
        co2: float, ambient CO2, ppm.
        relative_humidity: float, 0 to 1.
        air_temperature: float, K.
        vapor_pressure: float, ambient water vapour pressure, Pa.
        pressure: float, air pressure, Pa.
        wind: float, wind speed, m s-1.
        sky_lw_radiance: float, isotropic longwave sky radiance, W m-2 sr-1.
        n_samples: int > 0, rays per element and face of every longwave render.
        max_iterations: int > 0, limit of coupling iterations.
        convergence_tolerance: float > 0, K.
        damping: float in (0, 1], weight of the newly solved temperature.
        physiology_max_iterations: int > 0; physiology_tolerance: float > 0 (as in
            solve_physiology).
)doc",
    R"doc(        temperature: float32[E], coupled leaf temperature, K.
        an: float32[E], net assimilation, umol m-2 s-1.
        gs: float32[E], stomatal conductance to water vapour, mol m-2 s-1.
        ci: float32[E], intercellular CO2, ppm.
        phi_f: float32[E], fluorescence quantum yield (see quantum_yield).
        apar: float32[E], copy of the request's apar.
        temperature_sunlit, temperature_shaded (K), sunlit_fraction, apar_sunlit, apar_shaded
            (umol m-2 s-1), an_sunlit, an_shaded (umol m-2 s-1): float32[E] when conditional
            (an, gs, ci, phi_f and the heat terms are then sunlit/shaded blends), else empty.
        absorbed_longwave_top, absorbed_longwave_bottom, absorbed_longwave, emitted_longwave,
            net_radiation, sensible_heat, latent_heat: float32[E], W m-2.
        active_mask: uint8[E], copy of active.
        element_converged: uint8[E], 1 when the element's final solve converged.
        iterations: int, coupling iterations run.
        converged: bool, True when the coupling and every active element converged.
        final_max_temperature_change: float, closure residual, K.
)doc",
    R"doc(    ValueError: an array not one-dimensional, a length that differs, a non-finite or
        out-of-domain value, an element count other than the scene's primitive count.
    RuntimeError: a setting of the wrong type (n_samples given as 8.0), or a device failure on
        a GPU module.)doc",
};

// Properties are looked up through the material id: ids [0, 1, 1] with initial temperatures [290,
// 300] start the primitives at 290, 300 and 300 K. Ids run from 0, so the -1 that means no
// material in the absorbed-spectrum keys is refused here. The heat terms are linear: a sensible
// derivative of 10 W m-2 K-1 and a surface 2 K above the air give 20 W m-2. The Newton bounds of
// 200 to 350 K apply to the active solve, whereas an inactive primitive keeps its start value,
// which may lie outside them. No shared macro is spliced in, so each field is a single raw
// literal.
inline constexpr ProcessFunctionDoc kEnergyBalanceProcessDoc = {
    R"doc(Surface temperatures of every scene primitive from its energy balance, with radiative coupling.

The host names a material per primitive and gives surface properties per material. The
absorbed shortwave is taken from the request or rendered once; each iteration renders the
longwave every element absorbs from the others and the sky, solves each active element's
temperature by a bounded Newton iteration (200 to 350 K) and moves the temperatures by the
damping weight, until the largest change falls below convergence_tolerance. Checks the scene's
field-program requirements when they are set. Publishes the emissivities and the final
temperatures to the scene as per-primitive states (a later thermal image of the scene sees
them).)doc",
    R"doc(    request: dict of NumPy arrays (cast to the dtype named) and settings; N = the scene's
        primitive count, M materials:
        primitive_material_ids: int32[N], material of each primitive, 0 to M - 1.
        material_active: uint8[M], 1 when the material takes part; 0 keeps its initial
            temperature.
        material_initial_temperature: float32[M], start temperature, K, at most 1e9 K (the
            hottest that emits).
        material_emissivity: float32[M], thermal emissivity, 0 to 1 (published to the scene).
        material_sidedness: float32[M], exchanging faces, 1 to 2; above 1 the bottom face
            takes part.
        material_sensible_derivative: float32[M], sensible heat per kelvin of surface minus air
            temperature, W m-2 K-1.
        material_latent_coefficient: float32[M], latent heat per pascal of vapour-pressure
            difference, W m-2 Pa-1.
        material_ground_heat: float32[M], fixed heat flux subtracted in the balance, W m-2.
        material_sw_albedo: float32[M], shortwave albedo, 0 to 1.
        precomputed_shortwave: bool, True to take the absorbed shortwave from the next two keys,
            False to render it.
        absorbed_shortwave_top, absorbed_shortwave_bottom: float32[N], absorbed shortwave per
            face, W m-2 (keys always required; any length when not precomputed).
        air_temperature: float, K.
        vapor_pressure: float, ambient water vapour pressure, Pa.
        sky_lw_radiance: float, isotropic longwave sky radiance, W m-2 sr-1.
        sw_direct: float, solar irradiance on a plane normal to the sun, W m-2.
        sw_diffuse_radiance: float, isotropic shortwave sky radiance, W m-2 sr-1.
        sun_dir_x, sun_dir_y, sun_dir_z: float, direction towards the sun (normalised here; not
            the zero vector).
        n_samples: int > 0, rays per element and face of every render.
        max_iterations: int > 0, limit of coupling iterations.
        convergence_tolerance: float > 0, K.
        damping: float in (0, 1], weight of the newly solved temperature.
        newton_max_iterations: int > 0; newton_tolerance: float > 0, K: the per-element Newton
            iteration.
)doc",
    R"doc(        temperature: float32[N], surface temperature, K.
        absorbed_shortwave_top, absorbed_shortwave_bottom, absorbed_shortwave,
            absorbed_longwave_top, absorbed_longwave_bottom, absorbed_longwave, emitted_longwave,
            net_radiation, sensible_heat, latent_heat, ground_heat: float32[N], W m-2.
        active_mask: uint8[N], 1 for a primitive that took part.
        element_converged: uint8[N], 1 when the primitive's Newton iteration converged.
        iterations: int, coupling iterations run.
        converged: bool, True when the coupling and every active primitive converged.
        final_max_temperature_change: float, closure residual, K.
        history: list of {"iteration": int from 1, "max_dT": float, K}, one per iteration.
)doc",
    R"doc(    ValueError: material tables not rank one or of unequal length, a material id outside
        them, a non-finite or out-of-domain value, a primitive count other than the scene's.
    RuntimeError: the scene's field-program requirements do not cover this process ("Field
        program requirement mismatch: ..."), a setting of the wrong type, or a device failure on
        a GPU module.)doc",
};

#undef TARN_JMAX_MODEL_KEYS_DOC

}  // namespace tarn::bindings
