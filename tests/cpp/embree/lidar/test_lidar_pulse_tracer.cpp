/*
 * Compares the pulse tracer with closed-form LiDAR echoes, first as single returns and then as
 * binned waveforms. A small scene is built, a tracer is made from its rays, a footprint, a range
 * grid and the beam settings, and pulses are fired straight down or at 45 degrees. Direct tracing
 * appends records to a list; waveform tracing fills a caller's buffer through a scratch object
 * taken from the same tracer. Expected values combine the Lambertian echo with two-way
 * Beer-Lambert attenuation in the canopy.
 */
#include "embree/lidar/lidar_pulse_tracer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "common/geometry/constants.h"
#include "common/lidar/lidar_pulse_footprint.h"
#include "common/lidar/lidar_waveform_grid.h"
#include "embree/embree_scene_manager.h"
#include "common/media/optical_turbid_medium.h"
#include "../scene_test_fixtures.h"

namespace {

using namespace tarn;
using embree::LidarPulseTracer;
using lidar::compile_lidar_waveform_grid;
using lidar::LidarReturnRecord;

constexpr double kInvPiDouble = 1.0 / kPiDouble;

// Two bands. Material 0: registered Lambertian ground (0.5, 0.3); 1: a plain
// material; 2: registered Lambertian leaves (0.4, 0.4) bounding medium 0, a
// spherical canopy slab between z = 4 and 6 when `slab` is set.
struct LidarScene {
    embree::EmbreeSceneManager s;
    explicit LidarScene(bool slab) {
        s.set_num_bands(2);
        s.upload_spectral_params({0.5f, 0.3f, 0.4f, 0.4f});
        s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
        // The spectral offset of -1 ties this material to no reflectance, which is why its return
        // later has intensity 0.
        s.add_material(MaterialType::Lambertian, -1, EnergyPolicy::Reject, kNoSurfaceModelId);
        s.add_material(MaterialType::RegisteredSurface, 2, EnergyPolicy::Reject, kSurfaceLambertianId);
        s.add_instance(test::add_square_mesh(s, -0.1f, 5.0f, 0), 0, 0, 0, 1);
        s.add_instance(test::add_square_mesh(s, 0.0f, 5.0f, 1), 20, 0, 0, 1);
        if (slab) {
            // The last list has one entry per material: only material 2 bounds medium 0, and -1
            // means no medium.
            s.set_optical_turbid_media({0.4f}, {0}, {1}, {0.01f}, {-1, -1, 0});
            s.add_instance(test::add_box_mesh(s, {-5, -5, 4}, {5, 5, 6}, 2), 0, 0, 0, 1);
        }
        s.build();
    }
};

TEST(LidarPulseTracer, DirectReturnsOfTheCentralRay) {
    LidarScene scene(false);
    const auto footprint = lidar::lidar_pulse::compile(10, true);
    // The window ends at 10.3 m, between the 10 m hit that must be kept and the 10.6 m one that
    // must be dropped.
    const auto grid = compile_lidar_waveform_grid(0.0f, 10.3f, 0.15f, 1);
    const LidarPulseTracer tracer(scene.s.rays("LiDAR simulation"), footprint, grid, {});
    std::vector<LidarReturnRecord> points;
    // Head-on at 10 m, and at 45 degrees.
    EXPECT_TRUE(tracer.trace_direct(3, {0, 0, 9.9f}, {0, 0, -1}, points));
    const float d = std::sqrt(0.5f);
    EXPECT_TRUE(tracer.trace_direct(4, {0, 0, 3}, {d, 0, -d}, points));
    EXPECT_TRUE(tracer.trace_direct(5, {20, 0, 1}, {0, 0, -1}, points));     // plain material: intensity 0
    EXPECT_FALSE(tracer.trace_direct(6, {0, 0, 10}, {0, 0, 1}, points));     // nothing above
    EXPECT_FALSE(tracer.trace_direct(7, {0, 0, 10.5f}, {0, 0, -1}, points));  // beyond the window
    // Only accepted pulses append a record, in call order, so points[0], [1] and [2] belong to
    // pulses 3, 4 and 5.
    ASSERT_EQ(points.size(), 3u);
    // rho / pi x cos x energy x area / r^2 = 0.5 / pi x 0.1 / 100.
    EXPECT_NEAR(points[0][3], 1.5915e-4, 1e-8);
    EXPECT_NEAR(points[0][3], 0.5 * kInvPiDouble * 0.1 / 100.0, 1e-10);
    EXPECT_NEAR(points[0][6], 10.0f, 1e-5);
    EXPECT_NEAR(points[0][2], -0.1f, 1e-6);
    EXPECT_EQ(points[0][4], 1.0f);
    EXPECT_EQ(points[0][5], 1.0f);
    EXPECT_EQ(points[0][7], 3.0f);
    // From z = 3 down to the ground at -0.1 the drop is 3.1 m; at 45 degrees the hit lies at x =
    // 3.1 and the range is 3.1 x sqrt(2), about 4.38 m.
    const double r = 3.1 * std::sqrt(2.0);
    EXPECT_NEAR(points[1][0], 3.1, 1e-5);
    EXPECT_NEAR(points[1][6], r, 1e-5);
    EXPECT_NEAR(points[1][3], 0.5 * kInvPiDouble * std::sqrt(0.5) * 0.1 / (r * r), 1e-6 * points[1][3]);
    EXPECT_EQ(points[2][3], 0.0f);
    EXPECT_FLOAT_EQ(points[2][6], 1.0f);
}

TEST(LidarPulseTracer, WaveformWithoutMediaIsTheLambertianEchoInOneBin) {
    LidarScene scene(false);
    const auto footprint = lidar::lidar_pulse::compile(10, false);
    const auto grid = compile_lidar_waveform_grid(0.0f, 100.0f, 0.15f, 2);
    const LidarPulseTracer tracer(scene.s.rays("LiDAR simulation"), footprint, grid, {0.0005f, 2.0f, 0.1f});
    auto scratch = tracer.make_scratch();
    // Filled with -1 so that a bin the tracer leaves unwritten would spoil the sum over the whole
    // buffer below.
    std::vector<float> w(static_cast<std::size_t>(grid.num_bins) * 2, -1.0f);
    tracer.trace_waveform({0, 0, 10}, {0, 0, -1}, scratch, w.data());
    // The ground is 10.1 m away and 10.1 / 0.15 = 67.3, so the echo falls in bin 67, which spans
    // 10.05 to 10.2 m. Values are stored bin by bin with the two bands side by side.
    const int peak = static_cast<int>(10.1 / 0.15);  // 67
    // Beam samples tilt by at most 5e-4 rad: cos and r^2 change by < 1e-6.
    const double head_on = kInvPiDouble * 2.0 * 0.1 / (10.1 * 10.1);
    EXPECT_NEAR(w[2 * peak], 0.5 * head_on, 2e-6 * head_on);
    EXPECT_NEAR(w[2 * peak + 1], 0.3 * head_on, 2e-6 * head_on);
    // Both bands together give 0.5 + 0.3 = 0.8 of the echo, so nothing may land outside the peak
    // bin.
    EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 0.8 * head_on, 2e-6 * head_on);
}

