#pragma once
// The pulse timeline of LiDAR returns: when the pulse of each return was
// emitted, when its echo arrives (emission + two-way light travel over its
// range), the bounds of both, and an identity word that does not depend on
// the order of the records.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/lidar/lidar_return_record.h"

namespace tarn::lidar {

inline constexpr double kSpeedOfLightMetresPerSecond = 299792458.0;

struct LidarTimelineSummary {
    uint64_t num_returns = 0;
    double min_emission_seconds = 0.0;  // the four bounds stay 0 without returns
    double max_emission_seconds = 0.0;
    double min_arrival_seconds = 0.0;
    double max_arrival_seconds = 0.0;
    uint64_t identity_xor = 0;
};

struct LidarReturnTimeline {
    std::vector<double> emission_times;  // per record, in record order
    std::vector<double> arrival_times;
    LidarTimelineSummary summary;
};

// Throws std::invalid_argument for an empty (or null) or non-finite pulse
// timeline, with the messages every timeline check uses.
void check_lidar_pulse_timeline(const double* pulse_times, int64_t num_pulse_times);

// `records` holds `num_floats` floats of 8-float return records; `pulse_times`
// the `num_pulse_times` emission times indexed by the records' pulse_index.
// Throws std::invalid_argument for an empty or non-finite pulse timeline or a
// length that is not a multiple of 8, and std::runtime_error for a record
// whose pulse_index is not an index of the timeline or whose range is not
// finite and non-negative. The identity XORs, per record,
// mix(bits(emission) ^ mix(bits(arrival))) with the SplitMix64 finaliser.
LidarTimelineSummary summarize_lidar_return_timeline(const float* records, std::size_t num_floats,
                                                     const double* pulse_times, int64_t num_pulse_times);

// The same over a list of records.
LidarTimelineSummary summarize_lidar_return_timeline(const std::vector<LidarReturnRecord>& records,
                                                     const double* pulse_times, int64_t num_pulse_times);

// The per-record emission and arrival times and the summary, with the checks
// of summarize_lidar_return_timeline.
LidarReturnTimeline compile_lidar_return_timeline(const float* records, std::size_t num_floats,
                                                  const double* pulse_times, int64_t num_pulse_times);

}  // namespace tarn::lidar
