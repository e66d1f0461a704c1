#pragma once
// What a Vulkan scene keeps of its joint thermo-physiology publications
// besides the joint state itself: the generations of the last publication
// and the running totals of the solves' device work, with the tests'
// one-shot refusal of the next generation and failure of the next walk.

#include <cstdint>

namespace tarn::vulkan {

struct VulkanJointResidency {
    uint64_t joint_generation = 0;  // 0 before the first publication
    uint64_t mesh_generation = 0;
    uint64_t turbid_generation = 0;
    uint64_t iteration_dispatches = 0;
    uint64_t scalar_downloads = 0;
    uint64_t element_downloads = 0;
    bool fail_next_generation = false;
    // Test: the next device radiation pass reports this fault word at its
    // first face, as a walk that could not be followed does (0: none);
    // spent when it fires.
    uint32_t walk_fault_at_next_pass = 0;

    // The generation the next publication takes; an armed refusal (then
    // disarmed) is a std::runtime_error, an exhausted counter a
    // std::overflow_error. Changes nothing else.
    uint64_t next_generation();
    // Publishes under `generation` and adds a solve's device work.
    void publish(uint64_t generation, uint64_t dispatches, uint64_t downloads) noexcept;
};

}  // namespace tarn::vulkan
