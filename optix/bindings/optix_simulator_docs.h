/*
 * Supplies building blocks for the Simulator's help texts on microwave images, energy balance and
 * turbid leaf transfer. They are fragments, not whole docstrings: summaries start at the margin,
 * while argument, return and error pieces are already indented to stand under a section heading.
 * Pieces common to the passive and active microwave runs exist once, and what differs between the
 * two has its own constant. Each fragment ends with a newline so that the next can follow
 * directly; dropping one would run two entries together.
 */
#pragma once
// The Simulator's microwave texts and what its energy-balance and turbid
// leaf texts add to the shared ones: arguments with units and shapes, the
// result and what must be called first. The pieces the modules share come
// from shared_bindings/docs; these are the OptiX module's own.

namespace tarn::bindings::docs {

// --- Microwave -----------------------------------------------------------------

inline constexpr const char* kPassiveMicrowaveSummary =
    "Brightness temperature, in K, of every pixel of the sensor's image as a passive microwave\n"
    "radiometer sees the scene at one frequency (in hertz).\n\n"
    "The sensor (set_sensor) gives the pixels and their rays; material_map makes the scene's\n"
    "materials microwave soils, vegetation volumes and trunks; a ray that leaves the scene sees the\n"
    "sky through an atmosphere of nadir optical depth atm_tau. n_channels 1 gives the mean of the\n"
    "H and V polarisations, 2 both, 4 the Stokes vector.\n";
// A sigma0 of 0.1 is -10 dB, but a pixel with no return is 0 and has no finite dB value, so mask
// zeros before taking the logarithm. Four channels mean something else here than in the passive
// run, where they are a Stokes vector.
inline constexpr const char* kActiveMicrowaveSummary =
    "Backscatter coefficient sigma0 of every pixel of the sensor's image, as a monostatic radar\n"
    "sees the scene at one frequency (in hertz).\n\n"
    "sigma0 is linear and without unit (10 * log10(sigma0) in dB) and single-bounce (see\n"
    "max_depth). n_channels 1 gives the total power, 4 the powers HH, HV, VH and VV of the\n"
    "scattering matrix (not a Stokes vector). The sensor and material_map act as in\n"
    "simulate_microwave.\n";
// Image size and viewing rays come from the scene's sensor, not from arguments, so set_sensor
// decides the payload's height and width. Scene material ids are what material_map is indexed by:
// with 2 soils, 1 vegetation row and 3 trunks the microwave numbers are 0-1, 2 and 3-5, so an
// entry of 3 selects the first trunk.
inline constexpr const char* kMicrowaveSceneArg =
    "    scene: the SceneManager to observe (made on this simulator's context), built; its sensor\n"
    "        (set_sensor) gives the image and the viewing rays, its materials the surfaces that\n"
    "        material_map turns into microwave materials.\n";
// With T_V = 280 K and T_H = 240 K, one channel gives 260, two give (240, 280) and four give (520,
// 40, 0, 0); note that H comes first in the pair while the Stokes difference is V minus H. For the
// sky, atm_tau 0.1 at mu 0.5 gives t = exp(-0.2), about 0.819, and with air at 270 K about 51.2 K.
inline constexpr const char* kPassiveMicrowaveChannelsArg =
    "    n_channels: 1, 2 or 4, in K: 1 (T_H + T_V) / 2; 2 (T_H, T_V); 4 the Stokes\n"
    "        vector (T_V + T_H, T_V - T_H, 0, 0), the model carrying no third and fourth parameter.\n"
    "    spp: rays per pixel.\n"
    "    max_depth: most events (reflections, volume collisions) of one path.\n"
    "    air_temperature: K, the atmosphere's temperature: the sky seen along a ray of vertical\n"
    "        cosine mu is 2.725 * t + air_temperature * (1 - t), t = exp(-atm_tau / mu); 0 K and\n"
    "        below, and NaN, emit nothing.\n"
    "    include_atmosphere: False: no atmosphere, whatever atm_tau says; True: atm_tau decides.\n"
    "    atm_tau: nadir optical depth of the atmosphere (0: none).\n";
// The words "as above" lean on the active summary, so this piece has to come after it. The factor
// 2 is the two-way path: atm_tau 0.1 at mu 0.5 leaves exp(-0.4), about 0.67 of the signal, where
// the passive sky formula uses a single pass. Atmosphere is switched off here by atm_tau 0, as no
// include_atmosphere is described.
inline constexpr const char* kActiveMicrowaveChannelsArg =
    "    n_channels: 1 or 4 as above: 1 HH + HV + VH + VV, 4 (HH, HV, VH, VV).\n"
    "    spp: rays per pixel.\n"
    "    max_depth: a trunk-ground double bounce (2 or more) needs tables these programs do not\n"
    "        have: the result is the single-bounce backscatter of soils and vegetation.\n"
    "    air_temperature: K, not read: backscatter sees the atmosphere only through atm_tau.\n"
    "    atm_tau: nadir optical depth of the atmosphere (0: none); a ray of vertical cosine mu\n"
    "        is attenuated by exp(-2 * atm_tau / mu) on its way down and up.\n";
// The material tables and maps, the same for both runs.
inline constexpr const char* kMicrowaveMaterialArgs =
    "    mw_soil_params: float32[n_soil, 10 to 12], one soil per row: sand and clay mass fractions,\n"
    "        volumetric moisture (m3/m3), roughness h, roughness exponents N_V and N_H,\n"
    "        polarisation mixing Q, surface temperature (K), deep temperature (K), permittivity\n"
    "        model code (0 refractive mixing, 2 Hallikainen in backscatter and semi-empirical in\n"
    "        emission, other values semi-empirical); then the rms surface height (m; missing or not\n"
    "        above 0: 0.008) and a twelfth value that is not read. The model unit functions\n"
    "        (_evaluate_microwave_soil and others) take the same row but refuse fewer than 12.\n"
    "    mw_veg_params: float32[n_veg, 6 to 8], one closed vegetation volume per row: extinction\n"
    "        (1/m), single-scattering albedo, temperature (K); the further columns are not read.\n"
    "    mw_trunk_params: float32[n_trunk, 7], one trunk per row: radius (m), length (m), moisture\n"
    "        (water content), temperature (K), axis x, y, z.\n"
    "    material_map: int32, one entry per scene material (at least as many as the scene has):\n"
    "        its microwave material, -1 for none (a path meeting it ends with nothing). The\n"
    "        microwave materials are numbered soils first, then vegetation, then trunks, in row\n"
    "        order. Empty: scene material k is microwave material k.\n"
    "    mw_veg_mueller_luts: list; entry i (None or missing: isotropic scattering) is the tuple\n"
    "        (mueller float32[n_cti, n_cts, n_dphi, 4, 4], the Mueller matrices per incidence node,\n"
    "        scattered-cosine bin and azimuth bin; cdf over cts float32[n_cti, n_cts]; cdf over\n"
    "        dphi float32[n_cti, n_cts, n_dphi]) of vegetation row i.\n"
    "    mw_trunk_mueller_luts: list, the same for trunk row i, with an optional fourth item, the\n"
    "        specular table float32[n_cos, 4, 4] (None: none).\n"
    "    Temperatures (soil surface and deep, vegetation, trunk) of 0 K or below, or NaN, emit\n"
    "        nothing; a soil of the semi-empirical model (its water at its effective temperature) or\n"
    "        a trunk at such a temperature takes no part (no emission, reflection or backscatter).\n";
// The channel axis stays even for n_channels 1, giving shape (height, width, 1). In the
// four-channel form the first value is a sum of two temperatures, so halve it before comparing it
// with the one-channel image.
inline constexpr const char* kPassiveMicrowaveReturns =
    "    dict with the image above as its payload:\n"
    "    payload: float32[height, width, n_channels] over the sensor's image, brightness\n"
    "        temperatures in K.\n";
inline constexpr const char* kActiveMicrowaveReturns =
    "    dict with the image above as its payload:\n"
    "    payload: float32[height, width, n_channels] over the sensor's image, linear sigma0 per\n"
    "        unit horizontal area: 1 channel HH + HV + VH + VV, 4 channels (HH, HV, VH, VV).\n";
// Holds the errors common to both runs; the passive and active pieces add the exceptions that
// differ. For the map, with 6 microwave materials the entries -1 to 5 are valid and 6 is refused.
// The temperature limit concerns only values the run reads, so air_temperature, which backscatter
// ignores, does not trigger it there.
inline constexpr const char* kMicrowaveRaises =
    "    ValueError: a frequency not finite and positive, n_channels not one of those above, a soil\n"
    "        table of fewer than 10 columns or a vegetation table of fewer than 6, a table or map\n"
    "        of the wrong number of dimensions, a lookup table smaller than its dimensions, a\n"
    "        material_map shorter than the scene's materials or naming no microwave material, a\n"
    "        temperature the run reads above 1e9 K, the hottest that emits (the message names it),\n"
    "        a soil or trunk whose permittivity model gives no finite value at a temperature that\n"
    "        emits.\n";
// Kept apart from the active list because the same mistake surfaces differently: a Mueller table
// of two dimensions is a RuntimeError in this run and an IndexError in the other.
inline constexpr const char* kPassiveMicrowaveRaises =
    "    RuntimeError: a trunk table of fewer than 7 columns, a Mueller table that is not 5-D, a\n"
    "        specular table not (n_cos, 4, 4), the scene is not built.\n";
// Only fewer than three dimensions is named for the Mueller table, against exactly five in the
// passive run, so a table accepted here is not thereby fit for simulate_microwave.
inline constexpr const char* kActiveMicrowaveRaises =
    "    RuntimeError: a trunk table of fewer than 7 columns, a specular table not (n_cos, 4, 4),\n"
    "        the scene is not built.\n"
    "    IndexError: a Mueller table of fewer than three dimensions.\n";

// --- Energy balance --------------------------------------------------------------

// The launches find the primitives through tables a build makes only when
// asked for them.
inline constexpr const char* kOptixEnergyBalanceSceneArg =
    "    scene: the SceneManager (made on this simulator's context), built with its primitive\n"
    "        tables: call scene.set_populate_primitive_soa(True) before scene.build() (thermal and\n"
    "        SIF-only mode make them too).\n";
// Asks for two separate preparations, and one does not stand in for the other: the primitive
// tables, requested before build(), and the field-program requirements, which the single-band
// scene text does not mention.
inline constexpr const char* kOptixMultibandSceneArg =
    "    scene: the SceneManager (made on this simulator's context), built with its primitive\n"
    "        tables: call scene.set_populate_primitive_soa(True) before scene.build() (thermal and\n"
    "        SIF-only mode make them too); its field-program requirements set\n"
    "        (set_field_program_requirements).\n";
// The temperature limit is met here, at the run, because set_primitive_temperatures stores such
// values without complaint. A published temperature takes the material's place, so 300 K published
// over a material of 2e9 K passes, and the reverse is refused.
inline constexpr const char* kOptixEnergyBalanceRaises =
    "    RuntimeError: the scene not built, built without its primitive tables (the message says\n"
    "        what to call) or without primitives; n_samples below 1; sw_albedos not\n"
    "        one-dimensional or not n_primitives values.\n"
    "    ValueError: a negative sky radiance, a sun that is not finite, a zero or non-finite sun\n"
    "        direction, an albedo above 1 or not finite; with band_type 1 a temperature the\n"
    "        surfaces emit from (published, else their material's) above 1e9 K, the hottest that\n"
    "        emits.\n";
// A bad n_bands raises different types at its two ends: for a scene of 4 bands, 0 is a
// RuntimeError and 5 a ValueError, with 1 to 4 accepted. Code that catches only one of them misses
// the other end. Split optics come as all three arrays or none.
inline constexpr const char* kOptixMultibandRaises =
    "    RuntimeError: the scene not built, built without its primitive tables (the message says\n"
    "        what to call) or without primitives, or without field-program requirements; n_bands,\n"
    "        n_samples or max_depth below 1; an array of the wrong length or shape (the message\n"
    "        names it); split optics not all three given.\n"
    "    ValueError: n_bands above the scene's band count, a negative radiance (the scene's uniform\n"
    "        sky's too where neither sky array is given), a zero or non-finite sun direction,\n"
    "        optics that are not finite.\n";

// --- Turbid leaf radiative transfer ----------------------------------------------

inline constexpr const char* kOptixLeafRRTSceneArg =
    "    scene: the SceneManager (made on this simulator's context), built with at least one\n"
    "        optical turbid medium (set_optical_turbid_media; for samples in none, one of leaf area\n"
    "        density 0 serves and changes nothing), its field-program requirements set\n"
    "        (set_field_program_requirements).\n";
// A continuation, not an entry: it opens with "Also" at the deeper indent and names no exception,
// so its type is that of the entry printed just before it. Placed first, or after an entry of
// another type, it would tell callers to catch the wrong exception.
inline constexpr const char* kOptixLeafRRTRaises =
    "        Also a scene without optical turbid media; rays_per_sample or max_depth below 1.\n";

}  // namespace tarn::bindings::docs