TEST(LidarPulseTracer, CanopySlabGivesVolumeEchoesAndAttenuatesTheGroundOutAndBack) {
    LidarScene scene(true);
    const auto footprint = lidar::lidar_pulse::compile(4, false);
    const auto grid = compile_lidar_waveform_grid(0.0f, 20.0f, 0.25f, 2);  // 81 bins
    const LidarPulseTracer tracer(scene.s.rays("LiDAR simulation"), footprint, grid, {0.0005f, 1.0f, 0.1f});
    auto scratch = tracer.make_scratch();
    std::vector<float> w(static_cast<std::size_t>(grid.num_bins) * 2);
    tracer.trace_waveform({0, 0, 10}, {0, 0, -1}, scratch, w.data());

    const double sigma = tarn::medium_extinction(scene.s.optical_turbid_media()[0], -1.0f);
    ASSERT_GT(sigma, 0.0);
    // Bins 16..23 have their centres inside the slab (ranges 4 to 6).
    const double beta = 0.4 * (1.0 / 3.0) * 0.5 * (0.4 + 0.4) / kPiDouble;
    for (int k = 0; k < grid.num_bins; ++k) {
        double expected[2] = {0.0, 0.0};
        if (k >= 16 && k <= 23) {
            // Range and depth are taken at the bin centre: bin 16 has r = 4.125 m and 0.125 m of
            // foliage in front of it. The factor 2 in the exponent counts the way in and the way
            // back.
            const double r = (k + 0.5) * 0.25, depth = sigma * 0.25 * (k - 16 + 0.5);
            expected[0] = expected[1] = beta * 0.1 * 0.25 * std::exp(-2.0 * depth) / (r * r);
        }
        // 10.1 / 0.25 = 40.4 puts the ground in bin 40.
        if (k == 40) {  // the ground at 10.1 m behind 2 m of canopy
            const double echo = kInvPiDouble * 0.1 / (10.1 * 10.1) * std::exp(-2.0 * sigma * 2.0);
            expected[0] = 0.5 * echo;
            expected[1] = 0.3 * echo;
        }
        // The relative term vanishes where no echo is expected, so the 1e-12 alone bounds the
        // empty bins.
        for (int b = 0; b < 2; ++b) EXPECT_NEAR(w[2 * k + b], expected[b], 1e-4 * expected[b] + 1e-12) << k;
    }

    // A window ending inside the slab: no ground echo, volume echoes up to its end.
    const auto short_grid = compile_lidar_waveform_grid(0.0f, 5.0f, 0.25f, 2);  // 21 bins
    const LidarPulseTracer short_tracer(scene.s.rays("LiDAR simulation"), footprint, short_grid, {0.0005f, 1.0f, 0.1f});
    auto short_scratch = short_tracer.make_scratch();
    std::vector<float> s(static_cast<std::size_t>(short_grid.num_bins) * 2);
    short_tracer.trace_waveform({0, 0, 10}, {0, 0, -1}, short_scratch, s.data());
    for (int k = 0; k < short_grid.num_bins; ++k) {
        // Bin 20 lies in the slab but past the window's end.
        EXPECT_EQ(s[2 * k] > 0.0f, k >= 16 && k <= 19) << k;
        if (k < 20) {
            // Shortening the window must cut the waveform without rescaling the bins that remain.
            EXPECT_FLOAT_EQ(s[2 * k], w[2 * k]) << k;
        }
    }
}

}  // namespace
