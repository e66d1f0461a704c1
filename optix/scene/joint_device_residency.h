#pragma once
// What an OptiX scene keeps of its joint thermo-physiology commits on the
// device: the values buffer of the last commit, the generations the commit
// advances and the work it counted, and the one-shot test failure of the
// next generation preflight. The preflight may throw and changes nothing
// but the test flag; the install cannot fail.

#include <cstdint>

#include "optix/device/device_buffer.h"

namespace tarn::optix {

struct JointDeviceCounters {
    uint64_t joint_generation = 0, mesh_generation = 0, turbid_generation = 0;
    uint64_t transport_traces = 0, iteration_dispatches = 0, scalar_downloads = 0, element_downloads = 0;
};

class JointDeviceResidency {
public:
    // The generation a commit of `values` would carry: std::invalid_argument
    // for missing values, std::overflow_error once after the test flag was
    // set (clearing it) and when the generations are exhausted.
    uint64_t preflight(const cuda::DeviceBuffer<float>& values);
    // Takes `values` over (the old buffer is freed), adds the run's counts
    // and sets every generation to `generation`.
    void install(cuda::DeviceBuffer<float>&& values, uint64_t generation, uint64_t transport_traces,
                 uint64_t iteration_dispatches, uint64_t scalar_downloads) noexcept;

    // Frees the values buffer (the scene's device buffers all go); the counters stay.
    void release() noexcept { values_.reset(); }

    void fail_next_generation() noexcept { fail_next_generation_ = true; }
    // The test's one-shot failure of the k-th non-empty staged thermal
    // source upload (0: none), which the staging clears when it fires.
    uint32_t& thermal_allocation_failure() noexcept { return thermal_allocation_failure_; }
    const JointDeviceCounters& counters() const noexcept { return counters_; }
    bool has_values() const noexcept { return values_.data() != nullptr; }
    const float* values() const noexcept { return values_.data(); }

private:
    cuda::DeviceBuffer<float> values_;
    JointDeviceCounters counters_;
    bool fail_next_generation_ = false;
    uint32_t thermal_allocation_failure_ = 0;
};

}  // namespace tarn::optix
