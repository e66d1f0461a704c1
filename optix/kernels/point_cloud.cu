// The kernel of the LiDAR point cloud: the returns of each pulse in its
// slots, by the CPU extraction's peak rule.
#include "optix/kernels/point_cloud.h"

#include <stdexcept>

#include "common/lidar/lidar_pulse_response.h"
#include "optix/kernels/kernel_entry.h"

namespace tarn::optix::product::lidar_returns {
namespace {

constexpr uint32_t kThreads = 256;

struct PeakArguments {
    const float* convolved;
    const int32_t* active_ranges;
    const float* pulse_origins;
    const float* pulse_directions;
    float* return_slots;
    int32_t* peak_counts;
    int32_t n_bins;
    int32_t num_wavelengths;
    int32_t half;
    float min_range;
    float range_resolution;
    float peak_threshold;
    int32_t max_returns;
};

struct SummedBin {
    const float* pulse;
    int32_t num_wavelengths;
    TARN_HOST_DEVICE float operator()(int32_t b) const { return lidar::summed_bin(pulse, b, num_wavelengths); }
};

struct CountOnly {
    TARN_HOST_DEVICE void operator()(int32_t, int32_t) const {}
};

struct WriteRecord {
    const PeakArguments* a;
    const SummedBin* sum;
    int64_t p;
    int32_t count;
    TARN_HOST_DEVICE void operator()(int32_t n, int32_t b) const {
        float* record = a->return_slots + (p * a->max_returns + n) * 8;
        lidar::write_return_record(record, a->pulse_origins + 3 * p, a->pulse_directions + 3 * p,
                                   lidar::return_range(b, a->range_resolution, a->min_range), (*sum)(b), n, count,
                                   static_cast<int32_t>(p));
    }
};

// One pulse: a counting pass, then the same scan writing `count` records.
TARN_HOST_DEVICE inline void extract_pulse_peaks(uint32_t i, const PeakArguments& a) {
    const int64_t p = i;
    const int32_t first = a.active_ranges[2 * p];
    const int32_t last = a.active_ranges[2 * p + 1];
    if (last < first || a.max_returns < 1 || a.num_wavelengths < 1) {
        a.peak_counts[p] = 0;
        return;
    }
    const SummedBin sum{a.convolved + p * a.n_bins * a.num_wavelengths, a.num_wavelengths};
    const int64_t from = int64_t{first} - a.half;
    const int64_t to = int64_t{last} + a.half;
    const int32_t start = from > 1 ? static_cast<int32_t>(from) : 1;
    const int32_t end = to < a.n_bins - 2 ? static_cast<int32_t>(to) : a.n_bins - 2;
    const int32_t count = lidar::scan_returns(sum, start, end, a.n_bins, a.peak_threshold, a.max_returns, CountOnly{});
    a.peak_counts[p] = count;
    if (count < 1) return;
    lidar::scan_returns(sum, start, end, a.n_bins, a.peak_threshold, count, WriteRecord{&a, &sum, p, count});
}

TARN_KERNEL_1D(extract_peak_slots, PeakArguments, extract_pulse_peaks)

}  // namespace

cuda::Status launch(const float* convolved, const int32_t* active_ranges, const float* pulse_origins,
                    const float* pulse_directions, float* return_slots, int32_t* peak_counts, int32_t num_pulses,
                    int32_t n_bins, int32_t num_wavelengths, int32_t half, float min_range, float range_resolution,
                    float peak_threshold, int32_t max_returns, cuda::Stream stream) {
    if (num_pulses < 0 || n_bins < 0 || num_wavelengths < 0) {
        throw std::invalid_argument("LiDAR waveform counts must be non-negative");
    }
    return extract_peak_slots(static_cast<uint32_t>(num_pulses), kThreads, stream,
                              {convolved, active_ranges, pulse_origins, pulse_directions, return_slots, peak_counts,
                               n_bins, num_wavelengths, half, min_range, range_resolution, peak_threshold,
                               max_returns});
}

}  // namespace tarn::optix::product::lidar_returns
