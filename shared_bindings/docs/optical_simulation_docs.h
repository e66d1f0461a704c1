/*
 * Supplies the help texts of the image, BRF, photon and irradiance map simulations as separate
 * pieces: summaries, single arguments, result keys and errors. A module joins the pieces that
 * match its signature and behaviour, and picks one variant where the CPU, Vulkan and OptiX modules
 * differ. The pieces carry their own indentation and final newline but no Args, Returns or Raises
 * heading, so the joining code has to add those. Some say "above" or "below" and make sense only
 * in the order summary, extent, arguments, results, errors.
 */
#pragma once
// The docstrings of the optical simulations (backward images, BRF, forward
// photons, irradiance maps), the same meaning and result keys on every
// module. Each module joins these pieces in the order of its own signature
// (doc_text.h); what differs between the modules is said where it differs.
// Units follow the spectral table: the radiometric results are in the unit
// of the sun's irradiance E there (the examples say W m-2 nm-1).

#include "shared_bindings/docs/doc_text.h"

namespace tarn::bindings::docs {

// The progress callable, as the backward renders report it.
inline constexpr const char* kPassProgressArg =
    "    progress: None, or a callable progress(done, total, elapsed) called between sample passes:\n"
    "        done and total in samples per pixel, elapsed in milliseconds since the start.\n";
// As the photon simulations report it.
inline constexpr const char* kPhotonProgressArg =
    "    progress: None, or a callable progress(done, total, elapsed) called after each batch of\n"
    "        photons: done and total in photons, elapsed in milliseconds since the start.\n";

// --- Backward images -------------------------------------------------------

inline constexpr const char* kBackwardSummary =
    "Render the sensor's image by backward path tracing: the mean radiance of every pixel and band.\n";
// Going from 64 to 256 samples halves the error, and a tenth of the error takes a hundred times
// the samples.
inline constexpr const char* kBackwardSppArg =
    "    spp: samples (paths) per pixel; the Monte Carlo error of a pixel falls as 1/sqrt(spp).\n";
// This one text serves all modules, so it names the module that refuses 0 where the others return
// a black image.
inline constexpr const char* kBackwardMaxDepthArg =
    "    max_depth: most scattering events followed along a path (scattering orders); Russian\n"
    "        roulette ends paths earlier. 0 or less: no path scatters, an image of zeros\n"
    "        (_trace_vulkan refuses it).\n";
// A Python string is itself an iterable of one-letter strings, so the first name looked up is "r"
// and the call fails there. Radiance comes back whether or not it is named.
inline constexpr const char* kBackwardOutputsArg =
    "    outputs: iterable of product names: \"radiance\" (always produced), \"standard_error\",\n"
    "        \"event_aov\", \"scattering_order\", e.g. [\"radiance\", \"standard_error\"]. A bare\n"
    "        string is read letter by letter: outputs=\"radiance\" is refused (\"unknown optical output\n"
    "        name: r\"), pass [\"radiance\"].\n";
// With 2 the result has four images: orders 0, 1 and 2, then one for order 3 and up. That is why
// the first dimension in the results is max_output_order + 2.
inline constexpr const char* kBackwardMaxOrderArg =
    "    max_output_order: with \"scattering_order\", the highest scattering order that gets an image\n"
    "        of its own; all higher orders share the last image.\n";
// A worked reflectance factor: E = 1.5 at sun zenith 60 degrees gives 0.75 on the ground, and a
// sky of 0.15 makes E_ground 0.9; a payload of 0.0859 is then pi * 0.0859 / 0.9 = 0.30. One sample
// has no spread to estimate, hence the two samples the standard error needs. Optional keys are
// absent when not asked for, so callers should test for them and not expect empty arrays.
inline constexpr const char* kBackwardReturns =
    "    dict with, in this order (the optional keys only when asked for in outputs):\n"
    "    payload: float32[height, width, bands], the radiance of each pixel (W m-2 sr-1 nm-1 for\n"
    "        a sun in W m-2 nm-1). Reflectance factor: pi * payload / E_ground, with E_ground =\n"
    "        E * cos(sun zenith) + E_sky the irradiance on the ground (E_sky = pi * L for a\n"
    "        uniform sky of radiance L).\n"
    "    standard_error: float32[height, width, bands], the standard error of each pixel's mean\n"
    "        (same unit; needs spp >= 2).\n"
    "    event_aov: dict of four float32[height, width, bands] radiance images, by the event that\n"
    "        added the light: \"surface\" (sun light reflected by a surface), \"medium\" (light\n"
    "        scattered by leaves of a turbid medium or by a homogeneous medium), \"environment\"\n"
    "        (sky or sun seen along a path that leaves the scene), \"emission\" (thermal\n"
    "        emission and fluorescence).\n"
    "    scattering_order: float32[max_output_order + 2, height, width, bands]; image k holds the\n"
    "        radiance of scattering order k, the last image that of all higher orders.\n";
// What a scene without set_sensor gives: an empty image on the CPU and OptiX
// modules, a refusal on Vulkan.
inline constexpr const char* kEmptySensorImage =
    "    Without set_sensor the sensor has no pixels: payload is empty (0 x 0 x bands), not an error.\n";
// Belongs among the errors, while its counterpart for the other modules describes a normal result.
// A module should join one of the two, since they contradict each other.
inline constexpr const char* kVulkanEmptySensorRaise =
    "    ValueError: a sensor without pixels (no set_sensor): \"Vulkan: sensor image dimensions must\n"
    "        be positive; call set_sensor ...\".\n";
// The spectral reads of the scene's light, which its setters take unchecked
// (the table and the band count may change after them).
inline constexpr const char* kSpectralReadsRaise =
    "    IndexError: an offset whose blocks, at the scene's band count, reach past the spectral\n"
    "        table: of the sun (set_emitter), the selected sky (set_sky, set_directional_sky,\n"
    "        set_hw_sky), a material or a medium. The setters take it; the simulation refuses it\n"
    "        before any work, and the message names it.\n"
    "    ValueError: a negative sun irradiance, or uniform sky radiance, in a band the run reads\n"
    "        (\"sun irradiance in the spectral table must be finite and >= 0 (entry 0 is -1000)\"):\n"
    "        it would be negative light.\n";
// A negative max_output_order matters only together with "scattering_order"; without that product
// the value is not refused. An aborted transport raises and gives no partial image, so a caller
// that wants to go on must catch the exception and read the flags it carries.
inline constexpr const char* kBackwardRaises =
    "    ValueError: an unknown output name; a negative max_output_order with \"scattering_order\";\n"
    "        in thermal mode a temperature the image emits from above 1e9 K, the hottest that emits\n"
    "        (the message names its material, primitive or instance).\n"
    "    BackendFeatureUnavailableError: (of the host package tarn) the transport aborted on this\n"
    "        scene, e.g. more nested media than it holds; the exception carries\n"
    "        native_error_flags and execution, and no image is returned.\n";

// --- BRF -------------------------------------------------------------------

inline constexpr const char* kBrfSummary =
    "Radiant intensity that the scene's footprint reflects towards each view direction (not a\n"
    "reflectance factor: see Returns), from one backward render per direction through an\n"
    "oblique orthographic sensor of 32 x 32 pixels. The scene's own sensor is left as it was.\n";
// The 1024 is the 32 x 32 pixels of the sensor. A budget of 1000000 over 10 directions gives
// 1000000 // 10240 = 97 samples per pixel. A budget of 100000 would give 9 and is raised to 16, so
// 163840 samples are traced, more than asked for; a very large budget stops at 4096. The progress
// total stays num_photons in these cases too.
inline constexpr const char* kBrfArgs =
    "    directions: float32[3 * n], n view directions as flat (x, y, z) triples, each pointing\n"
    "        from the scene towards the viewer (upward, z > 0); they need not be unit vectors.\n"
    "    num_photons: sample budget of the whole call: each view is rendered with\n"
    "        num_photons // (n * 1024) samples per pixel, kept between 16 and 4096.\n"
    "    max_depth: most scattering events followed along a path (scattering orders).\n"
    "    progress: None, or a callable progress(done, total, elapsed) called after each view:\n"
    "        done and total in samples (total = num_photons), elapsed in milliseconds.\n";
inline constexpr const char* kBrfReturns =
    "    dict with:\n"
    "    brf: float32[n, bands], per direction v and band the radiant intensity\n"
    "        I = (mean radiance of the footprint seen along v) * A * C * cos(view zenith), in\n"
    "        W sr-1 nm-1 for a sun in W m-2 nm-1. A x C is the footprint, [0, A] x [0, C] of world\n"
    "        x and y at the measurement plane: A the set_repetitive x size when > 0, else the\n"
    "        sensor's ortho_w, C likewise in y (metres). The reflectance factor is\n"
    "        R = pi * I / (E_ground * A * C * cos(view zenith)), with E_ground =\n"
    "        E * cos(sun zenith) + E_sky the irradiance on the ground.\n"
    "        The footprint lies on the measurement plane (set_measurement_plane): in a scene that\n"
    "        is not tiled, a target of the footprint's size h below it is seen shifted by h *\n"
    "        tan(view zenith), and oblique views lose the rays that miss it. A 2 x 2 m Lambertian\n"
    "        plane of 0.3 under a 2 x 2 m footprint at 0.5 m gives R = 0.300, 0.257 and 0.170 at\n"
    "        view zenith 0, 30 and 60 degrees (0.3 * (1 - 0.5 * tan(zenith) / 2)), and 0.300 at\n"
    "        all three with the plane at its height. Put the plane on the target's top (in a\n"
    "        tiled scene the neighbouring copies fill the shift).\n";
// A direction with z <= 0 is an error here, because its cosine would make the intensity and the
// reflectance divisor zero or negative. The forward photon tally takes such a direction and leaves
// its row at zero.
inline constexpr const char* kBrfRaises =
    "    ValueError: directions not a flat array of (x, y, z) triples, a zero or not upward\n"
    "        direction, num_photons or max_depth not positive.\n";

// --- Forward photons ---------------------------------------------------------

inline constexpr const char* kForwardSummary =
    "Trace photons from the sun and the sky through the scene and tally the power absorbed per\n"
    "height layer and grid cell, per leaf element and by the terrain, and the power leaving the\n"
    "scene. Powers are irradiance times area (W nm-1 for a sun in W m-2 nm-1), summed over the\n"
    "area S the photons enter by:\n"
    "    periodic scene (set_repetitive with num_repetitions > 0 and both sizes > 0): S is a\n"
    "        rectangle at the measurement plane (below), its photons wrapped into the tile;\n"
    "    any other scene: the top of the scene's bounding box (aabb), S = its x by y footprint,\n"
    "        whatever the sensor or the grid; an oblique sun also enters by the box's sides\n"
    "        facing it and the sky by all four.\n"
    "The light entering is (E * cos(sun zenith) + E_sky) * S, plus the sides' share; over a\n"
    "plane of reflectance rho covering S, with prob_sun 1, grid.sum() = (1 - rho) * E *\n"
    "cos(sun zenith) * S. The grid spans the map extent X x Y from the world origin: cell\n"
    "(ix, iy) covers x in [ix, ix + 1) * X / nx and y in [iy, iy + 1) * Y / ny; absorption\n"
    "outside the map counts in the nearest edge cell, so the grid holds all the absorption in\n"
    "the scene but the terrain's.\n";
// The map extent and the periodic S, per module.
inline constexpr const char* kForwardTileExtent =
    "Here X x Y is the set_repetitive tile when both its sizes are > 0 (also with\n"
    "num_repetitions 0), else the sensor's ortho_w x ortho_h; a periodic scene's S is the tile.\n"
    "A scene with neither is refused (ValueError on _trace_embree, RuntimeError on\n"
    "_trace_vulkan).\n";
// Each axis falls back on its own, and the final 30 m means that a scene with neither extent still
// runs here where the other modules refuse it. An example: a sensor of 20 x 20 m over a tile of 10
// x 10 m makes S 400 m2, so the tile receives 400 / 100 = 4 times its light, while a 5 x 5 m
// sensor lights a quarter of it.
inline constexpr const char* kOptixForwardExtent =
    "Here X is the sensor's ortho_w when > 0, else the set_repetitive x size when > 0, else\n"
    "30 m; Y likewise (ortho_h, y size): the sensor comes before the tile. A periodic scene's S\n"
    "is X x Y: an extent larger than the tile brings S / (tile area) times the tile's light\n"
    "(cells beyond the tile stay empty), a smaller one lights part of the tile only. Give the\n"
    "sensor the tile's extent (ortho_w, ortho_h) to light the tile once, as the other modules\n"
    "do.\n";
// Refers to the extent by "above", so the module's extent text has to come earlier in the joined
// docstring. An extent of 30 m with nx = 60 gives cells of 0.5 m.
inline constexpr const char* kGridArgs =
    "    nx, ny: grid cells along x and y over the map extent X x Y (above).\n";
// The lower bound belongs to a layer and the upper one does not. With heights 0, 2, 10 a point at
// z = 2 is in layer 1; z = 10 is held by no layer and goes to the last, also layer 1, as does z =
// 12, while z = -0.5 goes to layer 0. Clamping in this way keeps absorption outside the heights in
// the total, but it also inflates the edge layers when the heights do not span the scene.
inline constexpr const char* kLayerHeightsArg =
    "    layer_heights: float32[layers + 1], finite heights (z, metres) bounding the layers of the\n"
    "        grid, at least two, in increasing order: layer l holds the points from\n"
    "        layer_heights[l] up to layer_heights[l + 1]. A point that no layer holds counts in\n"
    "        layer 0 when below the first height, else in the last layer (so heights out of\n"
    "        order are taken by this rule; _trace_vulkan refuses them).\n";
// Four times the photons halve the error. The note on 0 or less is a separate piece, indented as a
// continuation of this entry, so it has to follow directly where a module uses it.
inline constexpr const char* kNumPhotonsArg =
    "    num_photons: photons traced; the error of a tally falls as 1/sqrt(num_photons).\n";
// The CPU and OptiX forward runs answer no photon.
inline constexpr const char* kForwardNoPhotons = "        0 or less: zero tallies.\n";
// For modules that need the exact band count; the CPU text below replaces it where a smaller
// number is allowed. Joining both would list the argument twice with different rules.
inline constexpr const char* kNumBandsArg =
    "    num_bands: bands of the result arrays: the scene's band count.\n";
// The CPU runs take the scene's first bands.
inline constexpr const char* kCpuNumBandsArg =
    "    num_bands: bands of the result arrays, the scene's first num_bands bands: at most its\n"
    "        band count (1: its first band only).\n";
// Rows for media come after the triangles: with 1000 triangles and 2 media, rows 0 to 999 are
// triangles and rows 1000 and 1001 the media.
inline constexpr const char* kPerLeafArg =
    "    per_leaf: also return \"leaf\", the power absorbed by each scene triangle (and by each\n"
    "        optical turbid medium).\n";
// Two directions take six floats in one flat array. With a count of 0 the result has neither "brf"
// nor "albedo".
inline constexpr const char* kBrfDirectionsArgs =
    "    brf_directions: float32[3 * num_brf_dirs], flat (x, y, z) view directions pointing up,\n"
    "        away from the scene, for the \"brf\" tally; one at or below the horizon (z <= 0)\n"
    "        gets nothing.\n"
    "    num_brf_dirs: number of BRF directions; 0 (the default) tallies none.\n";
// The value splits the photons, not the light: at 0.25 about a quarter start from the sun, and
// each stands for a correspondingly larger share of the sun's power. Values near 0 or 1 therefore
// leave one source with few, heavy photons and more noise. At 1.0 the sky is gone from the
// incident power too, so a reflectance worked out with E_sky still in the divisor comes out too
// low.
inline constexpr const char* kProbSunArg =
    "    prob_sun: probability that a photon starts from the sun rather than from the sky. The\n"
    "        default 1.0 leaves the sky out entirely; give a value below 1 (e.g. 0.5) to include\n"
    "        the sky's light. The results do not depend on it otherwise, beyond their noise.\n"
    "        At or below 0 every photon starts from the sky, at or above 1 from the sun (a scene\n"
    "        without a sky has sun photons only).\n";
// The limit counts scatterings, as in the backward images. Light still in flight when it is
// reached is not followed further, so a low value biases bright, dense scenes, which more photons
// cannot mend.
inline constexpr const char* kPhotonMaxDepthArg =
    "    max_depth: most scattering events followed per photon; 0 or less: the photons only enter\n"
    "        the scene (_trace_vulkan refuses it).\n";
// An example: a band at 0.2 of its starting weight goes on with chance 0.2, and dividing a
// survivor's weight by that chance keeps the mean right. With one shared draw of 0.4, a band at
// ratio 0.5 goes on while one at 0.3 ends. The ratio is taken against the band's own start, so the
// sun's brightness in that band cancels; a test on absolute weights would end dim bands early
// because of their units.
inline constexpr const char* kRrDepthArg =
    "    rr_depth: scattering events after which Russian roulette may end a photon. It plays on\n"
    "        each band's weight relative to that band's weight at the start (the band's chance to\n"
    "        go on is that ratio, at most 0.95, against one draw the bands share), as a band too\n"
    "        faint to carry (1e-8 of its start) ends, so that a band's results follow its own\n"
    "        light whatever the other bands' (bands lit 1e-12 to 1e12 times apart in one run give\n"
    "        each band's results times its light); rr_depth >= max_depth turns it off.\n";
// Instance 0 is a valid choice, so "none" has to be a negative number. The terrain's share is
// taken out of the grid, and the total absorbed is grid.sum() plus terrain.
inline constexpr const char* kTerrainArg =
    "    terrain_instance_id: instance (index from add_instance) whose absorption goes to\n"
    "        \"terrain\" instead of the grid; negative for none.\n";
// The two parts have the shape of grid, so asking for them triples the memory the grid results
// take. With prob_sun 1 no photon starts from the sky.
inline constexpr const char* kForwardDecomposeArg =
    "    decompose: also return grid_direct and grid_diffuse, the sun's and the sky's part of grid.\n";
// Replaces the text above on Vulkan, where the flag does not decide whether the two keys appear.
inline constexpr const char* kVulkanForwardDecomposeArg =
    "    decompose: passed to the device pass; the sun's and the sky's part of grid come in\n"
    "        every run here.\n";
// Incident power is the divisor of absorbed fractions, so a caller who wants fAPAR without working
// out S by hand should turn this on.
inline constexpr const char* kTrackIncidentArg =
    "    track_incident: also return incident, the power entering the scene, in a scene without\n"
    "        optical turbid media (those return it always).\n";
// Axes run from the slowest: a cell is grid[l, iy, ix, band], with y before x. A worked fAPAR: E =
// 1 at sun zenith 60 degrees over S = 400 m2 brings 200 into a periodic scene, so a layer that
// sums to 70 absorbs 0.35. Dividing by the sensor's area instead gives a wrong fraction whenever
// it differs from S.
inline constexpr const char* kForwardReturns =
    "    dict with \"grid\" and the tallies the run keeps, in this order:\n"
    "    grid: float32[layers, ny, nx, bands], the power absorbed in each layer and cell (layer l\n"
    "        lies between layer_heights[l] and layer_heights[l + 1]). Absorbed fraction (fAPAR) of\n"
    "        layer l: grid[l].sum(axis=(0, 1)) / incident power, the light entering over S\n"
    "        (above), not over the sensor's or the grid's extent.\n"
    "    leaf: float32[elements, bands] (per_leaf), the power absorbed by each scene triangle in\n"
    "        global primitive order, then by each optical turbid medium.\n";
// The BRF tallies, which the Vulkan pass does not have.
inline constexpr const char* kForwardBrfKeys =
    "    brf: float32[num_brf_dirs, bands], like simulate_brf a radiant intensity towards each\n"
    "        direction: R = pi * brf / (E_ground * S * cos(view zenith)), with E_ground =\n"
    "        E * cos(sun zenith) + E_sky, without E_sky when prob_sun is 1.\n"
    "    albedo: float32[bands], the power leaving the scene upward (kept with BRF directions).\n";
// An example for an open scene: a box 10 x 10 m wide and 5 m high, with the sun at zenith 60
// degrees along x, shows the beam 100 * 0.5 + 50 * 0.866 = 93.3 m2. The sky enters by the top, 100
// m2, plus half of the 200 m2 of sides, because a vertical face sees half of a uniform sky. With
// zero height both side terms vanish and the periodic formula is left.
inline constexpr const char* kForwardBudgetKeys =
    "    terrain: float32[bands], the power absorbed by terrain_instance_id (when it is >= 0).\n"
    "    escaped, incident: float32[bands], the power leaving the scene and the power entering it.\n"
    "        In a periodic scene the incident power is (E * cos(sun zenith) + E_sky) * S; in any\n"
    "        other E times the box's area across the sun's beam plus E_sky times its top and half\n"
    "        its sides (flat ground: the same as periodic). Without E_sky when prob_sun is 1, and\n"
    "        without the sun's part when prob_sun is 0 and a sky is set.\n"
    "    grid_direct, grid_diffuse: float32 like grid, the parts of grid brought by sun photons\n"
    "        and by sky photons.\n";
// Which of the tallies above each module keeps.
inline constexpr const char* kCpuForwardKeys =
    "    Here escaped, incident, grid_direct and grid_diffuse come in scenes with optical turbid\n"
    "    media, albedo when num_brf_dirs > 0.\n";
// Follows the shared key list and narrows it to this module, so code written for Vulkan may rely
// on keys that the CPU returns only with turbid media.
inline constexpr const char* kVulkanForwardKeys =
    "    Here escaped, incident, grid_direct and grid_diffuse come in every run.\n";
// The key order differs from the shared list, so results should be read by name and not by
// position. In thermal mode the materials hold emissivities, and reflecting photons by those would
// turn a good emitter into a good mirror. The "(below)" needs the photon light errors joined after
// this piece.
inline constexpr const char* kOptixForwardKeys =
    "    Here grid_direct and grid_diffuse come right after grid with decompose, escaped always,\n"
    "    incident with track_incident or in scenes with optical turbid media, albedo when\n"
    "    num_brf_dirs > 0.\n"
    "    This brf is the module's only BRF, and it counts no emission: its photons start from the\n"
    "    sun and the sky and are reflected by the materials' reflectances, so a scene in thermal\n"
    "    mode (set_thermal_mode) is refused (below). A thermal BRF, as simulate_brf gives on\n"
    "    _trace_embree and _trace_vulkan, is not available here: the thermal image (simulate) gives\n"
    "    the emitted radiance.\n";
// Two heights bound one layer, the least a grid can have. Too few heights raise a RuntimeError
// here but a ValueError on Vulkan, which has its own text, so code for all modules has to catch
// both.
inline constexpr const char* kForwardRaises =
    "    ValueError: layer_heights not one-dimensional or not finite, counts out of range, a\n"
    "        num_bands the scene's band count does not allow (above), prob_sun not finite.\n"
    "    RuntimeError: fewer than two layer heights.\n";
// What every module's forward and flux photons refuse of the scene's mode and light.
inline constexpr const char* kPhotonLightRaises =
    "    ValueError: a scene in thermal mode (set_thermal_mode(True, ...)): its materials hold\n"
    "        emissivities, not the reflectances these photons are reflected by (the thermal image\n"
    "        reflects 1 - emissivity).\n"
    "    OverflowError: light past the float range: a band whose sun and sky bring more than the\n"
    "        largest float (3.4e38) into the scene (irradiance times the area the photons enter\n"
    "        by), or a tally that counts its light past it (the message names the band or the\n"
    "        tally): give the light in a larger unit.\n";
// The Vulkan passes' accumulators hold a tally's elements to a range.
inline constexpr const char* kVulkanTallyRangeRaise =
    "    OverflowError: a tally past its accumulators' range: one photon adding 2^36 times the\n"
    "        power a photon of its band and source starts with, or one batch adding half that to\n"
    "        one element (the message names the tally).\n";
// The Vulkan pass refuses too few layer heights with the other grid refusals.
inline constexpr const char* kVulkanForwardRaises =
    "    ValueError: layer_heights not one-dimensional, of fewer than two values or not strictly\n"
    "        increasing, counts out of range, num_bands other than the scene's band count, prob_sun\n"
    "        not finite.\n";

// --- Irradiance maps ---------------------------------------------------------

inline constexpr const char* kFluxSummary =
    "Trace photons from the sun and the sky through the scene and map, per grid cell and band,\n"
    "the power arriving at the surfaces and leaves of the cell (downwelling) and leaving them for\n"
    "another cell or out of the scene (upwelling). Powers are irradiance times area (W nm-1 for a\n"
    "sun in W m-2 nm-1); divided by the cell area X * Y / (nx * ny) they are irradiances. The map\n"
    "covers [0, X] x [0, Y] of world x and y, from the origin; events outside it are not mapped.\n"
    "The photons enter as in the forward simulation: over the tile in a periodic scene\n"
    "(set_repetitive with num_repetitions > 0 and both sizes > 0), else by the top of the scene's\n"
    "bounding box and the sides facing the light, whatever the sensor; a cell on flat open ground\n"
    "so receives (E * cos(sun zenith) + E_sky) * X * Y / (nx * ny).\n";
// How to size the map of a scene that does not repeat, after each module's
// extent.
#define TARN_FLUX_OPEN_SCENE_DOC                                                                      \
    "In a scene that does not repeat the photons spread over the whole bounding box while only\n"   \
    "those arriving inside the map are mapped: a cell gets num_photons * (cell area) / (the box's\n" \
    "x by y footprint) of them, so a map much smaller than the scene is noisy. Give the sensor\n"    \
    "the extent to map (from the origin) and raise num_photons by the footprint over the map's\n"   \
    "area to keep the noise of a map over the whole box.\n"
// The map extent, per module.
inline constexpr const char* kFluxTileExtent =
    "Here X x Y is the set_repetitive tile when both its sizes are > 0 (also with\n"
    "num_repetitions 0), else the sensor's ortho_w x ortho_h.\n" TARN_FLUX_OPEN_SCENE_DOC;
// The tile comes before the sensor, the reverse of this module's forward grid: with a 10 m tile
// and a 20 m sensor the map spans 10 m but the forward grid 20 m. There is no 30 m fallback
// either, so an axis with neither size is refused. On the noise: a million photons over a 100 x
// 100 m box bring 100 to a cell of 1 m2, about 10 percent error, and a 10 x 10 m map needs 100
// times the photons to match a whole-box map of as many cells.
inline constexpr const char* kOptixFluxExtent =
    "Here X is the set_repetitive x size when > 0, else the sensor's ortho_w; Y likewise (y size,\n"
    "ortho_h).\n" TARN_FLUX_OPEN_SCENE_DOC;
// Here 0 means no limit, the opposite of max_depth, where 0 follows no scattering. With 1 only a
// photon's first event is mapped, so later arrivals after scattering are left out.
inline constexpr const char* kFluxArgs =
    "    max_bounces: events recorded per photon: 0 (the default) all, n the first n.\n";
// Splits the arriving power only; upwelling has no such parts.
inline constexpr const char* kFluxDecomposeArg =
    "    decompose: also return downwelling_direct and downwelling_diffuse.\n";
// An example of the ground's irradiance: ground of reflectance 0.2 that absorbs 80 over 100 m2
// received 80 / (0.8 * 100) = 1.0 per m2. Reading downwelling as irradiance instead overstates it
// wherever light arrives more than once. For upwelling, one cell over a periodic tile of
// reflectance 0.3 with 100 entering gives 30; finer cells give more, since light crossing a cell
// border counts as leaving, so maps of different cell sizes should not be compared directly.
inline constexpr const char* kFluxReturns =
    "    dict with, in this order:\n"
    "    downwelling, upwelling: float32[ny, nx, bands], the power arriving at and leaving the\n"
    "        surfaces and leaves of each cell, every arrival counted: at the ground, at a leaf of a\n"
    "        turbid medium, at a surface met again after scattering. Not a flux through a\n"
    "        horizontal plane: with black leaves over a black ground it adds up to the light\n"
    "        entering at any leaf area, while scattering leaves or a reflecting ground add each\n"
    "        further arrival. The ground's irradiance is the power it absorbs (terrain, here or\n"
    "        from the forward run with terrain_instance_id) over (1 - its reflectance) * its area.\n"
    "        upwelling leaves out the power that comes back to the cell it left: with one cell\n"
    "        over a periodic tile it is what escapes the scene (its reflectance times the light\n"
    "        entering), and smaller cells add the light passing between them.\n"
    "    downwelling_direct, downwelling_diffuse: float32[ny, nx, bands] (decompose), the parts of\n"
    "        downwelling brought by sun photons and by sky photons.\n";
// The absorption tallies of the maps, which the CPU module keeps in scenes
// with optical turbid media and the Vulkan module in every run, after the
// heading of each.
inline constexpr const char* kCpuFluxAbsorptionHeading =
    "    In scenes with optical turbid media also, after these:\n";
// Takes the place of the CPU heading, which makes the same keys depend on turbid media. One of the
// two has to stand directly before the key list, which has no introduction of its own.
inline constexpr const char* kVulkanFluxAbsorptionHeading =
    "    Also, after these, in every run here:\n";
// The grid here has no layer axis, unlike the forward grid of the same name. The terrain is fixed
// to instance 0 and not chosen by an argument, so whatever mesh is instance 0 has its absorption
// reported as terrain and left out of the vegetation's share.
inline constexpr const char* kFluxAbsorptionKeys =
    "    grid: float32[ny, nx, bands], the power absorbed by the vegetation of each cell.\n"
    "    leaf: float32[elements, bands], the power absorbed per scene triangle, then per medium.\n"
    "    terrain, escaped, incident: float32[bands], the power absorbed by instance 0 (the\n"
    "        terrain), leaving the scene and entering it.\n"
    "    grid_direct, grid_diffuse: float32[ny, nx, bands], the sun's and the sky's part of grid.\n";
// The extent must be positive because the cell size comes from X / nx and Y / ny. A scene with
// neither a tile nor an orthographic sensor size ends here.
inline constexpr const char* kFluxRaises =
    "    ValueError: counts out of range, a num_bands the scene's band count does not allow\n"
    "        (above), prob_sun not finite, a map extent X or Y that is not > 0.\n";

}  // namespace tarn::bindings::docs
