#include "common/sensors/acquisition_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "common/geometry/constants.h"

using tarn::float3;

namespace {

using tarn::backend::SensorData;
using tarn::sensor::optical_backward_acquisition_geometry_dispatch;

constexpr double kPi = tarn::kPiDouble;

// Rotates camera -z onto world +y and camera +y onto world +z, then moves by (10, 20, 30).
constexpr float kTurned[16] = {1, 0, 0, 10, 0, 0, -1, 20, 0, 1, 0, 30, 0, 0, 0, 1};

SensorData sensor(int type, int width, int height, float fov = 0.0f, const float* matrix = nullptr) {
    SensorData s;
    s.type = type;
    s.width = width;
    s.height = height;
    s.fov = fov;
    for (int i = 0; i < 16; ++i) s.camera_to_world[i] = matrix ? matrix[i] : (i % 5 == 0 ? 1.0f : 0.0f);
    return s;
}

SensorData with(SensorData s, float ortho_width, float ortho_height, int projection_type = 0) {
    s.ortho_width = ortho_width;
    s.ortho_height = ortho_height;
    s.projection_type = projection_type;
    return s;
}

// Local direction (sin t cos p, sin t sin p, -cos t) of a fisheye or cone.
float3 off_axis(double theta, double phi) {
    return {static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::sin(theta) * std::sin(phi)),
            static_cast<float>(-std::cos(theta))};
}

struct Case {
    const char* name;
    SensorData sensor;
    int column, row;
    float sx, sy;
    bool ok;
    float3 origin, direction;
};

TEST(AcquisitionGeometry, PrimaryRaysOfEverySensorKind) {
    const float inv6 = 1.0f / std::sqrt(6.0f);
    const double h = 1.2;  // fisheye half angle
    const auto fisheye = [&](int projection) { return with(sensor(4, 10, 10, 2 * h), 0, 0, projection); };
    // Column 7, row 5, sx 0.5, sy 0 of a 10 x 10 image: u = 0.25, v = 0, so r = 0.25 along +x.
    const double r = 0.25;
    const float rho = 0.5f * std::sin(0.5f);
    const float3 zero{};
    const Case cases[] = {
        {"orthographic corner", with(sensor(0, 2, 2), 4, 4), 0, 0, 0, 0, true, {-2, -2, 0}, {0, 0, -1}},
        {"orthographic, turned and moved", with(sensor(0, 2, 2, 0, kTurned), 4, 4), 0, 0, 0, 0, true, {8, 20, 28},
         {0, 1, 0}},
        {"perspective pixel centre", sensor(1, 1, 1, 1.0f), 0, 0, 0.5f, 0.5f, true, {0, 0, 0}, {0, 0, -1}},
        {"perspective corner, 90 degrees, 2:1", sensor(1, 4, 2, static_cast<float>(kPi / 2)), 0, 0, 0, 0, true,
         {0, 0, 0}, {-2 * inv6, -inv6, -inv6}},
        {"perspective origin is the camera's", sensor(1, 1, 1, 1.0f, kTurned), 0, 0, 0.5f, 0.5f, true, {10, 20, 30},
         {0, 1, 0}},
        {"pushbroom sweeps angle over columns, moves over rows", with(sensor(3, 4, 2, 1.0f), 0, 6), 0, 1, 0, 0.5f, true,
         {0, 1.5f, 0}, {std::sin(-0.5f), 0, -std::cos(0.5f)}},
        {"fisheye centre", with(sensor(4, 2, 2, static_cast<float>(kPi)), 0, 0, 1), 1, 1, 0, 0, true, {0, 0, 0},
         {0, 0, -1}},
        {"fisheye equidistant corner is outside", with(sensor(4, 2, 2, static_cast<float>(kPi)), 0, 0, 1), 0, 0, 0, 0,
         false, zero, zero},
        {"fisheye equisolid corner has no angle", with(sensor(4, 2, 2, static_cast<float>(kPi)), 0, 0, 0), 0, 0, 0, 0,
         false, zero, zero},
        {"fisheye orthographic corner has no angle", with(sensor(4, 2, 2, 3.0f), 0, 0, 2), 0, 0, 0, 0, false, zero,
         zero},
        {"fisheye equisolid", fisheye(0), 7, 5, 0.5f, 0, true, {}, off_axis(2 * std::asin(2 * r * std::sin(h / 2)), 0)},
        {"fisheye equidistant", fisheye(1), 7, 5, 0.5f, 0, true, {}, off_axis(2 * r * h, 0)},
        {"fisheye orthographic", fisheye(2), 7, 5, 0.5f, 0, true, {}, off_axis(std::asin(2 * r * std::sin(h)), 0)},
        {"fisheye stereographic", fisheye(3), 7, 5, 0.5f, 0, true, {}, off_axis(2 * std::atan(2 * r * std::tan(h / 2)), 0)},
        {"fisheye other projection is stereographic", fisheye(9), 7, 5, 0.5f, 0, true, {},
         off_axis(2 * std::atan(2 * r * std::tan(h / 2)), 0)},
        {"cone axis at sx = 0", sensor(6, 3, 3, 1.0f, kTurned), 2, 1, 0, 0.77f, true, {10, 20, 30}, {0, 1, 0}},
        {"cone ignores the pixel", sensor(6, 3, 3, 1.0f), 2, 1, 0.25f, 0.25f, true, {},
         {0, rho, -std::sqrt(1 - rho * rho)}},
        {"type 2 has no ray", sensor(2, 2, 2, 1.0f), 0, 0, 0.5f, 0.5f, false, zero, zero},
        {"type 5 has no ray", sensor(5, 2, 2, 1.0f), 0, 0, 0.5f, 0.5f, false, zero, zero},
        {"type 7 has no ray", sensor(7, 2, 2, 1.0f), 0, 0, 0.5f, 0.5f, false, zero, zero},
        {"type -1 has no ray", sensor(-1, 2, 2, 1.0f), 0, 0, 0.5f, 0.5f, false, zero, zero},
        {"no pixels", with(sensor(0, 0, 2), 4, 4), 0, 0, 0.5f, 0.5f, false, zero, zero},
    };
    for (const Case& k : cases) {
        float3 origin{7, 7, 7}, direction{7, 7, 7};
        EXPECT_EQ(optical_backward_acquisition_geometry_dispatch(k.sensor.type, k.sensor, k.column, k.row, k.sx, k.sy,
                                                                 origin, direction),
                  k.ok)
            << k.name;
        EXPECT_NEAR(origin.x, k.origin.x, 1e-5f) << k.name;
        EXPECT_NEAR(origin.y, k.origin.y, 1e-5f) << k.name;
        EXPECT_NEAR(origin.z, k.origin.z, 1e-5f) << k.name;
        EXPECT_NEAR(direction.x, k.direction.x, 1e-6f) << k.name;
        EXPECT_NEAR(direction.y, k.direction.y, 1e-6f) << k.name;
        EXPECT_NEAR(direction.z, k.direction.z, 1e-6f) << k.name;
    }
}

