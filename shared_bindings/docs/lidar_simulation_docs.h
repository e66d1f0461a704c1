/*
 * Supplies the docstring for the LiDAR simulation in pieces: summary, arguments, result keys and
 * refusals. They carry no section headings, so the caller joins them with the shared ones, and the
 * scene argument fits between the summary and the pulse arguments. A refusal specific to one
 * module is a piece of its own, appended after the common list.
 */
#pragma once
// The docstring of the time-resolved LiDAR simulation, the same arguments,
// meaning and result keys on every module; each module puts its scene
// argument (or none, for a method of the scene) after the summary.

#include "shared_bindings/docs/doc_text.h"

namespace tarn::bindings::docs {

// Ends with a single line break; the shared Args heading begins with another, which makes the
// blank line between them.
inline constexpr const char* kLidarSummary =
    "Simulate time-resolved LiDAR: trace each laser pulse, emitted at its time from its origin\n"
    "along its direction, through the scene and return the received waveforms with the returns\n"
    "found in them (or, with direct_mode, only the first return of each pulse's beam axis).\n";
// Array lengths follow num_pulses: 2 pulses need 6 floats of origins, 6 of directions and 2
// emission times. The origins and directions are float32 but the times are float64, and these
// types are part of what callers rely on. Direct mode overrides beam_samples_per_dim, since it
// casts one ray along the axis of each pulse.
inline constexpr const char* kLidarArgs =
    "    pulse_origins: float32[3 * num_pulses], flat (x, y, z) emission points (metres); a\n"
    "        [num_pulses, 3] array is refused: pass it flattened (.ravel()).\n"
    "    pulse_directions: float32[3 * num_pulses], flat beam directions (normalised by the run).\n"
    "    pulse_times: float64[num_pulses], the emission time of each pulse (seconds, finite).\n"
    "    num_pulses: number of pulses, positive.\n"
    "    beam_half_angle_rad: half angle of the beam divergence (radians).\n"
    "    beam_samples_per_dim: footprint samples along each axis of the beam's square grid\n"
    "        (those inside the disk, Gaussian-weighted); not 0. A negative value, and direct\n"
    "        mode whatever the value, uses the beam axis only.\n"
    "    pulse_energy: energy of one pulse; waveforms and intensities come in its unit (e.g. J).\n"
    "    sensor_area: receiver aperture area (m2).\n"
    "    range_resolution: width of one range bin (metres).\n"
    "    min_range, max_range: the range window (metres from the pulse origin). Nothing beyond\n"
    "        max_range (default 100 m) is recorded: a pulse from higher up returns nothing.\n"
    "    num_wavelengths: wavelengths (bands) per range bin; wavelength w is scene band w, so in\n"
    "        waveform mode at most the scene's band count.\n"
    "    pulse_fwhm_ns: full width at half maximum of the pulse (nanoseconds); the receiver\n"
    "        convolves the waveform with it.\n"
    "    peak_threshold: smallest band-summed waveform peak taken as a return.\n"
    "    max_returns_per_pulse: most returns kept per pulse, nearest first (0 or less: none, but\n"
    "        _trace_optix wants at least 1).\n"
    "    direct_mode: no waveform; one ray per pulse and its first hit as the only return.\n";
// The bin count truncates and then adds one: a window of 0 to 100 m at 0.5 m gives int(200) + 1 =
// 201 bins. A pulse with two returns fills two consecutive rows of points, numbered 1 and 2,
// nearest first, both holding 2 as the number of returns. The waveform keeps its shape in direct
// mode, so callers can index it either way.
inline constexpr const char* kLidarReturns =
    "    dict with:\n"
    "    waveform: float32[num_pulses, num_bins, num_wavelengths], the energy received per pulse,\n"
    "        range bin and wavelength (unit of pulse_energy); all zeros in direct mode.\n"
    "    points: float32[num_returns, 8], one row per return, ordered by pulse and then nearest\n"
    "        first, with the columns x, y, z (metres), intensity (the band-summed waveform at the\n"
    "        peak, or the received energy in direct mode), return number (1-based), number of\n"
    "        returns of the pulse, range (metres from the pulse origin, the bin centre) and pulse\n"
    "        index; shape [0, 8] when nothing returned.\n"
    "    num_bins: int, range bins per waveform: int((max_range - min_range) / range_resolution)\n"
    "        + 1.\n"
    "    num_returns: int, rows of points.\n"
    "    _transient_timeline: internal summary of the pulses' emission and arrival times.\n";
// The band limit matches the argument text: wavelength w reads scene band w, so a scene with 3
// bands accepts at most 3 wavelengths in waveform mode.
inline constexpr const char* kLidarRaises =
    "    ValueError: arrays that are not flat or do not hold num_pulses entries, num_pulses not\n"
    "        positive, a non-finite emission time, out-of-range settings, a waveform of more\n"
    "        wavelengths than the scene has bands, a scene in thermal mode (its materials hold\n"
    "        emissivities, not the reflectances the pulses are reflected by).\n"
    "    RuntimeError: a scene not built or without field-program requirements.\n";
// The Vulkan pass reads one physical wavelength per band from the scene.
inline constexpr const char* kVulkanLidarWavelengthsRaise =
    "    ValueError: fewer band wavelengths on the scene than num_wavelengths: give it one per band,\n"
    "        in nm, with set_thermal_mode(False, wavelengths) (the CPU module needs none).\n";

}  // namespace tarn::bindings::docs
