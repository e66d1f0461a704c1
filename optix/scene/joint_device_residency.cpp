/*
 * Splits a commit in two: preflight names the next generation and may refuse, install takes the
 * buffer over and records that generation, so a caller can do its own failing work in between.
 */
#include "optix/scene/joint_device_residency.h"

#include <limits>
#include <stdexcept>
#include <utility>

namespace tarn::optix {

uint64_t JointDeviceResidency::preflight(const cuda::DeviceBuffer<float>& values) {
    if (values.data() == nullptr) throw std::invalid_argument("OptiX joint thermo-physiology values are missing");
    if (fail_next_generation_) {
        fail_next_generation_ = false;
        throw std::overflow_error("Injected OptiX joint generation allocation failure. No fallback was performed.");
    }
    // Keeps the + 1 below from wrapping to 0: 2^64 - 2 still yields 2^64 - 1, and once that is
    // installed the next call throws.
    if (counters_.joint_generation == std::numeric_limits<uint64_t>::max())
        throw std::overflow_error("OptiX joint thermo-physiology generation exhausted. No fallback was performed.");
    return counters_.joint_generation + 1;
}

void JointDeviceResidency::install(cuda::DeviceBuffer<float>&& values, uint64_t generation, uint64_t transport_traces,
                                   uint64_t iteration_dispatches, uint64_t scalar_downloads) noexcept {
    // After the swap the caller's `values` holds the old allocation, so the reset frees it here.
    values_.swap(values);
    values.reset();  // the previous commit's
    counters_.transport_traces += transport_traces;
    counters_.iteration_dispatches += iteration_dispatches;
    counters_.scalar_downloads += scalar_downloads;
    counters_.joint_generation = counters_.mesh_generation = counters_.turbid_generation = generation;
}

}  // namespace tarn::optix
