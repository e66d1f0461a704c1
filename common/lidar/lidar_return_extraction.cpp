/*
 * Extracts the peaks of each pulse's band-summed waveform as return records, and brings records
 * gathered in any order into that same order. extract() lets threads write to a fixed block of
 * slots per pulse, then joins the used slots serially, which is what makes the output independent
 * of scheduling. order_by_pulse() distributes records into one group per pulse and sorts within
 * the groups, using the pulse index and return number stored in each record.
 */
#include "common/lidar/lidar_return_extraction.h"

#include "common/lidar/lidar_pulse_response.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace tarn::lidar::lidar_returns {

void extract(const std::vector<float>& waveform, const float* pulse_origins, const float* pulse_directions,
             int32_t num_pulses, int32_t num_bins, int32_t num_wavelengths, float min_range, float range_resolution,
             float peak_threshold, int32_t max_returns_per_pulse, std::vector<LidarReturnRecord>& points) {
    // Comes before the validation, so a call that asks for nothing returns quietly even with null
    // pointers or a waveform of another length.
    if (max_returns_per_pulse <= 0 || num_pulses <= 0) return;
    if (num_bins < 0 || num_wavelengths < 0) throw std::invalid_argument("LiDAR waveform counts must be non-negative");
    const std::size_t wl = static_cast<std::size_t>(num_wavelengths);
    const std::size_t stride = static_cast<std::size_t>(num_bins) * wl;
    if (waveform.size() != static_cast<std::size_t>(num_pulses) * stride)
        throw std::invalid_argument("LiDAR waveform buffer length mismatch");
    if (pulse_origins == nullptr || pulse_directions == nullptr)
        throw std::invalid_argument("LiDAR pulse origins and directions are required");

    // Returns cannot be neighbours, so a pulse has at most (num_bins - 1) / 2:
    // more slots would only cost memory.
    const int32_t slots = std::min(max_returns_per_pulse, num_bins < 3 ? 0 : (num_bins - 1) / 2);
    // Fewer than three bins leave none with two neighbours. With 7 bins, peaks can sit at most at
    // bins 1, 3 and 5, hence 3 slots.
    if (slots == 0) return;
    std::vector<int32_t> counts(static_cast<std::size_t>(num_pulses), 0);
    std::vector<LidarReturnRecord> slot_area(static_cast<std::size_t>(num_pulses) * static_cast<std::size_t>(slots),
                                             LidarReturnRecord{});
    const float* wave = waveform.data();
    // Per-thread scratch is allocated here, so nothing inside the parallel
    // region can throw.
    const bool parallel = num_pulses >= 1024;
    // The same number sizes the scratch and caps the team below, so a thread number always falls
    // inside the scratch areas.
    const std::size_t teams = parallel ? static_cast<std::size_t>(omp_get_max_threads()) : 1;
    std::vector<int32_t> found_area(teams * static_cast<std::size_t>(slots));
    std::vector<float> sum_area(teams * static_cast<std::size_t>(num_bins));

#pragma omp parallel num_threads(static_cast<int>(teams)) if (parallel)
    {
        const std::size_t t = static_cast<std::size_t>(omp_get_thread_num());
        int32_t* found = found_area.data() + t * static_cast<std::size_t>(slots);
        float* sum = sum_area.data() + t * static_cast<std::size_t>(num_bins);
#pragma omp for schedule(static)
        for (int32_t p = 0; p < num_pulses; ++p) {
            const float* w = wave + static_cast<std::size_t>(p) * stride;
            // Summed once per bin up front, since the scan may read a bin's sum as the one before,
            // at and after a candidate.
            for (int32_t k = 0; k < num_bins; ++k) sum[k] = summed_bin(w, k, num_wavelengths);
            // Peak bins are only noted here: every record also stores the pulse's total number of
            // returns, which is not known until the scan ends.
            const int32_t count =
                scan_returns([sum](int32_t k) { return sum[k]; }, 1, num_bins - 2, num_bins, peak_threshold, slots,
                             [found](int32_t n, int32_t k) { found[n] = k; });
            counts[static_cast<std::size_t>(p)] = count;
            const float* o = pulse_origins + 3 * static_cast<std::size_t>(p);
            const float* d = pulse_directions + 3 * static_cast<std::size_t>(p);
            LidarReturnRecord* out = slot_area.data() + static_cast<std::size_t>(p) * static_cast<std::size_t>(slots);
            for (int32_t j = 0; j < count; ++j) {
                const int32_t k = found[j];
                write_return_record(out[j].data(), o, d, return_range(k, range_resolution, min_range), sum[k], j,
                                    count, p);
            }
        }
    }

    std::size_t total = 0;
    for (const int32_t c : counts) total += static_cast<std::size_t>(c);
    points.reserve(points.size() + total);
    for (int32_t p = 0; p < num_pulses; ++p) {
        const LidarReturnRecord* first = slot_area.data() + static_cast<std::size_t>(p) * static_cast<std::size_t>(slots);
        // Copies just the slots the pulse filled; the zeroed remainder of its block must not reach
        // the caller.
        points.insert(points.end(), first, first + counts[static_cast<std::size_t>(p)]);
    }
}

