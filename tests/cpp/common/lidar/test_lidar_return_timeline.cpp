/*
 * Tests the step that gives each LiDAR return an emission and an arrival time. A record's pulse
 * index selects the emission time, and twice its range over the speed of light is added for the
 * arrival. compile_lidar_return_timeline keeps the times per record together with a summary, while
 * summarize_lidar_return_timeline gives the summary alone; both must refuse the same input with
 * the same message. The summary also carries an identity that does not depend on record order.
 */
#include "common/lidar/lidar_return_timeline.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tarn::lidar;

// Eight columns per record, with range at index 6 and pulse index at index 7; the others are
// fillers.
std::vector<float> record(float range, float pulse_index) { return {0, 0, 0, 1, 1, 1, range, pulse_index}; }

std::vector<float> join(std::initializer_list<std::vector<float>> rows) {
    std::vector<float> out;
    for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
}

TEST(LidarReturnTimeline, ArrivalIsEmissionPlusTheRoundTrip) {
    const std::vector<double> times = {0.5, 2.0, 1.0};
    const std::vector<float> rows = join({record(150.0f, 1), record(0.0f, 0), record(30.0f, 2)});
    const LidarReturnTimeline t = compile_lidar_return_timeline(rows.data(), rows.size(), times.data(), 3);
    // Times follow the order of the records, not of the pulses: the first record names pulse 1 and
    // so gets times[1] = 2.0.
    EXPECT_EQ(t.emission_times, (std::vector<double>{2.0, 0.5, 1.0}));
    // A range of 150 m means 300 m of travel, about 1 microsecond after emission; a range of 0
    // arrives at the moment of emission.
    EXPECT_EQ(t.arrival_times, (std::vector<double>{2.0 + 300.0 / 299792458.0, 0.5, 1.0 + 60.0 / 299792458.0}));
    EXPECT_EQ(t.summary.num_returns, 3u);
    EXPECT_EQ(t.summary.min_emission_seconds, 0.5);
    EXPECT_EQ(t.summary.max_emission_seconds, 2.0);
    EXPECT_EQ(t.summary.min_arrival_seconds, 0.5);
    EXPECT_EQ(t.summary.max_arrival_seconds, 2.0 + 300.0 / 299792458.0);

    // The identity ignores the order of the records but not their content.
    const std::vector<float> swapped = join({record(30.0f, 2), record(150.0f, 1), record(0.0f, 0)});
    const std::vector<float> moved = join({record(150.0f, 1), record(0.0f, 0), record(30.5f, 2)});
    const uint64_t id = t.summary.identity_xor;
    // Needed because an identity stuck at zero would pass the order checks below.
    EXPECT_NE(id, 0u);
    EXPECT_EQ(summarize_lidar_return_timeline(swapped.data(), swapped.size(), times.data(), 3).identity_xor, id);
    const std::vector<LidarReturnRecord> rows_as_records = {{0, 0, 0, 1, 1, 1, 30.0f, 2}, {0, 0, 0, 1, 1, 1, 0.0f, 0},
                                                             {0, 0, 0, 1, 1, 1, 150.0f, 1}};
    EXPECT_EQ(summarize_lidar_return_timeline(rows_as_records, times.data(), 3).identity_xor, id);
    EXPECT_NE(summarize_lidar_return_timeline(moved.data(), moved.size(), times.data(), 3).identity_xor, id);
}

TEST(LidarReturnTimeline, NoRecordsGiveZeroBounds) {
    const double time = 4.0;
    const LidarTimelineSummary s = summarize_lidar_return_timeline(std::vector<LidarReturnRecord>{}, &time, 1);
    EXPECT_EQ(s.num_returns, 0u);
    // Bounds of an empty set are plain zeros, so neither the pulse time of 4.0 nor an infinite
    // starting value may leak out.
    EXPECT_EQ(s.min_emission_seconds, 0.0);
    EXPECT_EQ(s.max_arrival_seconds, 0.0);
    EXPECT_EQ(s.identity_xor, 0u);
}

// Runs each bad input through both entry points and compares the full message. An exception of an
// unrelated type is not caught here and fails the calling test.
template <class Error>
void expect_refusal(const std::vector<float>& rows, std::vector<double> times, const std::string& message) {
    for (const bool summary_only : {false, true}) {
        try {
            if (summary_only)
                summarize_lidar_return_timeline(rows.data(), rows.size(), times.data(), static_cast<int64_t>(times.size()));
            else
                compile_lidar_return_timeline(rows.data(), rows.size(), times.data(), static_cast<int64_t>(times.size()));
            ADD_FAILURE() << "accepted: " << message;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(LidarReturnTimeline, Refusals) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using IA = std::invalid_argument;
    using RE = std::runtime_error;
    // Faulty arguments raise invalid_argument, while faulty values inside a record raise
    // runtime_error.
    expect_refusal<IA>(record(1, 0), {}, "transient timeline requires a non-empty pulse timeline");
    expect_refusal<IA>(record(1, 0), {0.0, inf}, "transient pulse emission times must be finite");
    // Three floats do not form a whole number of 8-column records.
    expect_refusal<IA>({1, 2, 3}, {0.0}, "transient timeline requires 8-column LiDAR return records");
    const std::string index = "native LiDAR return contains an invalid pulse_index";
    const std::string range = "native LiDAR return contains an invalid range";
    // With two pulses only 0 and 1 are valid: 1.5 is not whole, 2 is one past the end, and 3e9
    // does not fit a signed 32-bit integer.
    for (const float bad : {1.5f, 2.0f, -1.0f, nan, 3e9f}) expect_refusal<RE>(record(1, bad), {0.0, 1.0}, index);
    for (const float bad : {-0.1f, nan, std::numeric_limits<float>::infinity()})
        expect_refusal<RE>(record(bad, 0), {0.0, 1.0}, range);
    // A bad index is reported before a bad range of the same record.
    expect_refusal<RE>(record(-1.0f, nan), {0.0}, index);
}

}  // namespace
