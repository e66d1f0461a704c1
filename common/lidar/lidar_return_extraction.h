#pragma once
// Discrete returns of received LiDAR waveforms: the peaks of each pulse's
// band-summed waveform, nearest first, as return records.

#include <cstdint>
#include <vector>

#include "common/lidar/lidar_return_record.h"

namespace tarn::lidar::lidar_returns {

// Appends the returns of every pulse to `points`, after what it holds, pulse
// by pulse in increasing pulse index. With S(k) the band sum of bin k, bin k
// (1 <= k <= num_bins - 2) is a return when S(k) > S(k - 1), S(k) >= S(k + 1)
// and S(k) > peak_threshold: a flat top yields one return at its first bin,
// and a NaN sum never does. The first max_returns_per_pulse returns in range
// order are kept; each record lies at the bin centre along the pulse
// direction, which is used as given (callers pass unit directions).
// Nothing is appended when max_returns_per_pulse <= 0 or num_pulses <= 0.
// Pulses are scanned in contiguous blocks over an OpenMP team (one thread
// below 1024 pulses); the result does not depend on the thread count.
// Throws std::invalid_argument for negative counts or a waveform that is not
// num_pulses x num_bins x num_wavelengths floats.
void extract(const std::vector<float>& waveform, const float* pulse_origins, const float* pulse_directions,
             int32_t num_pulses, int32_t num_bins, int32_t num_wavelengths, float min_range, float range_resolution,
             float peak_threshold, int32_t max_returns_per_pulse, std::vector<LidarReturnRecord>& points);

// Appends the record of a direct-mode return: return 1 of 1.
void append_direct(std::vector<LidarReturnRecord>& points, float x, float y, float z, float intensity, float range,
                   float pulse_index);

// Puts `points` in the order extract() appends returns in: by pulse index,
// a pulse's returns by return number, records equal in both keeping their
// order. Direct-mode returns come from threads or device atomics in any
// order; after this every backend lists them alike. Records whose pulse
// index is not one of the num_pulses pulses go last in the same order, a
// NaN key after every number (the timeline refuses such records). Linear
// in the records and pulses but for the returns within a pulse.
void order_by_pulse(std::vector<LidarReturnRecord>& points, int32_t num_pulses);

}  // namespace tarn::lidar::lidar_returns
