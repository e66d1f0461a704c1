/*
 * Tests how peaks in a binned waveform become return records, and how such records are ordered.
 * extract scans each pulse for local maxima above a threshold, sums the bands into an intensity,
 * places the point at the bin centre along the ray and appends it to the caller's list.
 * order_by_pulse brings records gathered in another order into that same sequence, and
 * append_direct writes a single return without a waveform. A record has eight floats: position,
 * intensity, return number, number of returns, range and pulse index.
 */
#include "common/lidar/lidar_return_extraction.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/sampling/pcg32.h"

namespace {

using tarn::lidar::LidarReturnRecord;
namespace lidar_returns = tarn::lidar::lidar_returns;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Bins of the returns extracted from a single-band, single-pulse waveform.
std::vector<int> return_bins(const std::vector<float>& s, float threshold = 1e-8f, int max_returns = 5) {
    const float origin[3] = {0, 0, 0}, direction[3] = {0, 0, 1};
    std::vector<LidarReturnRecord> points;
    // With range starting at 0 and bins 1 wide, bin k is reported at range k + 0.5, so subtracting
    // 0.5 from column 6 below recovers the bin index.
    lidar_returns::extract(s, origin, direction, 1, static_cast<int32_t>(s.size()), 1, 0.0f, 1.0f, threshold,
                           max_returns, points);
    std::vector<int> bins;
    for (const auto& p : points) bins.push_back(static_cast<int>(p[6] - 0.5f));
    return bins;
}

TEST(LidarReturnExtraction, PeakRules) {
    const struct {
        // A peak needs a rise before it and a fall after its flat top, which is why the first and
        // last bins cannot be peaks. In the run 0, 4, 3, 3, 0 the pair of 3s is entered from
        // above, so only bin 1 counts.
        const char* what;
        std::vector<float> s;
        std::vector<int> bins;
    } cases[] = {
        {"strict maxima", {0, 1, 3, 1, 0, 2, 0}, {2, 5}},
        {"flat top: one return at its first bin", {0, 2, 2, 0}, {1}},
        {"wide flat top", {0, 1, 4, 4, 4, 1, 0}, {2}},
        {"descending run is not a peak", {0, 4, 3, 3, 0}, {1}},
        {"maximum in the first or last bin", {5, 1, 0, 1, 5}, {}},
        {"too few bins", {0, 1}, {}},
        {"NaN never returns", {0, kNaN, 0, 1, 0}, {3}},
        {"all zero", {0, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(return_bins(c.s), c.bins) << c.what;
    // The threshold is strict.
    EXPECT_EQ(return_bins({0, 0.5f, 0}, 0.5f), std::vector<int>{});
    EXPECT_EQ(return_bins({0, 0.5f, 0}, 0.4999f), std::vector<int>{1});
}

TEST(LidarReturnExtraction, RecordsNearestFirstAfterExistingPoints) {
    // Two bands; pulse 0 has three peaks, pulse 1 one.
    const int bins = 8, bands = 2;
    // Sized for two pulses of 8 bins and 2 bands, 32 values; the last call below claims 9 bins,
    // which would need 36, and must throw.
    std::vector<float> w(2 * bins * bands, 0.0f);
    auto set = [&](int p, int k, float a, float b) {
        w[(p * bins + k) * bands] = a;
        w[(p * bins + k) * bands + 1] = b;
    };
    set(0, 1, 1.0f, 0.5f);
    set(0, 3, 2.0f, 1.0f);
    set(0, 5, 0.25f, 0.25f);
    set(1, 4, 0.0f, 3.0f);
    const float origins[6] = {1, 2, 3, 0, 0, 0};
    const float directions[6] = {0, 0, -1, 1, 0, 0};
    std::vector<LidarReturnRecord> points(1, LidarReturnRecord{9, 9, 9, 9, 9, 9, 9, 9});
    // Ranges start at 10 with bins of 0.5, so bin 1 is centred at 10 + 1.5 x 0.5 = 10.75. The
    // limit of 2 returns per pulse drops the peak in bin 5.
    lidar_returns::extract(w, origins, directions, 2, bins, bands, 10.0f, 0.5f, 1e-8f, 2, points);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0][0], 9.0f);  // kept in place
    // Pulse 0: the two nearest of three peaks, each counting 2 returns.
    EXPECT_EQ(points[1], (LidarReturnRecord{1, 2, 3 - 10.75f, 1.5f, 1, 2, 10.75f, 0}));
    // Intensity is the sum over bands, 2 + 1 = 3. The fifth column numbers the return from 1 and
    // the sixth holds the count after the limit, not the number of peaks found.
    EXPECT_EQ(points[2], (LidarReturnRecord{1, 2, 3 - 11.75f, 3.0f, 2, 2, 11.75f, 0}));
    EXPECT_EQ(points[3], (LidarReturnRecord{12.25f, 0, 0, 3.0f, 1, 1, 12.25f, 1}));

    std::vector<LidarReturnRecord> none;
    // A limit of zero is accepted and yields no records rather than an error.
    lidar_returns::extract(w, origins, directions, 2, bins, bands, 0.0f, 1.0f, 1e-8f, 0, none);
    EXPECT_TRUE(none.empty());
    EXPECT_THROW(lidar_returns::extract(w, origins, directions, 2, bins + 1, bands, 0.0f, 1.0f, 1e-8f, 5, none),
                 std::invalid_argument);
}

TEST(LidarReturnExtraction, DirectRecordsAreSingleReturns) {
    std::vector<LidarReturnRecord> points;
    lidar_returns::append_direct(points, 1, 2, 3, 0.25f, 10.0f, 7.0f);
    EXPECT_EQ(points, (std::vector<LidarReturnRecord>{{1, 2, 3, 0.25f, 1, 1, 10.0f, 7.0f}}));
}

// Records reserved in any order (device atomics, per-thread lists) come out
// as extract() appends them: by pulse, then return number, ties as they
// came (the x column tells them apart); a pulse index that is none of the
// pulses goes last, a NaN last of all.
TEST(LidarReturnExtraction, ReturnsAreOrderedByPulseThenReturn) {
    // Only x, return number and pulse index matter here; x equals the position in the shuffled
    // list and so identifies each record afterwards.
    const auto record = [](float x, float number, float pulse) {
        return LidarReturnRecord{x, 0, 0, 0, number, 2, 1, pulse};
    };
    const std::vector<LidarReturnRecord> shuffled = {
        record(0, 2, 3), record(1, 1, kNaN), record(2, 1, 10), record(3, 1, 3), record(4, 2, 0),
        record(5, 1, 0), record(6, 1, 3),    record(7, 1, 2.5f), record(8, 1, -1), record(9, 1, 11)};
    const struct {
        std::vector<LidarReturnRecord> points;
        std::vector<float> xs;
    } rows[] = {
        {shuffled, {5, 4, 3, 6, 0, 2, 8, 7, 9, 1}},
        {{record(0, 1, 0), record(1, 1, 2), record(2, 2, 2)}, {0, 1, 2}},  // in order already
        {{}, {}},
    };
    for (const auto& row : rows) {
        std::vector<LidarReturnRecord> points = row.points;
        // With 11 pulses the valid indices are 0 to 10, so 11 is a misfit. Misfits are sorted by
        // value among themselves: -1 (x 8), 2.5 (x 7), 11 (x 9), then NaN (x 1). Records 3 and 6
        // tie on pulse 3, return 1, and must keep their order.
        lidar_returns::order_by_pulse(points, 11);
        std::vector<float> xs;
        for (const LidarReturnRecord& p : points) xs.push_back(p[0]);
        EXPECT_EQ(xs, row.xs);
    }
}

TEST(LidarReturnExtraction, PointsDoNotDependOnTheThreadCount) {
    const int pulses = 2000, bins = 60;
    std::vector<float> w(static_cast<std::size_t>(pulses) * bins);
    std::vector<float> origins(3 * pulses), directions(3 * pulses, 0.6f);
    tarn::RNG rng;
    rng.seed(3, 5);
    // About one bin in five is non-zero, enough for many pulses to have several peaks and for some
    // to reach the limit of 5.
    for (float& v : w) v = rng.next_float() < 0.2f ? rng.next_float() : 0.0f;
    for (float& v : origins) v = rng.next_float();
    auto run = [&](int threads) {
        omp_set_num_threads(threads);
        std::vector<LidarReturnRecord> points;
        lidar_returns::extract(w, origins.data(), directions.data(), pulses, bins, 1, 0.0f, 0.15f, 1e-8f, 5, points);
        return points;
    };
    // The thread count must be saved before run is called, since run changes it and does not
    // restore it.
    const int saved = omp_get_max_threads();
    const auto one = run(1), eight = run(8);
    omp_set_num_threads(saved);
    // Guards against a hollow pass: two empty lists would also compare equal.
    EXPECT_GT(one.size(), static_cast<std::size_t>(pulses));
    EXPECT_EQ(one, eight);
}

}  // namespace
