// The views of a BRF run: pass count from the budget, footprint and
// distance, the camera of each direction and the reduction of its image.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/sensors/brf_views.h"

namespace {

using namespace tarn;
using namespace tarn::backend;

TEST(BrfViews, PassesPerPixelFromThePhotonBudget) {
    EXPECT_EQ(brf_samples_per_pixel(1000, 3), 16);  // the lower bound
    EXPECT_EQ(brf_samples_per_pixel(1000000000000LL, 1), 4096);
    EXPECT_EQ(brf_samples_per_pixel(2 * 1024 * 100, 2), 100);
}

TEST(BrfViews, FootprintFromTheTileElseTheSensor) {
    SensorData sensor;
    sensor.ortho_width = 100.0f;
    sensor.ortho_height = 50.0f;
    sensor.camera_to_world[11] = 30.0f;
    RepetitionSettings tile;
    BrfFrame f = brf_frame(tile, sensor, 0.0f, 2.0f, 0.0f);
    EXPECT_EQ(f.x_size, 100.0f);
    EXPECT_EQ(f.y_size, 50.0f);
    EXPECT_EQ(f.distance, 30.0f);  // the sensor's height over the plane
    tile.scene_x_size = 10.0f;
    tile.scene_y_size = 20.0f;
    f = brf_frame(tile, sensor, -1.0f, 40.0f, 25.0f);
    EXPECT_EQ(f.x_size, 10.0f);
    EXPECT_EQ(f.y_size, 20.0f);
    EXPECT_EQ(f.distance, 42.0f);  // the scene's height + 1
}

TEST(BrfViews, EachViewLooksBackAlongItsDirectionOverTheFootprintCentre) {
    SensorData saved;
    saved.type = 1;
    saved.fov = 0.5f;
    saved.projection_type = 2;
    BrfFrame f;
    f.x_size = 10.0f;
    f.y_size = 20.0f;
    f.plane_height = 3.0f;
    f.distance = 4.0f;
    const float d[3] = {0.0f, 3.0f, 4.0f};
    const float3 u = brf_view_direction(d);
    EXPECT_FLOAT_EQ(u.y, 0.6f);
    const SensorData view = brf_view_sensor(saved, f, u);
    EXPECT_EQ(view.type, 0);
    EXPECT_EQ(view.width, 32);
    EXPECT_EQ(view.height, 32);
    EXPECT_EQ(view.ortho_width, 10.0f);
    EXPECT_EQ(view.fov, 0.5f);
    EXPECT_EQ(view.projection_type, 2);
    // The camera sits at distance 4 / 0.8 = 5 along u from (5, 10, 3); its third axis is u.
    const float* m = view.camera_to_world;
    EXPECT_FLOAT_EQ(m[3], 5.0f);
    EXPECT_FLOAT_EQ(m[7], 10.0f + 3.0f);
    EXPECT_FLOAT_EQ(m[11], 3.0f + 4.0f);
    EXPECT_FLOAT_EQ(m[6], 0.6f);
    EXPECT_FLOAT_EQ(m[10], 0.8f);
    EXPECT_EQ(m[15], 1.0f);
}

TEST(BrfViews, ReductionScalesTheMeanByAreaAndCosine) {
    const int32_t bands = 2;
    std::vector<float> radiance(kBrfViewPixels * bands);
    for (std::size_t p = 0; p < kBrfViewPixels; ++p) {
        radiance[2 * p] = 1.0f;
        radiance[2 * p + 1] = p < kBrfViewPixels / 2 ? 0.0f : 4.0f;
    }
    BrfFrame f;
    f.x_size = 2.0f;
    f.y_size = 3.0f;
    float out[2];
    reduce_brf_view(radiance, bands, f, float3{0.0f, 0.6f, 0.8f}, out);
    EXPECT_FLOAT_EQ(out[0], 6.0f * 0.8f);
    EXPECT_FLOAT_EQ(out[1], 2.0f * 6.0f * 0.8f);
}

}  // namespace