void append_direct(std::vector<LidarReturnRecord>& points, float x, float y, float z, float intensity, float range,
                   float pulse_index) {
    points.push_back({x, y, z, intensity, 1.0f, 1.0f, range, pulse_index});
}

void order_by_pulse(std::vector<LidarReturnRecord>& points, int32_t num_pulses) {
    // A strict weak order also with NaN keys: every NaN after every number.
    const auto key_before = [](float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); };
    const auto before = [&](const LidarReturnRecord& a, const LidarReturnRecord& b) {
        if (key_before(a[kLidarReturnPulseIndex], b[kLidarReturnPulseIndex])) return true;
        if (key_before(b[kLidarReturnPulseIndex], a[kLidarReturnPulseIndex])) return false;
        return key_before(a[kLidarReturnNumber], b[kLidarReturnNumber]);
    };
    if (std::is_sorted(points.begin(), points.end(), before)) return;
    // Placed by pulse in one pass (pulse indices are whole numbers below
    // num_pulses), the rest after them; then each group sorted on its own.
    const std::size_t pulses = num_pulses > 0 ? static_cast<std::size_t>(num_pulses) : 0;
    // A NaN fails the first comparison, and negative, fractional or too large indices fail one of
    // the three, so all of them go to the extra group `pulses` before any conversion to an
    // integer.
    const auto group = [pulses](const LidarReturnRecord& r) {
        const float p = r[kLidarReturnPulseIndex];
        if (p >= 0.0f && p < static_cast<float>(pulses) && p == std::floor(p)) return static_cast<std::size_t>(p);
        return pulses;
    };
    // Counts are stored one place up, so that after the running sum group g occupies first[g] up
    // to first[g + 1]. With 3 pulses and indices 2, 0, 2 the counts 0, 1, 0, 2, 0 become 0, 1, 1,
    // 3, 3: pulse 0 takes place 0 and pulse 2 takes places 1 and 2.
    std::vector<std::size_t> first(pulses + 2, 0);
    for (const LidarReturnRecord& r : points) ++first[group(r) + 1];
    for (std::size_t g = 1; g < first.size(); ++g) first[g] += first[g - 1];
    std::vector<LidarReturnRecord> placed(points.size());
    // Write positions are a copy because the group bounds in `first` are needed again for the
    // sorting.
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    // Going through the input in order keeps equal records in their original sequence, which the
    // stable sort then preserves.
    for (const LidarReturnRecord& r : points) placed[next[group(r)]++] = r;
    // The last group can mix pulse indices, so the full comparison is used and not the return
    // number alone.
    for (std::size_t g = 0; g + 1 < first.size(); ++g) {
        if (first[g + 1] - first[g] > 1)
            std::stable_sort(placed.begin() + static_cast<std::ptrdiff_t>(first[g]),
                             placed.begin() + static_cast<std::ptrdiff_t>(first[g + 1]), before);
    }
    points.swap(placed);
}

}  // namespace tarn::lidar::lidar_returns
