#pragma once
// How a backward render is cut into submissions: groups of at most 16 sample
// passes, each over bands of image rows sized so that one submission covers
// a bounded number of work items, and the finishing of the standard error.
// The shaders seed their streams from pixel and absolute pass index, so any
// cut gives the same image.

#include <cstdint>
#include <vector>

namespace tarn::vulkan {

inline constexpr int32_t kOpticalPassesPerBatch = 16;
inline constexpr int64_t kOpticalBatchWorkItems = 4194304;

// ceil(bands / 4): the shaders carry four bands per work item.
int64_t optical_band_groups(int32_t bands) noexcept;

// The largest r with r x min(spp, 16) x band groups x width within `budget`
// (a zero product counts as 1), at most the height and at least 1.
int32_t optical_rows_per_batch(int32_t width, int32_t height, int32_t bands, int32_t spp,
                               int64_t budget = kOpticalBatchWorkItems) noexcept;

// One submission: sample passes [first_pass, first_pass + passes) over rows
// [first_row, first_row + rows).
struct OpticalSubmission {
    int32_t first_pass = 0;
    int32_t passes = 0;
    int32_t first_row = 0;
    int32_t rows = 0;
};

// Every submission of a render in order, pass groups outside and row bands
// inside, each made when it is needed: 2^31 - 1 samples per pixel take 134
// million of them.
class OpticalSubmissions {
public:
    OpticalSubmissions(int32_t height, int32_t spp, int32_t rows_per_batch) noexcept;
    int64_t size() const noexcept { return pass_groups_ * row_bands_; }
    OpticalSubmission operator[](int64_t k) const noexcept;

private:
    int32_t height_, spp_, rows_per_batch_;
    int64_t pass_groups_, row_bands_;
};

// The standard error of the mean from per-value sums of squared deviations
// of n samples: sqrt(max(sum, 0) / (n (n - 1))) in double precision; all
// zeros when n is below 2.
std::vector<float> optical_standard_error(const std::vector<float>& squared_deviation_sums, int32_t n);

}  // namespace tarn::vulkan
