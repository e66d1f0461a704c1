// The LiDAR driver with recorded launches: the launch shape and block of the
// defaults, its refusals in order before any buffer, and the direct records
// a probe program writes as packed, timed point records.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cpp/optix/simulator/driver_fixture.h"

namespace {

using namespace tarn;

class LidarDriver : public test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        fresh_arrays();
    }
    // Restores two valid pulses. The first direction has length 2 so that normalisation can be
    // seen, and the second pulse is emitted 1 ms after the first.
    void fresh_arrays() {
        origins_ = {0, 0, 20, 1, 0, 20};
        directions_ = {0, 0, -2, 0, 0, -1};
        times_ = {0.0, 1e-3};
    }
    // The request views the fixture's vectors instead of owning values, so a test can still edit
    // the arrays after building it. The pulse count is set apart from the array lengths:
    // request(1) still views six origin and six direction values.
    requests::LidarRequest request(int32_t pulses = 2) {
        requests::LidarRequest r;
        r.pulse_origins = requests::vector_view(origins_.data(), static_cast<int64_t>(origins_.size()));
        r.pulse_directions = requests::vector_view(directions_.data(), static_cast<int64_t>(directions_.size()));
        r.pulse_times = requests::vector_view(times_.data(), static_cast<int64_t>(times_.size()));
        r.num_pulses = pulses;
        return r;
    }
    // Returns the message of whatever the driver throws. An accepted request gives the empty
    // string, which matches none of the expected messages.
    std::string error_of(const requests::LidarRequest& r) {
        try {
            simulator().simulate_lidar(*scene_, r);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    std::vector<float> origins_, directions_;
    std::vector<double> times_;
};

TEST_F(LidarDriver, DefaultsLaunchEightyOneSamplesPerPulseOverSixHundredSixtySevenBins) {
    build_scene(2, 2, 1);
    test::LaunchProbe probe;
    attach("__raygen__lidar", probe);
    const lidar::LidarResult r = simulator().simulate_lidar(*scene_, request());
    ASSERT_EQ(probe.launches.size(), 1u);
    const optix::LaunchParams& p = probe.launches[0].params;
    // The launch is samples wide and pulses high, so its 81 x 2 indices equal the path count of
    // 162 below.
    EXPECT_EQ(probe.launches[0].width, 81u);
    EXPECT_EQ(probe.launches[0].height, 2u);
    EXPECT_EQ(p.range_bins, 667);
    // The kernel is symmetric about its centre bin: 2 * 6 + 1 = 13.
    EXPECT_EQ(p.kernel_length, 13);
    EXPECT_EQ(p.kernel_half, 6);
    EXPECT_EQ(p.beam_sample_count, 81);
    EXPECT_EQ(p.path_count, 162);
    EXPECT_EQ(p.return_capacity, 10);
    // Waveform mode passes no point record buffer; the direct mode test checks the reverse, a null
    // raw waveform.
    EXPECT_EQ(p.point_records, 0u);
    EXPECT_EQ(r.waveform.size(), 2u * 667u);
    // The probe writes no echo, so the waveform keeps its full size of one row per pulse but
    // yields no returns.
    EXPECT_EQ(r.num_returns, 0);
    EXPECT_EQ(r.timeline.identity_xor, 0u);
    EXPECT_EQ(r.execution.executor, "optix.cuda.lidar_waveform");
}

TEST_F(LidarDriver, RefusalsInOrderBeforeAnyBuffer) {
    build_scene(2, 2, 1);
    // Initialising first keeps any allocation made by the setup itself out of the counts compared
    // for each row.
    simulator().init();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        // Edits either the request or the fixture arrays behind its views; the latter works
        // because the views are read only when the driver runs.
        std::function<void(requests::LidarRequest&)> change;
        std::string message;
    };
    const Row rows[] = {
        {"no pulses", [](requests::LidarRequest& r) { r.num_pulses = 0; }, "No pulses to simulate."},
        {"times count", [](requests::LidarRequest& r) { r.pulse_times.size = 1; },
         "pulse_times must have num_pulses values"},
        {"non-finite time", [&](requests::LidarRequest&) { times_[1] = nan; },
         "transient pulse emission times must be finite"},
        {"short origins", [](requests::LidarRequest& r) { r.pulse_origins.size = 5; },
         "pulse_origins must hold three values per pulse"},
        {"short directions", [](requests::LidarRequest& r) { r.pulse_directions.size = 5; },
         "pulse_directions must hold 3 values per pulse"},
        {"zero direction", [&](requests::LidarRequest&) { directions_[5] = 0; },
         "LiDAR pulse directions must be finite and non-zero"},
        {"resolution 0", [](requests::LidarRequest& r) { r.range_resolution = 0; }, "range_resolution"},
    };
    for (const Row& row : rows) {
        // Undoes the previous row's edit of the shared arrays, so that each row carries exactly
        // one fault.
        fresh_arrays();
        requests::LidarRequest r = request();
        row.change(r);
        const uint64_t before = cuda::emulation::counters().allocations;
        const std::string message = error_of(r);
        // A substring is enough here, which lets the last row name just the offending field.
        EXPECT_NE(message.find(row.message), std::string::npos) << row.name << ": " << message;
        EXPECT_EQ(cuda::emulation::counters().allocations, before) << row.name;
    }
    // The artifact check comes first.
    scene_->set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x1, false, 2, std::string(64, 'b')));
    // This request has two faults, the mismatched field program and the missing pulses. The
    // message that comes back shows which check runs first.
    requests::LidarRequest none = request();
    none.num_pulses = 0;
    // rfind with position 0 tests for a prefix; an empty message gives npos and fails.
    EXPECT_EQ(error_of(none).rfind("Field program requirement mismatch: ", 0), 0u) << error_of(none);
}

