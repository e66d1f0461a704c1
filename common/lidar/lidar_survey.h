#pragma once
// LiDAR survey compilation: a declared acquisition (scanner, platform and the
// legs of the survey) becomes the explicit list of pulses a LiDAR simulation
// fires, each with its origin, unit direction and emission time. Terrestrial
// surveys scan azimuth and zenith from fixed positions; mobile surveys fly a
// polyline of waypoints with an across-track scan.

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::lidar {

// The most pulses one survey compiles to; they take 4 GiB already. A full
// dome scanned at the finest derived step of 0.02 degrees (108 million
// pulses) still fits; an angular resolution that asks for more is refused
// instead of exhausting memory.
inline constexpr int64_t kMaxLidarSurveyPulses = int64_t{1} << 27;

enum class LidarPlatformKind { Aircraft, Uav, Tripod, Vehicle };

struct LidarSurveyWaypoint {
    double x = 0.0, y = 0.0;
    bool has_z = false;
    double z = 0.0;
    bool active = true;  // pulses are fired on the stretch that starts here
};

// Angles in degrees; zenith from the upward vertical, azimuth 0 toward -y and
// 90 toward +x.
struct LidarSurveyScanPosition {
    double x = 0.0, y = 0.0;
    bool has_z = false;
    double z = 0.0;
    double azimuth_min = 0.0, azimuth_max = 360.0;
    double zenith_min = 30.0, zenith_max = 150.0;
};

struct LidarSurveyDeclaration {
    double scene_width = 0.0;
    double scene_depth = 0.0;
    double pulse_rate = 0.0;  // pulses per second
    double scan_freq = 0.0;   // scan lines per second
    double scan_angle = 0.0;  // half-width of the across-track scan, degrees
    bool rotating_optics = false;
    bool has_angular_resolution = false;
    double angular_resolution = 0.0;  // degrees, terrestrial scans
    LidarPlatformKind platform = LidarPlatformKind::Aircraft;
    double altitude = 0.0;  // aircraft and UAV waypoints without z
    double height = 0.0;    // vehicle waypoints and scan positions without z
    double speed = 0.0;     // ground speed of mobile platforms
    std::vector<LidarSurveyWaypoint> waypoints;
    std::vector<LidarSurveyScanPosition> scan_positions;
};

// Pulses in emission order.
struct LidarSurveyPulses {
    std::vector<float> rays;  // origin x, y, z and unit direction x, y, z per pulse
    std::vector<double> times_seconds;
};

// "aircraft", "uav", "tripod" or "vehicle"; throws std::invalid_argument
// "unknown LiDAR platform kind: <kind>" for any other text.
LidarPlatformKind parse_lidar_platform_kind(const std::string& kind);

// Validates the declaration and generates its pulses. Throws
// std::invalid_argument with the message of the first failed check (scene
// extent, pulse rate and scan frequency, angular resolution, platform speed,
// no pulse generated, a pulse that is not finite or not of unit direction),
// and std::overflow_error when a scan line or pulse count leaves the 32-bit
// range or the survey would exceed kMaxLidarSurveyPulses; every count is
// known before any pulse is generated. Touches no shared state.
LidarSurveyPulses compile_lidar_survey_pulses(const LidarSurveyDeclaration& declaration);

}  // namespace tarn::lidar
