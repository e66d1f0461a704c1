/*
 * Tests the expansion of a survey declaration into pulses: six floats per ray, origin then
 * direction, plus a firing time for each. A tripod steps through azimuth and zenith ranges at each
 * scan position; the moving platforms fly the stretches between waypoints and sweep scan lines
 * across the track. The helpers build a valid declaration which each test then alters in a few
 * fields. Expected counts, rays and times are worked out by hand from those fields, and refusals
 * are matched by exact message, with oversized surveys rejected from their counts.
 */
#include "common/lidar/lidar_survey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/geometry/constants.h"

namespace {

using namespace tarn::lidar;

constexpr double kDeg = tarn::kRadiansPerDegreeDouble;

// The baseline for the other tests. Altitude and height differ on purpose, 100 against 1.5, so
// that a ray's origin shows which of the two the platform used.
LidarSurveyDeclaration tripod(double pulse_rate, double scan_freq) {
    LidarSurveyDeclaration d;
    d.scene_width = 50;
    d.scene_depth = 40;
    d.pulse_rate = pulse_rate;
    d.scan_freq = scan_freq;
    d.scan_angle = 20;
    d.platform = LidarPlatformKind::Tripod;
    d.altitude = 100;
    d.height = 1.5;
    d.speed = 5;
    return d;
}

LidarSurveyDeclaration aircraft() {
    LidarSurveyDeclaration d = tripod(1000, 100);  // 10 pulses per line
    d.platform = LidarPlatformKind::Aircraft;
    return d;
}

// The third and fourth fields leave the height unset, so the platform's own height applies unless
// a test sets has_z and z.
LidarSurveyWaypoint waypoint(double x, double y, bool active = true) { return {x, y, false, 0.0, active}; }

std::size_t count(const LidarSurveyPulses& p) { return p.times_seconds.size(); }

// Origins are compared with a relative tolerance, directions with an absolute one, because
// components that should be 0 may come out as tiny non-zero values.
void expect_ray(const LidarSurveyPulses& p, std::size_t k, double ox, double oy, double oz, double dx, double dy,
                double dz) {
    const float* r = p.rays.data() + 6 * k;
    EXPECT_FLOAT_EQ(r[0], static_cast<float>(ox)) << k;
    EXPECT_FLOAT_EQ(r[1], static_cast<float>(oy)) << k;
    EXPECT_FLOAT_EQ(r[2], static_cast<float>(oz)) << k;
    EXPECT_NEAR(r[3], dx, 1e-6) << k;
    EXPECT_NEAR(r[4], dy, 1e-6) << k;
    EXPECT_NEAR(r[5], dz, 1e-6) << k;
}

// Passes only if the exact message arrives; an exception of an unrelated type escapes and fails
// the test.
template <class Error>
void expect_refusal(const LidarSurveyDeclaration& d, const std::string& message) {
    try {
        compile_lidar_survey_pulses(d);
        ADD_FAILURE() << "accepted: " << message;
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(LidarSurvey, TripodDefaultPositionAndDerivedStep) {
    // One pulse per line: step 120 degrees, azimuths 0, 120, 240, zenith 30.
    const LidarSurveyPulses p = compile_lidar_survey_pulses(tripod(100, 100));
    ASSERT_EQ(count(p), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        // Azimuth 0 points towards -y, and zenith is measured from straight up, so 30 degrees
        // looks above the horizon. The zenith range ends before 150, so a step of 120 leaves just
        // one zenith.
        const double a = 120.0 * k * kDeg, e = 30.0 * kDeg;
        expect_ray(p, k, 0, 0, 1.5, std::sin(a) * std::sin(e), -std::cos(a) * std::sin(e), std::cos(e));
        EXPECT_EQ(p.times_seconds[k], static_cast<double>(k) / 100.0);
    }
}

TEST(LidarSurvey, TripodStepCounts) {
    const struct {
        double pulse_rate, scan_freq;
        double az0, az1, zen0, zen1;
        // Ranges exclude their end and partial steps round up: 0.05 degrees at a step of 0.02
        // gives 0, 0.02 and 0.04, hence 3.
        std::size_t azimuths, zeniths;
        double step;
    } cases[] = {
        // 3000 pulses per line over 120 degrees of zenith: 0.04 degrees.
        {300000, 100, 0, 0.2, 30, 150, 5, 3000, 0.04},
        // A finer step is raised to 0.02 degrees.
        {1e6, 100, 0, 0.05, 30, 30.05, 3, 3, 0.02},
        // Empty or reversed ranges scan nothing at that position.
        {100, 100, 10, 10, 30, 150, 0, 1, 120},
    };
    for (const auto& c : cases) {
        LidarSurveyDeclaration d = tripod(c.pulse_rate, c.scan_freq);
        LidarSurveyScanPosition s{2, 3, true, 4, c.az0, c.az1, c.zen0, c.zen1};
        // Two positions carry their own height of 4 and the third has none, so a single survey
        // covers both sources of height.
        d.scan_positions = {s, s};
        s.has_z = false;
        d.scan_positions.push_back(s);  // the platform height applies
        if (c.azimuths == 0) {
            expect_refusal<std::invalid_argument>(d, "LiDAR survey generated no active pulses");
            continue;
        }
        const LidarSurveyPulses p = compile_lidar_survey_pulses(d);
        const std::size_t per_position = c.azimuths * c.zeniths;
        ASSERT_EQ(count(p), 3 * per_position);
        // Last pulse of the first position: last azimuth and zenith, from the index.
        const double a = (c.az0 + (c.azimuths - 1) * c.step) * kDeg, e = (c.zen0 + (c.zeniths - 1) * c.step) * kDeg;
        expect_ray(p, per_position - 1, 2, 3, 4, std::sin(a) * std::sin(e), -std::cos(a) * std::sin(e), std::cos(e));
        EXPECT_FLOAT_EQ(p.rays[6 * (3 * per_position - 1) + 2], 1.5f);
        // The pulse count runs on across positions, so time does not restart at each one.
        EXPECT_EQ(p.times_seconds.back(), static_cast<double>(3 * per_position - 1) / c.pulse_rate);
    }
}

TEST(LidarSurvey, ExplicitAngularResolution) {
    LidarSurveyDeclaration d = tripod(100, 100);
    d.has_angular_resolution = true;
    d.angular_resolution = 30;  // azimuth 0..330 (12), zenith 30..120 (4)
    EXPECT_EQ(count(compile_lidar_survey_pulses(d)), 48u);
    // HUGE_VAL is positive but infinite, so it tests the finiteness check rather than the sign
    // check.
    for (const double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), HUGE_VAL}) {
        d.angular_resolution = bad;
        expect_refusal<std::invalid_argument>(d, "LiDAR angular resolution must be finite and positive");
    }
    // Counts are known before anything is allocated.
    d.angular_resolution = 1e-9;
    expect_refusal<std::overflow_error>(d, "LiDAR survey would generate more than 134217728 pulses");
    // Each count fits in 32 bits here, but the product of 4.32e8 exceeds the limit of 134217728,
    // so the product has to be checked too.
    d.angular_resolution = 0.01;  // 36000 x 12000 azimuth-zenith pairs
    expect_refusal<std::overflow_error>(d, "LiDAR survey would generate more than 134217728 pulses");
    d.angular_resolution = 1;
    // An infinite azimuth range has no finite count and is reported as too many pulses, not as an
    // invalid angle.
    d.scan_positions = {{0, 0, false, 0, -HUGE_VAL, 0, 30, 150}};
    expect_refusal<std::overflow_error>(d, "LiDAR survey would generate more than 134217728 pulses");
}

TEST(LidarSurvey, MobileDefaultPathOscillatingScan) {
    // 40 m at 5 m/s: 8 s, 800 lines of 10 pulses.
    const LidarSurveyPulses p = compile_lidar_survey_pulses(aircraft());
    ASSERT_EQ(count(p), 8000u);
    // The path runs along +y at half the scene width, x = 25. The across-track axis then points to
    // -x, so the first pulse of a line, at -20 degrees, has a positive x direction.
    const double s = std::sin(20 * kDeg), c = std::cos(20 * kDeg);
    // Line 0 at y = 40 x 0.5 / 800, from -20 to +20 degrees across track (x).
    expect_ray(p, 0, 25, 0.025, 100, s, 0, -c);
    expect_ray(p, 9, 25, 0.025, 100, -s, 0, -c);
    expect_ray(p, 7999, 25, 39.975, 100, -s, 0, -c);
    // Pulses fire in the middle of their slot: half of a tenth of a line that lasts 1/100 s, or
    // 0.0005 s.
    EXPECT_DOUBLE_EQ(p.times_seconds[0], 0.5 / 10 / 100);
    EXPECT_DOUBLE_EQ(p.times_seconds[7999], (799 + 9.5 / 10) / 100);
    for (std::size_t k = 0; k < count(p); ++k) {
        const float* r = p.rays.data() + 6 * k;
        EXPECT_NEAR(std::sqrt(double(r[3]) * r[3] + double(r[4]) * r[4] + double(r[5]) * r[5]), 1.0, 2.2e-5);
    }
}

TEST(LidarSurvey, MobileStretchesPatternsAndHeights) {
    LidarSurveyDeclaration d = aircraft();
    d.platform = LidarPlatformKind::Vehicle;  // height, not altitude
    d.rotating_optics = true;
    d.speed = 4;
    d.scan_freq = 1024;
    // With rotating optics the end angle is left out: 40 degrees over 4 pulses gives steps of 10,
    // and +20 is not fired.
    d.pulse_rate = 4096;  // 4 pulses per line: -20, -10, 0, +10 degrees
    LidarSurveyWaypoint lifted = waypoint(3, 6.0078125);
    lifted.has_z = true;
    lifted.z = 3.5;
    // The active flag and the height of a waypoint apply to the stretch that starts there.
    // Distances and rates are chosen as binary fractions so that line counts come out whole:
    // 0.015625 m at 4 m/s and 1024 lines per second is exactly 4 lines.
    d.waypoints = {waypoint(0, 0),          // 5 m: 1.25 s, 1280 lines
                   waypoint(3, 4, false),   // 2 m inactive: 0.5 s without pulses
                   waypoint(3, 6),          // under 0.01: no pulses, no time
                   lifted,                  // 0.015625 m: 4 lines
                   waypoint(3, 6.0234375)};
    const LidarSurveyPulses p = compile_lidar_survey_pulses(d);
    ASSERT_EQ(count(p), 1280u * 4 + 4 * 4);
    // The first stretch runs along (0.6, 0.8); across track is (-0.8, 0.6).
    const double s10 = std::sin(10 * kDeg), c10 = std::cos(10 * kDeg), s20 = std::sin(20 * kDeg);
    const double c20 = std::cos(20 * kDeg), f0 = 0.5 / 1280;
    expect_ray(p, 0, 3 * f0, 4 * f0, 1.5, 0.8 * s20, -0.6 * s20, -c20);
    expect_ray(p, 3, 3 * f0, 4 * f0, 1.5, -0.8 * s10, 0.6 * s10, -c10);
    // Last stretch: from height 3.5 down to the vehicle height, after 1.25 + 0.5 s.
    expect_ray(p, 5120, 3, 6.0078125 + 0.125 * 0.015625, 3.5 + 0.125 * (1.5 - 3.5), s20, 0, -c20);
    // The inactive stretch adds its 0.5 s and the one under 0.01 adds nothing, so this starts at
    // 1.25 + 0.5 = 1.75 s. Half of a quarter line gives the 0.125.
    EXPECT_DOUBLE_EQ(p.times_seconds[5120], 1.75 + 0.125 / 1024);
    EXPECT_DOUBLE_EQ(p.times_seconds[5119], (1279 + 3.5 / 4) / 1024);
}

TEST(LidarSurvey, MobileSurveysThatFireNothing) {
    const std::string none = "LiDAR survey generated no active pulses";
    LidarSurveyDeclaration d = aircraft();
    // The flag of the starting waypoint decides, so an active end point does not make this stretch
    // fire.
    d.waypoints = {waypoint(0, 0, false), waypoint(0, 40)};
    expect_refusal<std::invalid_argument>(d, none);
    // 0.04 m takes 0.008 s at 5 m/s, which is 0.8 of a line at 100 Hz; line counts round down to
    // zero.
    d.waypoints = {waypoint(0, 0), waypoint(0, 0.04)};  // shorter than one scan line
    expect_refusal<std::invalid_argument>(d, none);
    d.waypoints = {waypoint(0, 0), waypoint(0, 40)};
    d.pulse_rate = 99;  // below the scan frequency
    expect_refusal<std::invalid_argument>(d, none);
    // The speed is only looked at on a stretch of 0.01 or more.
    d = aircraft();
    d.speed = 0;
    // A single waypoint forms no stretch and does not fall back to the default path, which would
    // have reported the zero speed instead.
    d.waypoints = {waypoint(1, 1)};
    expect_refusal<std::invalid_argument>(d, none);
    d.waypoints = {waypoint(1, 1), waypoint(1, 1.005)};
    expect_refusal<std::invalid_argument>(d, none);
    // The new stretch is long enough to need a travel time, so the zero speed is now reported.
    d.waypoints.push_back(waypoint(5, 5));
    expect_refusal<std::invalid_argument>(d, "LiDAR mobile platform speed must be finite and positive");
}

TEST(LidarSurvey, Refusals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using IA = std::invalid_argument;
    const struct {
        // A pointer to member lets each row spoil one field of an otherwise valid aircraft survey.
        double LidarSurveyDeclaration::*field;
        double value;
        const char* message;
    } cases[] = {
        {&LidarSurveyDeclaration::scene_width, nan, "LiDAR scene width must be finite"},
        {&LidarSurveyDeclaration::scene_depth, HUGE_VAL, "LiDAR scene depth must be finite"},
        {&LidarSurveyDeclaration::pulse_rate, nan, "LiDAR pulse rate must be finite"},
        {&LidarSurveyDeclaration::scan_freq, -HUGE_VAL, "LiDAR scan frequency must be finite"},
        {&LidarSurveyDeclaration::scene_width, 0, "LiDAR scene dimensions must be finite and positive"},
        {&LidarSurveyDeclaration::scene_depth, -1, "LiDAR scene dimensions must be finite and positive"},
        {&LidarSurveyDeclaration::pulse_rate, 0, "LiDAR pulse rate and scan frequency must be positive"},
        {&LidarSurveyDeclaration::scan_freq, -5, "LiDAR pulse rate and scan frequency must be positive"},
        {&LidarSurveyDeclaration::speed, nan, "LiDAR mobile platform speed must be finite and positive"},
    };
    for (const auto& c : cases) {
        LidarSurveyDeclaration d = aircraft();
        d.*c.field = c.value;
        expect_refusal<IA>(d, c.message);
    }
    LidarSurveyDeclaration d = aircraft();
    // Waypoint coordinates get no message of their own; a NaN travels through the expansion and is
    // refused when the finished rays are checked.
    d.waypoints = {waypoint(0, 0), waypoint(nan, 10), waypoint(0, 20)};
    expect_refusal<IA>(d, "LiDAR survey pulses must be finite unit directions");
    d.waypoints = {waypoint(0, 0), waypoint(0, HUGE_VAL)};
    expect_refusal<IA>(d, "LiDAR survey pulses must be finite unit directions");
    EXPECT_THROW(parse_lidar_platform_kind("boat"), IA);
    EXPECT_EQ(parse_lidar_platform_kind("uav"), LidarPlatformKind::Uav);
}

TEST(LidarSurvey, CountsBeyond32BitsOrTheLimitAreRefusedUpFront) {
    LidarSurveyDeclaration d = aircraft();
    // Every input here is finite and positive, so only the derived counts can trigger these
    // refusals.
    d.speed = 1e-9;  // 4e10 s of flight: 4e12 scan lines
    expect_refusal<std::overflow_error>(d, "LiDAR scan line count of a survey stretch exceeds 32 bits");
    d = aircraft();
    d.pulse_rate = 1e12;
    d.scan_freq = 1;
    expect_refusal<std::overflow_error>(d, "LiDAR pulses per scan line exceed 32 bits");
    d = aircraft();
    // Both factors fit in 32 bits, but 800 x 1e6 = 8e8 pulses exceeds the total limit.
    d.pulse_rate = 1e8;  // 800 lines of 1e6 pulses
    expect_refusal<std::overflow_error>(d, "LiDAR survey would generate more than 134217728 pulses");
}

}  // namespace
