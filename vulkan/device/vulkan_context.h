#pragma once
// The root of the Vulkan module: instance, the chosen device with one compute
// queue, the one command buffer and fence through which every pass is run,
// the pipeline cache and the acceleration-structure entry points. Everything
// made from a context (buffers, pipelines, scenes) must die before it.

#include <vulkan/vulkan_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/execution/device_stop.h"
#include "vulkan/device/device_info.h"
#include "vulkan/device/walk_stop_word.h"

namespace tarn::vulkan {

class VulkanContext {
public:
    // `device_index` counts compatible devices in ranking order. Throws
    // std::out_of_range for a negative or too large index and
    // std::runtime_error for every Vulkan failure; a failed construction
    // leaves no Vulkan object alive and writes no cache file.
    VulkanContext(int32_t device_index, const std::string& pipeline_cache_directory);
    ~VulkanContext();
    VulkanContext(const VulkanContext&) = delete;
    VulkanContext& operator=(const VulkanContext&) = delete;

    // Every physical device, compatible or not, in ranking order, through an
    // instance of its own.
    static std::vector<DeviceInfo> enumerate_devices();

    // Records one batch through `recorder` into the reset and begun command
    // buffer, submits it and waits for it. A recorder only records: it never
    // begins, ends or submits, and never calls immediate_submit. When it
    // throws, the exception passes on and the context stays usable. Callers
    // on several threads take turns: the command buffer, fence and queue are
    // the context's only ones. The calling thread's caller check (Ctrl-C) is
    // made when it is due while the caller waits for its turn (a stop then
    // leaves before anything is recorded, and the caller whose batch runs
    // goes on unaffected), before recording, and while the device runs the
    // batch: a batch the device has begun cannot be dropped, but on a stop
    // the walk stop word is raised, so its walks along the tiles end at their
    // next look, and the stop is thrown once the batch has ended. The word is
    // lowered before every submission, so a stop ends only the batch of the
    // caller whose check made it. A submission from inside this thread's own
    // batch (a signal handler that the look for Ctrl-C runs) would wait for
    // itself: it is refused with std::runtime_error.
    void immediate_submit(const std::function<void(VkCommandBuffer)>& recorder) const;

    // How a caller that finds another caller's batch under way waits for its
    // turn: `wait` on the calling thread, by default as it is. The Python
    // module hands one that lets the interpreter run meanwhile: a waiter
    // holding the interpreter lock would keep the caller whose batch runs
    // from taking it to look for Ctrl-C, and each would wait for the other.
    using TurnWait = std::function<void(const std::function<void()>& wait)>;
    void set_turn_wait(TurnWait turn_wait) { turn_wait_ = std::move(turn_wait); }

    // The word the shaders' walks read (set 1 of every pass).
    const WalkStopWord& walk_stop_word() const { return *walk_stop_word_; }

    // For a destructor: waits until the device is idle when no batch is under
    // way, and else returns at once (never throws, never waits for a turn).
    // The objects of what is destroyed are in no batch then, since every
    // submission ends before its caller returns; waiting for another
    // caller's batch would keep Ctrl-C waiting as long, and one of this
    // thread's (a signal handler dropping a scene) would never end.
    void wait_idle_unless_busy() const noexcept;

    // The destruction of something made from this context, which must not
    // wait for a batch under way (lavapipe's vkDestroyPipeline waits for the
    // batch its queue runs, whoever's it is): runs `release` now, with the
    // device idle, when no batch is under way, and else keeps it for the
    // caller whose batch runs, once that has ended (or for the next caller's
    // turn, or the context's destructor). Never waits for a turn, never
    // throws.
    void release_when_idle(std::function<void()> release) const noexcept;

    // The lowest memory type allowed by `type_bits` that has every flag of
    // `properties`; throws "Vulkan: no compatible memory type".
    uint32_t find_memory_type(uint32_t type_bits, VkMemoryPropertyFlags properties) const;

    // Writes the pipeline cache file; false when there is none to write or
    // the write failed. Never throws.
    bool persist_pipeline_cache() const noexcept;

    // Submissions made so far and pipeline objects (set layouts, pipeline
    // layouts, pipelines) the passes created on this context: what a test
    // counts to see that a second call reuses everything.
    uint64_t submissions() const noexcept { return submissions_.load(); }
    uint64_t pipeline_objects_created() const noexcept { return pipeline_objects_.load(); }
    void count_pipeline_object() const noexcept { ++pipeline_objects_; }

    const DeviceInfo& device_info() const { return info_; }
    int32_t device_index() const { return device_index_; }
    const std::string& pipeline_cache_location() const { return pipeline_cache_location_; }
    bool pipeline_cache_persistent() const { return !pipeline_cache_location_.empty(); }

    // Public: buffers, scene managers and passes use them directly.
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    VkCommandPool command_pool = VK_NULL_HANDLE;
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    // Replaced by immediate_submit when a failed submission leaves it unsignalled.
    mutable VkFence fence = VK_NULL_HANDLE;
    VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
    uint32_t queue_family_index = 0;
    // Read from the device once: the largest range a storage-buffer
    // descriptor may cover, and whether shaders may use 64-bit floats (then
    // enabled on the device).
    uint64_t max_storage_buffer_range = 0;
    bool shader_float64 = false;

    PFN_vkCreateAccelerationStructureKHR vkCreateAccelerationStructureKHR = nullptr;
    PFN_vkDestroyAccelerationStructureKHR vkDestroyAccelerationStructureKHR = nullptr;
    PFN_vkGetAccelerationStructureBuildSizesKHR vkGetAccelerationStructureBuildSizesKHR = nullptr;
    PFN_vkCmdBuildAccelerationStructuresKHR vkCmdBuildAccelerationStructuresKHR = nullptr;
    PFN_vkGetAccelerationStructureDeviceAddressKHR vkGetAccelerationStructureDeviceAddressKHR = nullptr;

private:
    void create_device();
    void open_pipeline_cache(const std::string& directory);
    void load_entry_points();
    void create_submission_objects();
    // A fresh signalled fence in place of one that a failed submission left unsignalled.
    void replace_fence() const;
    void destroy() noexcept;
    // The lock of immediate_submit, taken as the caller check allows.
    std::unique_lock<std::timed_mutex> take_submission_turn() const;
    bool submitting_on_this_thread() const noexcept { return submitter_.load() == std::this_thread::get_id(); }
    // immediate_submit's batch, once its turn is taken.
    void submit_in_turn(const std::function<void(VkCommandBuffer)>& recorder) const;
    // Runs the kept releases; with the turn held.
    void run_kept_releases() const noexcept;

    mutable std::timed_mutex submit_mutex_;
    // The thread holding submit_mutex_, if any.
    mutable std::atomic<std::thread::id> submitter_{};
    mutable std::mutex releases_mutex_;
    mutable std::vector<std::function<void()>> kept_releases_;  // under releases_mutex_
    TurnWait turn_wait_;
    std::unique_ptr<WalkStopWord> walk_stop_word_;
    mutable backend::DeviceStop submission_stop_;  // under submit_mutex_
    mutable std::atomic<uint64_t> submissions_{0};
    mutable std::atomic<uint64_t> pipeline_objects_{0};
    std::string pipeline_cache_location_;
    int32_t device_index_ = 0;
    DeviceInfo info_;
};

}  // namespace tarn::vulkan