// The probe writes one direct record per pulse: (its unit direction, 0.5,
// pulse index, 15 m); the driver packs it as (x, y, z, 0.5, 1, 1, 15, index).
TEST_F(LidarDriver, DirectRecordsArePackedNormalisedAndTimed) {
    build_scene(2, 2, 1);
    test::LaunchProbe probe;
    probe.write = [](const TarnTestOptixLaunch& at, const optix::LaunchParams& p) {
        // Records are six floats apart and indexed by pulse, the launch's second index. The
        // counter raised at the end of the probe makes the one record count as a return.
        auto* records = reinterpret_cast<float*>(p.point_records);
        const auto* d = reinterpret_cast<const float*>(p.pulse_directions) + 3 * at.index[1];
        float* out = records + 6 * at.index[1];
        out[0] = d[0];
        out[1] = d[1];
        out[2] = d[2];
        out[3] = 0.5f;
        out[4] = static_cast<float>(at.index[1]);
        out[5] = 15.0f;
        *reinterpret_cast<int32_t*>(p.point_counter) += 1;
    };
    attach("__raygen__lidar", probe);
    requests::LidarRequest r = request(1);
    // The times must match the pulse count exactly, so their view is cut to one. The origins and
    // directions keep their surplus values, which the driver accepts.
    r.pulse_times.size = 1;
    r.direct_mode = true;
    const lidar::LidarResult result = simulator().simulate_lidar(*scene_, r);
    ASSERT_EQ(probe.launches.size(), 1u);
    // Direct mode launches a single ray index per pulse instead of the 81 beam samples.
    EXPECT_EQ(probe.launches[0].width, 1u);
    EXPECT_EQ(probe.launches[0].params.direct_pulse_count, 1);
    EXPECT_EQ(probe.launches[0].params.raw_waveform, 0u);
    ASSERT_EQ(result.num_returns, 1);
    // The pulse was given as (0, 0, -2), yet the record holds -1: the length has been divided out.
    EXPECT_EQ(result.points[0], (lidar::LidarReturnRecord{0, 0, -1, 0.5f, 1, 1, 15, 0}));
    EXPECT_TRUE(result.waveform.empty());
    // The pulse leaves at 0 s and the range is 15 m, so the arrival is the two-way travel time, 30
    // / 299792458 = 1.0007e-7 s.
    EXPECT_EQ(result.timeline.min_arrival_seconds, 1.0006922855944561e-07);
    EXPECT_EQ(result.timeline.identity_xor, 1347443290057253766u);
    EXPECT_EQ(result.execution.executor, "optix.cuda.lidar_point_cloud");
}

// Waveform mode: the probe puts two echoes into pulse 1's raw waveform and
// none into pulse 0's; the receiver response and the return extraction run
// on the device, and only the first max_returns_per_pulse slots of each
// pulse's row become records.
TEST_F(LidarDriver, WaveformReturnsAreGatheredPulseByPulseUpToTheirCap) {
    build_scene(2, 2, 1);
    test::LaunchProbe probe;
    probe.write = [](const TarnTestOptixLaunch& at, const optix::LaunchParams& p) {
        // Of the 162 launch indices only sample 0 of pulse 1 writes, so the echoes are set once.
        if (at.index[0] != 0 || at.index[1] != 1) return;
        // Rows lie one after another, range_bins floats each, so this offset skips pulse 0's row.
        auto* raw = reinterpret_cast<float*>(p.raw_waveform) + static_cast<std::size_t>(p.range_bins);
        raw[100] = 1.0f;
        raw[300] = 0.5f;
    };
    attach("__raygen__lidar", probe);
    // A cap of 1 drops the second echo. A cap of 5 leaves three slots unfilled, and those must not
    // turn into records.
    for (const int32_t cap : {1, 5}) {
        requests::LidarRequest r = request();
        r.max_returns_per_pulse = cap;
        const lidar::LidarResult result = simulator().simulate_lidar(*scene_, r);
        ASSERT_EQ(result.num_returns, cap == 1 ? 1 : 2) << cap;
        for (int32_t k = 0; k < result.num_returns; ++k) {
            // Pulse 0's empty row adds nothing, so even the first record belongs to pulse 1.
            // Return numbers start at 1.
            EXPECT_EQ(result.points[k][lidar::kLidarReturnPulseIndex], 1.0f);
            EXPECT_EQ(result.points[k][lidar::kLidarReturnNumber], static_cast<float>(k + 1));
        }
        // Bin 100 has its centre at 100.5 * 0.15 = 15.075 m; the tolerance is one bin.
        EXPECT_NEAR(result.points[0][lidar::kLidarReturnRange], 100.5f * 0.15f, 0.15f);
        // Pulse 0 is emitted earlier, at 0 s, but has no return, so the minimum is taken over
        // returned pulses only and gives pulse 1's 1 ms.
        EXPECT_EQ(result.timeline.min_emission_seconds, 1e-3);
    }
}

}  // namespace