// A camera transform that collapses the view direction yields no ray and zero
// outputs for every kind, the cone included: never a NaN direction reported
// as a ray.
TEST(AcquisitionGeometry, CollapsingCameraTransformHasNoRay) {
    const float zero_matrix[16] = {};
    // Rank 2: the camera z axis (the cone's axis) maps to zero.
    const float flattened[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 0, 7, 0, 0, 0, 1};
    for (const float* matrix : {zero_matrix, flattened}) {
        for (int type : {0, 1, 3, 4, 6}) {
            SensorData s = with(sensor(type, 2, 2, 1.0f, matrix), 4, 4, 1);
            float3 origin{7, 7, 7}, direction{7, 7, 7};
            // Pixel (1, 1) at sx = sy = 0 is the image centre, on the view axis.
            EXPECT_FALSE(optical_backward_acquisition_geometry_dispatch(type, s, 1, 1, 0.0f, 0.0f, origin, direction))
                << type;
            EXPECT_TRUE(origin.x == 0 && origin.y == 0 && origin.z == 0) << type;
            EXPECT_TRUE(direction.x == 0 && direction.y == 0 && direction.z == 0) << type;
        }
    }
}

// The equisolid projection maps image radius r to a cap of solid angle
// 2 pi (1 - cos theta) = 16 pi r^2 sin^2(h / 2), proportional to the image
// area inside r, and keeps the azimuth: every pixel sees the same solid angle.
TEST(AcquisitionGeometry, EquisolidFisheyeSeesEqualSolidAnglePerPixel) {
    const float h = 1.25f;
    const SensorData s = with(sensor(4, 64, 64, 2 * h), 0, 0, 0);
    const double per_r2 = 8.0 * std::sin(h / 2) * std::sin(h / 2);
    int checked = 0;
    for (int column = 0; column < 64; column += 5) {
        for (int row = 0; row < 64; row += 7) {
            const float u = (column + 0.5f) / 64 - 0.5f, v = (row + 0.5f) / 64 - 0.5f;
            const double r2 = double(u) * u + double(v) * v;
            float3 origin, d;
            const bool ok = optical_backward_acquisition_geometry_dispatch(4, s, column, row, 0.5f, 0.5f, origin, d);
            ASSERT_EQ(ok, r2 <= 0.25) << column << "," << row;
            if (!ok) continue;
            EXPECT_NEAR((1.0 + d.z) / r2, per_r2, 2e-5 * per_r2 / r2 + 1e-4) << column << "," << row;
            EXPECT_NEAR(std::atan2(d.y, d.x), std::atan2(v, u), 1e-5) << column << "," << row;
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
}

}  // namespace
