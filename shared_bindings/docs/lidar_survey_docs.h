/*
 * Holds the help text of the LiDAR survey compiler as one constant, so the modules that bind the
 * function show the same words. The text is a contract in three parts: the nested declaration dict
 * that goes in, the pulse and time arrays that come out in emission order, and the errors for a
 * bad declaration. A change to an accepted key, a unit or a refusal has to be made here as well,
 * because callers see only this text.
 */
#pragma once
// Docstring of compile_lidar_survey, the same on every module.

namespace tarn::bindings {

// The raw string needs no escapes for its quotes and parentheses and ends only at the closing doc
// delimiter. Macros do not expand inside it, so shared pieces cannot be spliced in. An example of
// the derived step: 300000 pulses and 100 lines per second give 3000 pulses a line, and zenith 30
// to 150 over them gives 0.04 degrees, while 20000 pulses a line would give 0.006 and is raised to
// 0.02.
inline constexpr const char* kCompileLidarSurveyDoc =
    R"doc(Compile a declared LiDAR acquisition into the pulses a LiDAR simulation fires.

A "tripod" platform scans from fixed scan positions over azimuth and zenith ranges (zenith from
the upward vertical; azimuth 0 towards -y, 90 towards +x). A mobile platform ("aircraft", "uav",
"vehicle") flies a polyline of waypoints at its speed and fires scan lines across the track,
straight down at scan angle 0. Lengths are in the scene's unit (metres), times in seconds.
Needs no scene.

Args:
    declaration: dict with these keys, all required (a missing key raises KeyError):
        schema_revision: int, must be 1.
        scene_width, scene_depth: float > 0, scene extent along x and y.
        scanner: dict with pulse_rate (float > 0, pulses per second), scan_freq (float > 0,
            scan lines per second), scan_angle (float, half-width of the across-track scan,
            degrees), optics (str, "rotating" for the rotating pattern, anything else
            oscillating) and angular_resolution (float > 0, degrees, the step of terrestrial
            scans; None derives it from pulse_rate / scan_freq over the zenith range, at
            least 0.02).
        platform: dict with kind ("aircraft", "uav", "tripod" or "vehicle"), altitude (float,
            height of aircraft and UAV waypoints without z), height (float, sensor height of
            vehicle waypoints and scan positions without z) and speed (float > 0, ground speed
            of mobile platforms, per second).
        legs: sequence of dicts (required, may be empty), each with kind and z (float, or None
            for the platform's height), either "waypoint" with x, y and active (bool, whether
            pulses are fired on the stretch that starts here), or "scan_position" with x, y,
            azimuth_min, azimuth_max, zenith_min, zenith_max (degrees). With an empty sequence
            a tripod scans once from (0, 0) over azimuth 0 to 360 and zenith 30 to 150, and a
            mobile platform flies along y at x = scene_width / 2 from 0 to scene_depth.
Returns:
    dict:
        pulses: float32[N, 6], origin x, y, z and unit direction x, y, z of each pulse, in
            emission order.
        times_seconds: float64[N], emission time of each pulse, s.
        compiler_backend: str, the module that compiled ("embree", "vulkan" or "optix").
        native: bool, True.
Raises:
    KeyError: a required key is missing.
    ValueError: schema_revision other than 1, an unknown platform or leg kind, a non-finite
        or non-positive scene size, pulse rate, scan frequency, angular resolution or mobile
        speed, or a survey that fires no pulse.
    RuntimeError: a value of the wrong type.)doc";

}  // namespace tarn::bindings
