/*
 * Supplies the wording of the radiation runs' docstrings as compile-time string constants; nothing
 * here executes. A constant holds the argument, return or error text that several modules can
 * share, and where one module behaves differently a variant with Cpu or Vulkan in its name carries
 * that module's text. Several pieces stop in mid-sentence: the band type text and the ValueError
 * leads are finished by a second constant, so such a pair must be joined directly and in that
 * order. The other pieces end in a newline and bring their own indentation. An edit here changes
 * what every module that uses the piece tells its callers.
 */
#pragma once
// The docstrings of the radiation runs of the thermal energy balance (one
// band, many bands) and of the turbid leaf radiative transfer, shared by the
// three modules.
// Each module joins the pieces in the order of its signature (doc_text.h).
// Irradiances are in the unit of the sun irradiance given (W m-2, or
// W m-2 nm-1 per band), radiances in that unit per steradian.

#include "shared_bindings/docs/doc_text.h"

namespace tarn::bindings::docs {

// The vector points from the scene to the sun, not along the light. As only its direction counts,
// (0, 0, 2) and (0, 0, 1) mean the same sun, while a zero vector has no direction and is listed
// among the ValueErrors. kLeafRRTArgs ends with its own copy of this line, so change both
// together.
inline constexpr const char* kSunDirectionArgs =
    "    sun_dir_x, sun_dir_y, sun_dir_z: direction towards the sun (normalised by the run).\n";
// Goes with the return texts, which give the shape of the bottom array when this is False: [0] in
// the one-band run, [0, 0] in the multiband run. The Vulkan variant below repeats this first
// sentence and must be kept in step with it.
inline constexpr const char* kTwoSidedArg =
    "    two_sided: also compute the bottom face of every primitive.\n";
// The Vulkan methods give the argument no default.
inline constexpr const char* kVulkanTwoSidedArg =
    "    two_sided: also compute the bottom face of every primitive. Required here, like every\n"
    "        argument up to it (no default, unlike the other modules' True): a call without it is a\n"
    "        TypeError.\n";
// The 16 rows run from 0 to 90 degrees of zenith and the 32 columns from 0 to 348.75 degrees of
// azimuth. Row 5, column 8 is therefore zenith 30, azimuth 90, which is the +x side, and column 16
// is the +y side. kLeafRRTArgs describes the same grid in its own words, so a change of the steps
// or of the azimuth origin has to be made in both.
inline constexpr const char* kDirectionalSkyArg =
    "    sky_directional_table: None, or float32[n_bands, 16, 32] sky radiance by direction: row i\n"
    "        at zenith angle 6 * i degrees, column j at azimuth 11.25 * j degrees (from the -y axis\n"
    "        towards +x), interpolated bilinearly. It replaces sky_diffuse_radiance.\n";

// --- One band ----------------------------------------------------------------

inline constexpr const char* kEnergyBalanceSummary =
    "Irradiance arriving at the top and bottom face of every primitive in one broad band, from\n"
    "n_samples cosine-weighted rays over each face's hemisphere: the sky, what the surfaces seen\n"
    "send back (their once-scattered sun and sky, or in the longwave their thermal emission) and,\n"
    "in the shortwave, the direct sun. The top face is the one the primitive's normal points to.\n"
    "What it counts is its own, not the light of the scene: a surface seen sends back its albedo\n"
    "times the sun on whichever of its sides faces the sun (the shaded underside of a roof shines\n"
    "down with the sun on its top); the sun and the rays stop at the first surface, a\n"
    "transmitting one too (no light reaches a ground through a roof of transmittance 0.5); the\n"
    "periodic tiling is ignored (a ray leaving the scene sees the sky, and the sun lights a ground\n"
    "past a roof's edge); and a face looking down at nothing, as a ground's bottom face, sees the\n"
    "sky below it. For transmitting or stacked surfaces use the multiband run.\n";
// Says nothing about a count below 1, because the modules differ there: the CPU text adds
// kCpuEnergyBalanceNoSamples right after this piece, and the Vulkan text names the refusal in its
// ValueError lead.
inline constexpr const char* kEnergyBalanceSamplesArg =
    "    n_samples: rays per face (and direct-sun samples).\n";
// The CPU function answers a count below 1; the GPU methods refuse it.
inline constexpr const char* kCpuEnergyBalanceNoSamples = "        Below 1: zeros.\n";
// The one-band estimate lets the surfaces seen scatter only once, so it has no path length to
// limit. In the multiband run the argument of the same name does take effect.
inline constexpr const char* kEnergyBalanceMaxDepthArg =
    "    max_depth: accepted for symmetry with the multiband run; not used.\n";
// Ends without a full stop or newline because the modules treat other values differently: one of
// the two tails below must follow at once, or the next argument runs into this sentence. Worked
// numbers for a closed box at 300 K without emissivities set: 5.670e-8 * 300**4 is 459.3 W m-2, a
// surface emits 0.97 of that over pi, 141.8 W m-2 sr-1, and a face inside receives 445.5 W m-2
// rather than 459.3.
inline constexpr const char* kEnergyBalanceBandTypeArg =
    "    band_type: 0 shortwave with the direct sun; 1 longwave: the surfaces seen emit\n"
    "        emissivity * 5.670e-8 * T**4 / pi (W m-2 sr-1), T their per-primitive temperature\n"
    "        (set_primitive_temperatures) or their material's, in K, and emissivity their\n"
    "        per-primitive one (set_primitive_emissivities), else 0.97: never their material's\n"
    "        (its spectral block, which the thermal image reads). They reflect no longwave: inside\n"
    "        a closed box at one T a face gets emissivity * 5.670e-8 * T**4 (0.97 * 5.670e-8 *\n"
    "        T**4 without emissivities set, whatever the materials'), not the 5.670e-8 * T**4 of\n"
    "        Kirchhoff's law (the thermal image of the box gives its Planck radiance)";
// The CPU and OptiX functions take any other band type as a shortwave without the sun;
// the Vulkan method refuses it.
inline constexpr const char* kEnergyBalanceOtherBandTypes =
    "; any other value: shortwave\n"
    "        without the direct sun.\n";
// Finishes kEnergyBalanceBandTypeArg for Vulkan, hence the leading semicolon. With band_type 2 the
// tail above promises a shortwave run without direct sun, while this one promises an error, so the
// two must not be swapped.
inline constexpr const char* kVulkanEnergyBalanceBandTypes = "; another value is a ValueError.\n";
// The sun is given on a plane facing it, so the tilt of a face is not yet included: 800 W m-2 with
// the sun 60 degrees from the face's normal brings 400 W m-2 to that face. The CPU note below says
// "both" and means these two arguments, so it has to follow this piece directly.
inline constexpr const char* kEnergyBalanceSunSkyArgs =
    "    sun_irradiance: the sun's irradiance on a plane normal to the sun (W m-2); 0 or less:\n"
    "        no sun.\n"
    "    sky_diffuse_radiance: the shortwave sky's uniform radiance (W m-2 sr-1).\n";
// The CPU function takes those two as optional arrays.
inline constexpr const char* kEnergyBalanceFirstValueNote =
    "        Here both are None (none) or an array whose first value is used.\n";
// A radiance, not an irradiance: a uniform sky of 100 W m-2 sr-1 brings about 314 W m-2 (pi times
// as much) to an unobstructed face looking up. A caller who has a measured sky irradiance must
// divide it by pi first.
inline constexpr const char* kEnergyBalanceLongwaveSkyArg =
    "    sky_lw_radiance: the longwave sky's uniform radiance (W m-2 sr-1), band_type 1.\n";
// Here an albedo above 1 is an error (see kEnergyBalanceRaises), whereas the multiband run clamps
// it. For example, a seen surface of albedo 0.25 that faces a sun of 800 W m-2 sends back 200 W
// m-2 in all. Since the default scatters nothing, a run without albedos counts only sky and direct
// sun in the shortwave.
inline constexpr const char* kEnergyBalanceAlbedosArg =
    "    sw_albedos: float32[n_primitives], the shortwave albedo of each primitive, with which the\n"
    "        surfaces seen scatter sun and sky once, at most 1 (0 or less: that surface scatters\n"
    "        nothing); by default none: they scatter nothing.\n";
// The same three names carry real optics in the multiband run, so the text has to tell callers
// that they change nothing here: a roof given transmittance 0.5 still blocks all light in the
// one-band estimate.
inline constexpr const char* kEnergyBalanceSplitOpticsArgs =
    "    sw_reflectance, sw_back_reflectance, sw_transmittance: accepted (anything NumPy can read\n"
    "        as float32) and not used by this one-band estimate.\n";
// These are arriving amounts, while the multiband run returns absorbed ones, so the two results
// cannot be compared directly. For an opaque face of albedo 0.2, 500 W m-2 here corresponds to 400
// W m-2 absorbed. Code that indexes bottom by primitive must first check that two_sided was set.
inline constexpr const char* kEnergyBalanceReturns =
    "    (top, bottom): float32[n_primitives] each, in global primitive order, the irradiance\n"
    "    arriving at the top and at the bottom face (W m-2); bottom has shape [0] when two_sided\n"
    "    is False. Boundaries of turbid media get 0.\n";
// The CPU run needs a built scene and no field-program requirements.
inline constexpr const char* kCpuEnergyBalanceSceneArg =
    "    scene: the EmbreeSceneManager to simulate, built (no field-program requirements needed).\n";
// Kept apart from the Vulkan text because the CPU run has this one scene condition, while Vulkan
// also asks for field-program requirements and, in the shortwave, for band wavelengths.
inline constexpr const char* kCpuEnergyBalanceUnbuiltRaise =
    "    RuntimeError: the scene is not built.\n";
// The lead of the ValueError line: the Vulkan method also refuses no sample.
inline constexpr const char* kEnergyBalanceValueLead = "    ValueError: ";
// Ends in a comma and a space so that kEnergyBalanceRaises continues on the same line. The count
// is named only here, since the CPU run returns zeros for it.
inline constexpr const char* kVulkanEnergyBalanceValueLead = "    ValueError: n_samples below 1, ";
// Starts in mid-line, without indentation, because one of the two leads above comes first. The
// limits themselves are allowed: an albedo of exactly 1 and a temperature of exactly 1e9 K pass. A
// negative albedo is not listed, since such a surface simply scatters nothing.
inline constexpr const char* kEnergyBalanceRaises =
    "a negative sky radiance, a sun or\n"
    "        albedo that is not finite, an albedo above 1, a zero or non-finite sun direction, an\n"
    "        array that is not one value per primitive; with band_type 1 a temperature the\n"
    "        surfaces emit from (published, else their material's) above 1e9 K, the hottest that\n"
    "        emits.\n";
// The Vulkan shortwave passes read one physical wavelength per band from the
// scene (set_thermal_mode stores them, whichever the mode).
inline constexpr const char* kVulkanEnergyBalanceRaises =
    "    RuntimeError: the scene is not built, or has no field-program requirements (a scene\n"
    "        without optical turbid media); band_type 0 on a scene without band wavelengths:\n"
    "        give it one, in nm, with set_thermal_mode(False, wavelengths).\n";

// --- Many bands --------------------------------------------------------------

inline constexpr const char* kMultibandSummary =
    "Shortwave radiation absorbed by the top and bottom face of every primitive, per band: the\n"
    "light of n_samples multiband paths over each face's hemisphere (sky, sun and scattering by\n"
    "surfaces and turbid media) plus the direct sun through the media, each times the face's\n"
    "absorptance. Registered surface models absorb with their own optics; the other materials,\n"
    "and meshes whose material id names no material (which _trace_vulkan refuses), with the\n"
    "optics given here (sw_albedos or the split optics; without them they absorb everything).\n"
    "Results are per unit face area, in the unit of sun_irradiance. Any surface shadows the\n"
    "direct sun, and a transmitting one passes its light on through the paths; a face looking\n"
    "down at nothing, as a ground's bottom face, sees the sky below it.\n";
// The limits are left to other pieces because they differ: 0 gives empty results on the CPU and is
// refused by Vulkan, while a number above the scene's band count is refused in the shared
// ValueError text.
inline constexpr const char* kMultibandBandsArg =
    "    n_bands: number of bands of the arrays.\n";
// The count is per face, so two_sided doubles the work: 1000 primitives with 64 samples take
// 64,000 paths for the top faces and 128,000 for both sides. One path serves all bands.
inline constexpr const char* kMultibandSamplesArg =
    "    n_samples: paths (and direct-sun samples) per face.\n";
// Counts surface events, whereas the leaf text speaks of the events of a walk, so the two wordings
// are not interchangeable. The CPU text explains 0 and negative depths in kCpuMultibandCounts.
inline constexpr const char* kMultibandMaxDepthArg =
    "    max_depth: most surface events of one path.\n";
// The CPU function answers counts the GPU methods refuse.
inline constexpr const char* kCpuMultibandCounts =
    "        Counts the GPU modules refuse are answered here: n_bands 0 gives arrays of no band,\n"
    "        n_samples below 1 zeros, max_depth 0 ends each path at its first surface (a path\n"
    "        that meets none sees the sky), a negative one at once (the direct sun alone).\n";
// The remark on None is conditional so that one text fits signatures with and without that
// default. The Vulkan variant below replaces this piece and the next, as there the absence of sun
// is written as zeros and an empty array is refused.
inline constexpr const char* kMultibandSunArg =
    "    sun_irradiance: float32[n_bands], the sun's irradiance on a plane normal to the sun per\n"
    "        band (e.g. W m-2 nm-1); empty (or None, where that is the default): no sun.\n";
// Empty does not mean the same as for the sun: it selects the scene's own sky, not darkness. A
// caller who wants a black sky has to pass n_bands zeros.
inline constexpr const char* kMultibandSkyArg =
    "    sky_diffuse_radiance: float32[n_bands], a uniform sky's radiance per band (W m-2 sr-1\n"
    "        nm-1 for a sun in W m-2 nm-1); empty (or None, where that is the default): the\n"
    "        scene's own sky (without sky_directional_table), whose blocks must then lie in the\n"
    "        spectral table: IndexError, naming the sky, as the image refuses it.\n";
// The Vulkan method takes both as required arrays of n_bands values.
inline constexpr const char* kVulkanMultibandSunSkyArgs =
    "    sun_irradiance: float32[n_bands], the sun's irradiance on a plane normal to the sun per\n"
    "        band (e.g. W m-2 nm-1); zeros: no sun.\n"
    "    sky_diffuse_radiance: float32[n_bands], a uniform sky's radiance per band (W m-2 sr-1\n"
    "        nm-1 for a sun in W m-2 nm-1); zeros: no sky. Both are required, also with\n"
    "        sky_directional_table: an empty array or None is refused (ValueError).\n";
// Band-major means that the value of band b and primitive p lies at b * n_primitives + p: with 3
// primitives, band 2 of primitive 1 is element 7. Giving only one or two of the split arrays does
// not select them. The clamp keeps energy balanced: reflectance 0.7 with transmittance 0.5 is run
// as 0.7 and 0.3, which leaves nothing to absorb.
inline constexpr const char* kMultibandOpticsArgs =
    "    sw_albedos: float32[n_bands * n_primitives] (band-major, flattened), the albedo of each\n"
    "        primitive per band; used when the split optics are not given.\n"
    "    sw_reflectance, sw_back_reflectance, sw_transmittance: float32[n_bands * n_primitives]\n"
    "        each (band-major, flattened), front and back reflectance and transmittance; used\n"
    "        when all three are given.\n"
    "        The run clamps every reflectance and albedo into [0, 1] and the transmittance into\n"
    "        [0, 1 - reflectance] of the face's side.\n";
// The indices are part of the interface, since callers unpack the tuple by position. For example,
// with direct_top 600 and a sunlit_fraction of 0.25, 150 of top is direct sun and the rest came
// through the paths. The fraction has no band axis, so the same value applies to each band.
// Entries 5 to 8 follow the order of 0 to 3, so payload[7] is the partitioned share of direct_top.
inline constexpr const char* kMultibandReturns =
    "    dict with payload, a tuple of ten arrays, and _execution:\n"
    "    payload[0] top, [1] bottom: float32[n_bands, n_primitives], the radiation absorbed by the\n"
    "        top and bottom face (bottom [0, 0] when two_sided is False).\n"
    "    payload[2] direct_top, [3] direct_bottom: float32[n_bands, n_primitives], the direct sun\n"
    "        the face would absorb unshadowed (its part in top is this times the sun's\n"
    "        transmittance).\n"
    "    payload[4] sunlit_fraction: float32[n_primitives], the mean transmittance towards the\n"
    "        sun of the face in front of it (0 shaded, 1 sunlit).\n"
    "    payload[5..8] the parts of top, bottom, direct_top, direct_bottom that the absorption\n"
    "        partition of the primitive's material assigns (float32[n_bands, n_primitives];\n"
    "        [0, 0] unless the field-program requirements ask for the absorption partition).\n"
    "    payload[9] partition_valid: uint8[n_primitives], 1 where the partition applies.\n";
// The lead of the ValueError line: the Vulkan method refuses the counts the
// CPU function answers.
inline constexpr const char* kCpuMultibandValueLead = "    ValueError: a negative n_bands, ";
// Must stand directly before kMultibandRaises, like the CPU lead. They differ at the edge: n_bands
// 0 is an error under this lead and an empty result under the other, which names only negative
// counts.
inline constexpr const char* kVulkanMultibandValueLead = "    ValueError: n_bands, n_samples or max_depth below 1, ";
// Separates wrong lengths from wrong shapes. With 4 bands and 3 primitives, sw_albedos may be 12
// values in a row or of shape [4, 3]; shape [3, 4] holds as many values but is a RuntimeError, and
// a flat array of 11 is a ValueError.
inline constexpr const char* kMultibandRaises =
    "n_bands above the scene's band count,\n"
    "        a negative radiance (the scene's uniform sky's too where neither sky array is given),\n"
    "        a zero or non-finite sun direction, optics that are not finite or of the wrong length.\n"
    "    RuntimeError: sun_irradiance or sky_diffuse_radiance of more than one dimension;\n"
    "        sw_albedos neither flattened nor of shape [n_bands, n_primitives];\n"
    "        sky_directional_table not of shape [n_bands, 16, 32].\n";
// Having more wavelengths than bands is no error: 5 suit a run of 4 bands, 3 do not. The leaf run
// reports the same lack as a ValueError through kVulkanLeafRRTWavelengthsRaise, so the two pieces
// cannot stand in for each other.
inline constexpr const char* kVulkanMultibandWavelengthsRaise =
    "    RuntimeError: fewer band wavelengths on the scene than n_bands: give it one per band, in\n"
    "        nm, with set_thermal_mode(False, wavelengths).\n";

// --- Turbid leaf radiative transfer ------------------------------------------------

inline constexpr const char* kLeafRRTSummary =
    "Radiation absorbed by virtual leaves at sample points inside optical turbid media, per band:\n"
    "rays_per_sample cosine-weighted rays from each leaf face through sky, sun, surfaces and the\n"
    "media's foliage, times the face's absorptance, plus the direct sun weighted by the\n"
    "probability that the sample sees it through the media. Results are per unit leaf area, in\n"
    "the unit of sun_irradiance.\n";
// The offsets split the two active lists by sample: with 3 samples and offsets [0, 2, 2, 3],
// sample 0 owns entries 0 and 1, sample 1 owns none and sample 2 owns entry 2. The last offset is
// thus the number of entries in use. The ray limit applies to the product: 1000 samples, 10 bands
// and 200,000 rays give 2.0e9 and pass, while 220,000 rays give 2.2e9 and exceed 2147483647.
// Differences between the modules are spelled out inside this text, so a change in one module's
// checks must be made here too.
inline constexpr const char* kLeafRRTArgs =
    "    positions: float32[n, 3], the sample points (world coordinates, metres).\n"
    "    normals: float32[n, 3], the leaf normal of each sample (normalised by the run).\n"
    "    medium_ids: int32[n], the optical turbid medium of each sample (negative: none).\n"
    "    instance_ids: int32[n], the instance whose medium boundary holds each sample; -1 or any\n"
    "        id the scene lacks: none, met by no boundary (emissivity 0.98, no instance radiance).\n"
    "    active_medium_offsets: int32[n + 1]; sample i owns entries offsets[i] to\n"
    "        offsets[i + 1] - 1 of the two lists below.\n"
    "    active_medium_ids, active_instance_ids: int32, the media that contain each sample and\n"
    "        their instances, concatenated over the samples. An entry whose medium the scene lacks\n"
    "        (-1 or past its table) adds no extinction: no leaves are met there.\n"
    "    n_bands: number of bands, positive, and at most the scene's band count; on a scene of\n"
    "        one band the leaves and surfaces keep that band's optics in every band (the sun and\n"
    "        sky arrays still give each band its light): on _trace_embree and _trace_optix always,\n"
    "        on _trace_vulkan where the scene has n_bands band wavelengths (set_thermal_mode), one\n"
    "        for each band it runs (else ValueError, below).\n"
    "    rays_per_sample: rays per leaf face, sample and band; rays_per_sample * n_bands * n at\n"
    "        most 2**31 - 1. Below 1: zeros on _trace_embree; the GPU modules refuse it.\n"
    "    max_depth: most events of one ray walk. Below 1 the walks gather nothing, the direct sun\n"
    "        alone remains, on _trace_embree; the GPU modules refuse it.\n"
    "    sun_irradiance: float32[n_bands], the sun's irradiance on a plane normal to the sun\n"
    "        (e.g. W m-2 nm-1); 0 or less in a band: no sun there. Empty: no sun on _trace_embree;\n"
    "        _trace_vulkan and _trace_optix refuse an empty array.\n"
    "    sky_diffuse_radiance: float32[n_bands], a uniform sky's radiance (e.g. W m-2 sr-1 nm-1);\n"
    "        empty: the scene's own sky on _trace_embree (without sky_directional_table; its\n"
    "        blocks must then lie in the spectral table: IndexError, naming the sky, as the image\n"
    "        refuses it); _trace_vulkan and _trace_optix refuse an empty array (zeros: no sky).\n"
    "    sky_directional_table: None, or float32[n_bands, 16, 32] sky radiance by direction (row i\n"
    "        at zenith 6 * i degrees, column j at azimuth 11.25 * j degrees from -y towards +x).\n"
    "    medium_reflectance, medium_back_reflectance, medium_transmittance: float32 per medium and\n"
    "        band. The leaves scatter with the optics of their media's materials: no module reads\n"
    "        these values, and only their shapes are checked: _trace_embree takes any;\n"
    "        _trace_vulkan takes three arrays of one length that is a multiple of n_bands (any\n"
    "        shape, read flat, empty too; else ValueError); _trace_optix needs each of shape\n"
    "        [n_media, n_bands], n_media the scene's media, and refuses a flat array (RuntimeError).\n"
    "    thermal_mode: longwave: each face reports the irradiance reaching it (absorptance 1;\n"
    "        apply the leaf's emissivity yourself), and the instances emit.\n"
    "    instance_lw_radiance: float32[n_instances], the longwave radiance each instance's surfaces\n"
    "        emit (W m-2 sr-1) where positive; elsewhere they emit by their primitives'\n"
    "        temperatures (set_primitive_temperatures).\n"
    "    instance_emissivity: float32[n_instances], the emissivity of each instance's surfaces,\n"
    "        clamped into [0, 1]; an instance without one takes 0.98.\n"
    "        Thermal mode reads both and holds them to one value per instance (the CPU module\n"
    "        also takes them empty), the radiances to 0 or more; outside it neither is read nor\n"
    "        checked, but that _trace_vulkan still wants each empty or of one value per instance.\n"
    "    sun_dir_x, sun_dir_y, sun_dir_z: direction towards the sun (normalised by the run).\n";
// direct_top differs from its multiband namesake: here it is 0 behind a surface, there it is the
// unshadowed value. In both runs the direct share of top is a product: direct_top 400 with a
// sunlit_probability of 0.25 gives 100, and the remainder of top is light gathered by the rays. In
// thermal mode the absorptance is 1, so top and bottom then hold arriving irradiance.
inline constexpr const char* kLeafRRTReturns =
    "    dict with payload, a tuple of five arrays, and _execution:\n"
    "    payload[0] top, [1] bottom: float32[n_bands, n], the radiation absorbed by the upper face\n"
    "        (the side the normal points to) and the lower face: sky, scattering and the direct sun\n"
    "        through the media. Any surface between the sample and the sun shadows the direct sun,\n"
    "        a transmitting one too: the light it transmits leaves it diffusely and arrives, once,\n"
    "        through the rays that meet it. Under a roof of reflectance 0 and transmittance 0.5\n"
    "        over a black ground, a level upper face outside the media absorbs half the sun on the\n"
    "        horizontal (from max_depth 1), none of it as direct sun.\n"
    "    payload[2] direct_top, [3] direct_bottom: float32[n_bands, n], the direct sun the face\n"
    "        absorbs when the sample is sunlit (conditional on seeing the sun): 0 where any\n"
    "        surface, even a transmitting one, lies between the sample and the sun.\n"
    "    payload[4] sunlit_probability: float32[n], the transmittance of the media towards the sun;\n"
    "        0 where a surface lies in the way. The direct sun's part of top (or bottom) is\n"
    "        direct_top (direct_bottom) times sunlit_probability.\n";

// The refusals in two parts, so that a module can add its own between them.
inline constexpr const char* kLeafRRTRuntimeRaise =
    "    RuntimeError: an array of the wrong shape (the message names it), n_bands not positive;\n"
    "        a scene without field-program requirements or not built.\n";
// Carries its own ValueError heading, so unlike the other raise texts it needs no lead. A scene of
// one band is exempt from the band limit: n_bands 5 is accepted there but refused on a scene of 3
// bands. The IndexError does not cover active_medium_ids, where an unknown medium only adds no
// extinction. The quoted message has to match the wording the run raises.
inline constexpr const char* kLeafRRTValueRaises =
    "    ValueError: n_bands above the band count of a scene of other than one band (\"n_bands must\n"
    "        not exceed the scene's band count\"); values that are not finite (but the medium\n"
    "        optics, which are not read), a negative sky or instance radiance (the scene's uniform\n"
    "        sky's too where no sky is given), in thermal mode a published temperature above 1e9 K,\n"
    "        the hottest that emits, instance arrays of other lengths than above,\n"
    "        rays_per_sample * n_bands * n above 2**31 - 1; outside thermal mode a sample in a\n"
    "        medium that no material maps to (its leaves have no optics).\n"
    "    IndexError: a medium that the scene does not have.\n";
// The Vulkan pass reads one physical wavelength per band from the scene, as
// its LiDAR does.
inline constexpr const char* kVulkanLeafRRTWavelengthsRaise =
    "    ValueError: fewer band wavelengths on the scene than n_bands: give it one per band, in nm,\n"
    "        with set_thermal_mode(False, wavelengths) (the other modules need none).\n";

}  // namespace tarn::bindings::docs
