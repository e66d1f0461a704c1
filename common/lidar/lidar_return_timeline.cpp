/*
 * Works out when each return was emitted and when it arrived, from its pulse index and range, and
 * folds these times into extremes, a count and a hash. The summarising and the compiling entry
 * points first validate the pulse times and the record length, then share one scan and differ only
 * in what they do with each visited pair. A record that cannot be placed ends the scan with an
 * exception, so no partial result is returned.
 */
#include "common/lidar/lidar_return_timeline.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace tarn::lidar {
namespace {

// Every step can be inverted, so different inputs never give the same output; zero maps to zero.
uint64_t splitmix64_finalise(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

// Copies the exact representation, so 0.0 and -0.0 count as different values in the hash.
uint64_t bits_of(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Must run before scan_timeline, which indexes pulse_times and steps through the records eight
// floats at a time without checking for a partial last row.
void check_timeline(const double* pulse_times, int64_t n, std::size_t num_floats) {
    check_lidar_pulse_timeline(pulse_times, n);
    if (num_floats % 8 != 0) throw std::invalid_argument("transient timeline requires 8-column LiDAR return records");
}

// Emission and arrival of one record, refusing indices and ranges the
// timeline cannot place.
struct ReturnTimes {
    double emission;
    double arrival;
};

ReturnTimes return_times(const float* record, const double* pulse_times, int64_t n) {
    const float pulse_index = record[kLidarReturnPulseIndex];
    const float range = record[kLidarReturnRange];
    if (!std::isfinite(pulse_index)) throw std::runtime_error("native LiDAR return contains an invalid pulse_index");
    if (!std::isfinite(range) || range < 0.0f) throw std::runtime_error("native LiDAR return contains an invalid range");
    // Tested as a float before any conversion, so a huge index cannot wrap.
    if (!(pulse_index >= 0.0f) || !(static_cast<double>(pulse_index) < static_cast<double>(n)) ||
        std::trunc(pulse_index) != pulse_index)
        throw std::runtime_error("native LiDAR return contains an invalid pulse_index");
    const double emission = pulse_times[static_cast<int64_t>(pulse_index)];
    // The range is one way, so it is doubled: a surface 150 m away adds about 1 microsecond to the
    // emission time.
    return {emission, static_cast<double>(range) * 2.0 / kSpeedOfLightMetresPerSecond + emission};
}

// Walks checked records once, handing each record's times to `visit` and
// folding them into the summary.
template <class Visit>
LidarTimelineSummary scan_timeline(const float* records, std::size_t num_floats, const double* pulse_times,
                                   int64_t num_pulse_times, Visit&& visit) {
    LidarTimelineSummary s;
    // Without records the summary keeps its defaults, not the infinities that seed the loop.
    if (num_floats == 0) return s;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    s.min_emission_seconds = s.min_arrival_seconds = kInf;
    s.max_emission_seconds = s.max_arrival_seconds = -kInf;
    for (std::size_t j = 0; j < num_floats; j += 8) {
        const ReturnTimes t = return_times(records + j, pulse_times, num_pulse_times);
        visit(t);
        s.min_emission_seconds = std::fmin(s.min_emission_seconds, t.emission);
        s.max_emission_seconds = std::fmax(s.max_emission_seconds, t.emission);
        s.min_arrival_seconds = std::fmin(s.min_arrival_seconds, t.arrival);
        s.max_arrival_seconds = std::fmax(s.max_arrival_seconds, t.arrival);
        // Xor makes the value independent of record order. Arrival is hashed once more than
        // emission, so the two do not play interchangeable parts. Two records with identical times
        // cancel each other here, though num_returns counts both.
        s.identity_xor ^= splitmix64_finalise(bits_of(t.emission) ^ splitmix64_finalise(bits_of(t.arrival)));
    }
    s.num_returns = num_floats / 8;
    return s;
}

}  // namespace

void check_lidar_pulse_timeline(const double* pulse_times, int64_t num_pulse_times) {
    if (num_pulse_times < 1 || pulse_times == nullptr)
        throw std::invalid_argument("transient timeline requires a non-empty pulse timeline");
    // Covers times no record refers to as well, so acceptance of a timeline does not depend on the
    // returns.
    for (int64_t i = 0; i < num_pulse_times; ++i)
        if (!std::isfinite(pulse_times[i])) throw std::invalid_argument("transient pulse emission times must be finite");
}

LidarTimelineSummary summarize_lidar_return_timeline(const float* records, std::size_t num_floats,
                                                     const double* pulse_times, int64_t num_pulse_times) {
    check_timeline(pulse_times, num_pulse_times, num_floats);
    return scan_timeline(records, num_floats, pulse_times, num_pulse_times, [](const ReturnTimes&) {});
}

LidarTimelineSummary summarize_lidar_return_timeline(const std::vector<LidarReturnRecord>& records,
                                                     const double* pulse_times, int64_t num_pulse_times) {
    // front() is undefined on an empty vector, so null is passed with a length of 0, and the scan
    // returns before reading it.
    return summarize_lidar_return_timeline(records.empty() ? nullptr : records.front().data(), records.size() * 8,
                                           pulse_times, num_pulse_times);
}

LidarReturnTimeline compile_lidar_return_timeline(const float* records, std::size_t num_floats,
                                                  const double* pulse_times, int64_t num_pulse_times) {
    check_timeline(pulse_times, num_pulse_times, num_floats);
    LidarReturnTimeline out;
    out.emission_times.reserve(num_floats / 8);
    out.arrival_times.reserve(num_floats / 8);
    // Times are appended in record order, so entry j of both vectors belongs to record j.
    out.summary = scan_timeline(records, num_floats, pulse_times, num_pulse_times, [&](const ReturnTimes& t) {
        out.emission_times.push_back(t.emission);
        out.arrival_times.push_back(t.arrival);
    });
    return out;
}

}  // namespace tarn::lidar
