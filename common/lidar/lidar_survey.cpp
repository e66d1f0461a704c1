/*
 * Turns a declared survey into a flat ray array, six floats per pulse, with a parallel array of
 * emission times. compile_lidar_survey_pulses checks the shared numbers and hands over to the
 * terrestrial generator for tripods or the mobile one for the other platforms. Both work in two
 * passes: the first plans each position or stretch and adds its pulses to a capped total, the
 * second sizes the output once and fills it through one running index. A last scan over the
 * finished pulses catches inputs that were not tested earlier, such as a non-finite scan angle.
 */
#include "common/lidar/lidar_survey.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/geometry/constants.h"

namespace tarn::lidar {
namespace {

constexpr double kMaxInt32 = static_cast<double>(std::numeric_limits<int32_t>::max());

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

[[noreturn]] void too_many_pulses() {
    throw std::overflow_error("LiDAR survey would generate more than " + std::to_string(kMaxLidarSurveyPulses) +
                              " pulses");
}

void require_finite(double v, const char* name) {
    if (!std::isfinite(v)) throw std::invalid_argument(std::string(name) + " must be finite");
}

// The total stays at or below the cap, so the subtraction cannot go negative and no sum is formed
// before the test.
void add_pulses(int64_t& total, int64_t count) {
    if (count > kMaxLidarSurveyPulses - total) too_many_pulses();
    total += count;
}

// Number of samples first + n step < last (n = 0, 1, ...). Rounding is
// monotone in n, so the first n that fails ends the run; the estimate is
// corrected to it exactly.
int64_t sample_count(double first, double last, double step) {
    // The negated test sends NaN bounds here too, so an empty, reversed or NaN window gives zero
    // samples instead of an error.
    if (!(first < last)) return 0;
    // From 0 to 100 in steps of 50 the estimate is 2 (samples 0 and 50, the end is excluded); from
    // 30 to 150 it is ceil(2.4) = 3 (30, 80, 130).
    const double estimate = std::ceil((last - first) / step);
    // Must precede the cast, which is undefined for a NaN or a value outside int64_t.
    if (!(estimate <= static_cast<double>(kMaxLidarSurveyPulses))) too_many_pulses();
    int64_t n = static_cast<int64_t>(estimate);
    while (n > 0 && !(first + static_cast<double>(n - 1) * step < last)) --n;
    while (first + static_cast<double>(n) * step < last) ++n;
    return n;
}

// Terrestrial ------------------------------------------------------------

struct ScanPlan {
    // Points into the local vector of generate_terrestrial, which must not grow or move while
    // plans exist.
    const LidarSurveyScanPosition* position;
    double step;
    int64_t azimuths;
    int64_t zeniths;
};

// A declared resolution is used as it is, even below 0.02. Otherwise 100000 pulses and 50 lines
// per second give 2000 pulses per line, and a zenith range of 120 degrees gives a step of 0.06.
double angular_step(const LidarSurveyDeclaration& d, const LidarSurveyScanPosition& p) {
    double step;
    if (d.has_angular_resolution) {
        step = d.angular_resolution;
        if (!std::isfinite(step) || !(step > 0.0)) fail("LiDAR angular resolution must be finite and positive");
        return step;
    }
    // The zenith range of one scan line divided among its pulses.
    const double per_line = std::trunc(d.pulse_rate / d.scan_freq);
    // With fewer pulses than lines per second the quotient truncates to 0; the floor of 1 avoids
    // dividing by it and makes the step the whole zenith range.
    step = (p.zenith_max - p.zenith_min) / std::fmax(1.0, per_line);
    // Also lifts the zero or negative step of an empty or reversed zenith range, for which
    // sample_count then returns 0. NaN passes this line and is refused by the next.
    if (step < 0.02) step = 0.02;
    if (!std::isfinite(step)) fail("LiDAR angular resolution must be finite and positive");
    return step;
}

void generate_terrestrial(const LidarSurveyDeclaration& d, LidarSurveyPulses& out) {
    std::vector<LidarSurveyScanPosition> positions = d.scan_positions;
    if (positions.empty()) positions.emplace_back();  // (0, 0), azimuth 0-360, zenith 30-150

    std::vector<ScanPlan> plans;
    plans.reserve(positions.size());
    int64_t total = 0;
    for (const LidarSurveyScanPosition& p : positions) {
        const double step = angular_step(d, p);
        ScanPlan plan{&p, step, sample_count(p.azimuth_min, p.azimuth_max, step),
                      sample_count(p.zenith_min, p.zenith_max, step)};
        // A scan without zenith samples must skip the division; it then adds 0 pulses.
        if (plan.zeniths > 0 && plan.azimuths > kMaxLidarSurveyPulses / plan.zeniths) too_many_pulses();
        add_pulses(total, plan.azimuths * plan.zeniths);
        plans.push_back(plan);
    }

    out.rays.resize(static_cast<std::size_t>(total) * 6);
    out.times_seconds.resize(static_cast<std::size_t>(total));
    std::vector<double> sin_zenith, cos_zenith;
    std::size_t k = 0;
    for (const ScanPlan& plan : plans) {
        const LidarSurveyScanPosition& p = *plan.position;
        const float ox = static_cast<float>(p.x), oy = static_cast<float>(p.y);
        const float oz = static_cast<float>(p.has_z ? p.z : d.height);
        // Zenith sines and cosines are the same for each azimuth of a position, so they are
        // tabulated once per plan and resized to its own count.
        sin_zenith.resize(static_cast<std::size_t>(plan.zeniths));
        cos_zenith.resize(static_cast<std::size_t>(plan.zeniths));
        for (int64_t m = 0; m < plan.zeniths; ++m) {
            // The same first + n * step form that sample_count tested, so the last sample stays
            // below the maximum; accumulating the step could drift past it.
            const double e = (p.zenith_min + static_cast<double>(m) * plan.step) * kRadiansPerDegreeDouble;
            sin_zenith[static_cast<std::size_t>(m)] = std::sin(e);
            cos_zenith[static_cast<std::size_t>(m)] = std::cos(e);
        }
        for (int64_t n = 0; n < plan.azimuths; ++n) {
            const double a = (p.azimuth_min + static_cast<double>(n) * plan.step) * kRadiansPerDegreeDouble;
            const double sa = std::sin(a), ca = std::cos(a);
            for (int64_t m = 0; m < plan.zeniths; ++m, ++k) {
                const double se = sin_zenith[static_cast<std::size_t>(m)];
                float* r = out.rays.data() + 6 * k;
                r[0] = ox;
                r[1] = oy;
                r[2] = oz;
                // Azimuth 90 at zenith 90 gives (1, 0, 0), azimuth 0 at zenith 90 gives (0, -1,
                // 0), and zenith 0 points straight up.
                r[3] = static_cast<float>(sa * se);
                r[4] = static_cast<float>(-ca * se);
                r[5] = static_cast<float>(cos_zenith[static_cast<std::size_t>(m)]);
                // k runs on across positions, so the clock does not restart: after 1000 pulses at
                // 1000 per second the next position starts at 1 s.
                out.times_seconds[k] = static_cast<double>(k) / d.pulse_rate;
            }
        }
    }
}

// Mobile -----------------------------------------------------------------

struct StretchPlan {
    const LidarSurveyWaypoint* from;
    const LidarSurveyWaypoint* to;
    double dx, dy, length;
    // Platform clock at the start of the stretch, including the time spent on inactive stretches
    // before it.
    double t0;
    int64_t lines;
    int64_t per_line;
};

// Each pair of consecutive waypoints is a stretch flown at constant speed. Its scan lines are
// spread evenly along it, and the pulses of one line share one origin.
void generate_mobile(const LidarSurveyDeclaration& d, LidarSurveyPulses& out) {
    const double default_height = d.platform == LidarPlatformKind::Vehicle ? d.height : d.altitude;
    std::vector<LidarSurveyWaypoint> waypoints = d.waypoints;
    if (waypoints.empty()) {
        // The default track runs along y through the middle of the scene: a width of 100 and a
        // depth of 50 give (50, 0) to (50, 50).
        waypoints.push_back({d.scene_width / 2.0, 0.0, false, 0.0, true});
        waypoints.push_back({d.scene_width / 2.0, d.scene_depth, false, 0.0, true});
    }

    std::vector<StretchPlan> plans;
    int64_t total = 0;
    double t0 = 0.0;
    for (std::size_t s = 0; s + 1 < waypoints.size(); ++s) {
        const LidarSurveyWaypoint& p = waypoints[s];
        const LidarSurveyWaypoint& q = waypoints[s + 1];
        const double dx = q.x - p.x, dy = q.y - p.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        // Repeated waypoints end here as well, which keeps the later division by the length away
        // from zero.
        if (length < 0.01) continue;  // neither fires nor advances the clock
        if (!std::isfinite(d.speed) || !(d.speed > 0.0))
            fail("LiDAR mobile platform speed must be finite and positive");
        const double duration = length / d.speed;
        if (p.active) {
            const double per_line = std::trunc(d.pulse_rate / d.scan_freq);
            if (per_line > kMaxInt32) throw std::overflow_error("LiDAR pulses per scan line exceed 32 bits");
            // Pulses along a stretch of non-finite length would not be finite.
            if (per_line >= 1.0 && !std::isfinite(length)) fail("LiDAR survey pulses must be finite unit directions");
            // A partial line at the end is dropped: 2.05 s at 10 lines per second gives 20 lines.
            const double lines = std::trunc(duration * d.scan_freq);
            if (lines > kMaxInt32) throw std::overflow_error("LiDAR scan line count of a survey stretch exceeds 32 bits");
            // Both counts being at least 1 keeps the divisor below nonzero.
            if (lines >= 1.0 && per_line >= 1.0) {
                const int64_t n_lines = static_cast<int64_t>(lines), n_per_line = static_cast<int64_t>(per_line);
                if (n_lines > kMaxLidarSurveyPulses / n_per_line) too_many_pulses();
                add_pulses(total, n_lines * n_per_line);
                plans.push_back({&p, &q, dx, dy, length, t0, n_lines, n_per_line});
            }
        }
        // Runs for inactive stretches too: 100 units at speed 50 without pulses still delay the
        // next stretch by 2 s.
        t0 += duration;
    }

    out.rays.resize(static_cast<std::size_t>(total) * 6);
    out.times_seconds.resize(static_cast<std::size_t>(total));
    std::vector<double> sin_theta, cos_theta;
    std::size_t k = 0;
    for (const StretchPlan& plan : plans) {
        const double z0 = plan.from->has_z ? plan.from->z : default_height;
        const double z1 = plan.to->has_z ? plan.to->z : default_height;
        const double ux = plan.dx / plan.length, uy = plan.dy / plan.length;
        sin_theta.resize(static_cast<std::size_t>(plan.per_line));
        cos_theta.resize(static_cast<std::size_t>(plan.per_line));
        for (int64_t j = 0; j < plan.per_line; ++j) {
            double theta;
            const double jd = static_cast<double>(j);
            // Rotating optics leave out the far end, because a full turn would hit it twice: 180
            // degrees and 4 pulses give -180, -90, 0, 90. Other scanners include both ends: 30
            // degrees and 3 pulses give -30, 0, 30.
            if (d.rotating_optics)
                theta = 2.0 * d.scan_angle * jd / static_cast<double>(plan.per_line) - d.scan_angle;
            else if (plan.per_line > 1)
                theta = 2.0 * d.scan_angle * jd / static_cast<double>(plan.per_line - 1) - d.scan_angle;
            else
                theta = -d.scan_angle;
            sin_theta[static_cast<std::size_t>(j)] = std::sin(theta * kRadiansPerDegreeDouble);
            cos_theta[static_cast<std::size_t>(j)] = std::cos(theta * kRadiansPerDegreeDouble);
        }
        const double lines = static_cast<double>(plan.lines), per_line = static_cast<double>(plan.per_line);
        for (int64_t i = 0; i < plan.lines; ++i) {
            // Lines sit at the middle of equal parts, 0.125, 0.375, 0.625 and 0.875 for four, so
            // adjoining stretches do not both place one on their shared waypoint.
            const double f = (static_cast<double>(i) + 0.5) / lines;
            const float ox = static_cast<float>(plan.from->x + f * plan.dx);
            const float oy = static_cast<float>(plan.from->y + f * plan.dy);
            const float oz = static_cast<float>(z0 + f * (z1 - z0));
            for (int64_t j = 0; j < plan.per_line; ++j, ++k) {
                const double st = sin_theta[static_cast<std::size_t>(j)];
                float* r = out.rays.data() + 6 * k;
                r[0] = ox;
                r[1] = oy;
                r[2] = oz;
                // (-uy, ux) is the horizontal normal to the left of travel. Heading along +y, a
                // positive angle tilts the beam toward -x, and angle 0 looks straight down.
                r[3] = static_cast<float>(-uy * st);
                r[4] = static_cast<float>(ux * st);
                r[5] = static_cast<float>(-cos_theta[static_cast<std::size_t>(j)]);
                out.times_seconds[k] =
                    plan.t0 + (static_cast<double>(i) + (static_cast<double>(j) + 0.5) / per_line) / d.scan_freq;
            }
        }
    }
}

void check_pulses(const LidarSurveyPulses& out) {
    const std::size_t n = out.times_seconds.size();
    for (std::size_t k = 0; k < n; ++k) {
        const float* r = out.rays.data() + 6 * k;
        // Widened to double so that the tolerance below has to absorb little more than the float
        // rounding of the stored components.
        const double x = r[3], y = r[4], z = r[5];
        const double s = std::sqrt(x * x + y * y + z * z);
        const bool ok = std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(s) &&
                        std::isfinite(out.times_seconds[k]) && s > 0.0 && std::fabs(s - 1.0) <= 2.2e-5;
        if (!ok) fail("LiDAR survey pulses must be finite unit directions");
    }
}

}  // namespace

LidarPlatformKind parse_lidar_platform_kind(const std::string& kind) {
    if (kind == "aircraft") return LidarPlatformKind::Aircraft;
    if (kind == "uav") return LidarPlatformKind::Uav;
    if (kind == "tripod") return LidarPlatformKind::Tripod;
    if (kind == "vehicle") return LidarPlatformKind::Vehicle;
    throw std::invalid_argument("unknown LiDAR platform kind: " + kind);
}

LidarSurveyPulses compile_lidar_survey_pulses(const LidarSurveyDeclaration& d) {
    require_finite(d.scene_width, "LiDAR scene width");
    require_finite(d.scene_depth, "LiDAR scene depth");
    require_finite(d.pulse_rate, "LiDAR pulse rate");
    require_finite(d.scan_freq, "LiDAR scan frequency");
    // Required even when waypoints or scan positions are given, although only the default track
    // reads the extent.
    if (!(d.scene_width > 0.0) || !(d.scene_depth > 0.0)) fail("LiDAR scene dimensions must be finite and positive");
    if (!(d.pulse_rate > 0.0) || !(d.scan_freq > 0.0)) fail("LiDAR pulse rate and scan frequency must be positive");

    LidarSurveyPulses out;
    // Tripods read scan_positions and ignore waypoints; the other platforms do the reverse.
    if (d.platform == LidarPlatformKind::Tripod)
        generate_terrestrial(d, out);
    else
        generate_mobile(d, out);
    // Reached when, for example, the stretches are inactive or too short for one line, or the scan
    // windows are empty.
    if (out.times_seconds.empty()) fail("LiDAR survey generated no active pulses");
    check_pulses(out);
    return out;
}

}  // namespace tarn::lidar
