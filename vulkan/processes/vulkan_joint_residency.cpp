/*
 * Keeps a scene's publication counters: the next generation is worked out without being stored, so
 * a refusal or a later failure leaves them as they were, until publish records it.
 */
#include "vulkan/processes/vulkan_joint_residency.h"

#include <limits>
#include <stdexcept>

namespace tarn::vulkan {

uint64_t VulkanJointResidency::next_generation() {
    if (fail_next_generation) {
        fail_next_generation = false;
        throw std::runtime_error(
            "Vulkan joint thermo-physiology generation allocation failed. No fallback was performed.");
    }
    // Refusing here keeps the sum below from wrapping to 0, the value before any publication.
    if (joint_generation == std::numeric_limits<uint64_t>::max())
        throw std::overflow_error("Vulkan joint thermo-physiology generation exhausted. No fallback was performed.");
    return joint_generation + 1;
}

void VulkanJointResidency::publish(uint64_t generation, uint64_t dispatches, uint64_t downloads) noexcept {
    joint_generation = mesh_generation = turbid_generation = generation;
    iteration_dispatches += dispatches;
    scalar_downloads += downloads;
}

}  // namespace tarn::vulkan
