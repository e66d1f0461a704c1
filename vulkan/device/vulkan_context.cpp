/*
 * Builds the Vulkan objects, runs batches one at a time on the single queue and tears everything
 * down again. A batch passes from immediate_submit through take_submission_turn to submit_in_turn
 * with submit_mutex_ held until it ends, which guards the command buffer, fence and queue.
 * submitter_ names the holder, so a nested call on the same thread is recognised without touching
 * the mutex. Destruction that meets a busy context is parked in kept_releases_ and run by a later
 * holder of the turn or by the destructor. The pipeline cache is read during construction and
 * written back by persist_pipeline_cache.
 */
#include "vulkan/device/vulkan_context.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/execution/caller_check.h"
#include "vulkan/device/device_probe.h"
#include "vulkan/device/pipeline_cache_file.h"
#include "vulkan/device/result_check.h"

namespace tarn::vulkan {
namespace {

// Destroys the instance when enumeration ends, also by an exception.
struct InstanceGuard {
    VkInstance instance;
    ~InstanceGuard() { vkDestroyInstance(instance, nullptr); }
};

// Names this thread as the one holding the submission lock, for the scope.
class SubmittingThread {
public:
    explicit SubmittingThread(std::atomic<std::thread::id>& submitter) noexcept : submitter_(submitter) {
        submitter_.store(std::this_thread::get_id());
    }
    // A default-constructed id equals that of no running thread, so it stands for "nobody".
    ~SubmittingThread() { submitter_.store(std::thread::id()); }
    SubmittingThread(const SubmittingThread&) = delete;
    SubmittingThread& operator=(const SubmittingThread&) = delete;

private:
    std::atomic<std::thread::id>& submitter_;
};

}  // namespace

std::vector<DeviceInfo> VulkanContext::enumerate_devices() {
    InstanceGuard guard{create_instance()};
    const std::vector<VkPhysicalDevice> handles = list_physical_devices(guard.instance);
    std::vector<DeviceInfo> devices;
    // Each device records its enumeration position before the ranking reorders the list, so
    // physical_index still tells where the driver listed it.
    for (uint32_t i = 0; i < handles.size(); ++i) devices.push_back(probe_device(handles[i], i));
    rank_devices(devices);
    return devices;
}

VulkanContext::VulkanContext(int32_t device_index, const std::string& pipeline_cache_directory)
    : device_index_(device_index) {
    // Checked before anything is created, so this throw has nothing to clean up.
    if (device_index < 0)
        throw std::out_of_range("Vulkan device index must be non-negative (device " + std::to_string(device_index) +
                                ")");
    instance = create_instance();
    // A constructor that throws never reaches the destructor, so every failure after the instance
    // exists has to go through destroy() here.
    try {
        std::vector<std::pair<DeviceInfo, VkPhysicalDevice>> compatible;
        const std::vector<VkPhysicalDevice> handles = list_physical_devices(instance);
        for (uint32_t i = 0; i < handles.size(); ++i) {
            DeviceInfo info = probe_device(handles[i], i);
            if (info.compatible) compatible.emplace_back(std::move(info), handles[i]);
        }
        if (compatible.empty())
            throw std::runtime_error("Vulkan: no device supports acceleration structures and ray query");
        // The stable sort leaves devices that rank equal in enumeration order, so the same index
        // keeps meaning the same device as long as the driver's order holds.
        std::stable_sort(compatible.begin(), compatible.end(),
                         [](const auto& a, const auto& b) { return compare_devices(a.first, b.first); });
        // The index counts the filtered list: with three devices of which two are compatible, 0
        // and 1 are valid and 2 throws.
        if (static_cast<std::size_t>(device_index) >= compatible.size()) {
            throw std::out_of_range("Vulkan compatible device index " + std::to_string(device_index) +
                                    " is outside [0, " + std::to_string(compatible.size()) + ")");
        }
        info_ = compatible[static_cast<std::size_t>(device_index)].first;
        physical_device = compatible[static_cast<std::size_t>(device_index)].second;
        // From here on each step uses what the one before it made: the family is needed for the
        // device, and the device for the cache, the entry points and the submission objects. The
        // stop word is built from the context itself and so comes last.
        queue_family_index = choose_compute_queue_family(queue_families(physical_device));
        create_device();
        open_pipeline_cache(pipeline_cache_directory);
        load_entry_points();
        create_submission_objects();
        walk_stop_word_ = std::make_unique<WalkStopWord>(*this);
        submission_stop_.set_word(walk_stop_word_->word());
    } catch (...) {
        destroy();
        throw;
    }
}

VulkanContext::~VulkanContext() {
    run_kept_releases();
    if (device != VK_NULL_HANDLE) {
        // The device must have finished before its objects are destroyed. The cache is saved here
        // and not in destroy(), so that a failed construction writes no file.
        vkDeviceWaitIdle(device);
        persist_pipeline_cache();
    }
    destroy();
}

// Serves both the destructor and a construction that stopped halfway, hence the null test before
// each handle. Children go before the device and the device before the instance, as Vulkan
// requires; the stop word was made from the context, so it goes first of all.
void VulkanContext::destroy() noexcept {
    walk_stop_word_.reset();
    submission_stop_.set_word(nullptr);
    if (device != VK_NULL_HANDLE) {
        if (fence != VK_NULL_HANDLE) vkDestroyFence(device, fence, nullptr);
        if (command_pool != VK_NULL_HANDLE) vkDestroyCommandPool(device, command_pool, nullptr);
        if (pipeline_cache != VK_NULL_HANDLE) vkDestroyPipelineCache(device, pipeline_cache, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
    fence = VK_NULL_HANDLE;
    command_pool = VK_NULL_HANDLE;
    // Not freed by itself: destroying the pool frees the command buffers allocated from it.
    command_buffer = VK_NULL_HANDLE;
    pipeline_cache = VK_NULL_HANDLE;
    device = VK_NULL_HANDLE;
    instance = VK_NULL_HANDLE;
}

void VulkanContext::create_device() {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical_device, &properties);
    max_storage_buffer_range = properties.limits.maxStorageBufferRange;
    VkPhysicalDeviceFeatures available;
    vkGetPhysicalDeviceFeatures(physical_device, &available);
    shader_float64 = available.shaderFloat64 == VK_TRUE;

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue_info.queueFamilyIndex = queue_family_index;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;

    VkPhysicalDeviceRayQueryFeaturesKHR ray_query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
    ray_query.rayQuery = VK_TRUE;
    VkPhysicalDeviceAccelerationStructureFeaturesKHR acceleration{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    acceleration.accelerationStructure = VK_TRUE;
    acceleration.pNext = &ray_query;
    VkPhysicalDeviceBufferDeviceAddressFeatures address{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES};
    address.bufferDeviceAddress = VK_TRUE;
    address.pNext = &acceleration;
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.features.shaderFloat64 = shader_float64 ? VK_TRUE : VK_FALSE;
    // The features travel in the pNext chain, so pEnabledFeatures of the create info stays null;
    // Vulkan does not allow both. The chained structures are locals and have to live until
    // vkCreateDevice returns.
    features.pNext = &address;

    // The same three extensions that probe_device looks for; enabledExtensionCount below must
    // match the length of this list.
    const char* extensions[] = {VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME, VK_KHR_RAY_QUERY_EXTENSION_NAME,
                                VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME};
    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    info.pNext = &features;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue_info;
    info.enabledExtensionCount = 3;
    info.ppEnabledExtensionNames = extensions;
    check_scene(vkCreateDevice(physical_device, &info, nullptr, &device), "vkCreateDevice");
    vkGetDeviceQueue(device, queue_family_index, 0, &queue);
}

void VulkanContext::open_pipeline_cache(const std::string& directory) {
    std::vector<char> initial;
    if (!directory.empty()) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(physical_device, &properties);
        // The namespace is spelled out because the member function of the same name would
        // otherwise hide the free function.
        pipeline_cache_location_ = vulkan::pipeline_cache_location(
            directory,
            pipeline_cache_file_name(properties.vendorID, properties.deviceID, properties.pipelineCacheUUID));
        if (!pipeline_cache_location_.empty()) initial = read_pipeline_cache_file(pipeline_cache_location_);
    }
    VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    info.initialDataSize = initial.size();
    info.pInitialData = initial.empty() ? nullptr : initial.data();
    VkResult result = vkCreatePipelineCache(device, &info, nullptr, &pipeline_cache);
    // Retried only if data was supplied; without any, the second call would merely repeat the
    // first.
    if (result != VK_SUCCESS && !initial.empty()) {
        // Data of another driver or a damaged file: start empty instead.
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        result = vkCreatePipelineCache(device, &info, nullptr, &pipeline_cache);
    }
    check_scene(result, "vkCreatePipelineCache");
}

void VulkanContext::load_entry_points() {
    // The member's own type selects the cast, so one lambda serves every function pointer. The
    // names below refer to the members, which hide any global declarations of the same name.
    const auto load = [this](auto& entry, const char* name) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(vkGetDeviceProcAddr(device, name));
        if (entry == nullptr) throw std::runtime_error(std::string("Vulkan: failed to load ") + name);
    };
    load(vkCreateAccelerationStructureKHR, "vkCreateAccelerationStructureKHR");
    load(vkDestroyAccelerationStructureKHR, "vkDestroyAccelerationStructureKHR");
    load(vkGetAccelerationStructureBuildSizesKHR, "vkGetAccelerationStructureBuildSizesKHR");
    load(vkCmdBuildAccelerationStructuresKHR, "vkCmdBuildAccelerationStructuresKHR");
    load(vkGetAccelerationStructureDeviceAddressKHR, "vkGetAccelerationStructureDeviceAddressKHR");
}

void VulkanContext::create_submission_objects() {
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // The reset flag is what allows submit_in_turn to reset its one command buffer by itself
    // instead of the whole pool.
    pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = queue_family_index;
    check_scene(vkCreateCommandPool(device, &pool, nullptr, &command_pool), "vkCreateCommandPool");
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = command_pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    check_scene(vkAllocateCommandBuffers(device, &allocate, &command_buffer), "vkAllocateCommandBuffers(immediate)");
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // Starts signalled because submit_in_turn waits on the fence before recording; an unsignalled
    // one would block the first batch forever.
    fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    check_scene(vkCreateFence(device, &fence_info, nullptr, &fence), "vkCreateFence(immediate)");
}

void VulkanContext::replace_fence() const {
    if (fence != VK_NULL_HANDLE) vkDestroyFence(device, fence, nullptr);
    // Cleared before the creation, so that a failure there leaves null, which submit_in_turn
    // recognises, and not a destroyed handle.
    fence = VK_NULL_HANDLE;
    VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    check_scene(vkCreateFence(device, &info, nullptr, &fence), "vkCreateFence(immediate)");
}

std::unique_lock<std::timed_mutex> VulkanContext::take_submission_turn() const {
    std::unique_lock<std::timed_mutex> turn(submit_mutex_, std::try_to_lock);
    if (turn.owns_lock()) return turn;
    // Another caller's batch runs: the caller check when due meanwhile, and a
    // stop leaves before this caller has touched anything of the context's.
    const std::function<void()> wait = [&] {
        while (!turn.try_lock_until(backend::caller_check_due())) backend::check_caller_when_due();
    };
    if (turn_wait_) {
        // The hook has to run `wait` on this thread and before it returns, since the lock belongs
        // to the thread that takes it and the caller relies on holding it.
        turn_wait_(wait);
    } else {
        wait();
    }
    return turn;
}

void VulkanContext::immediate_submit(const std::function<void(VkCommandBuffer)>& recorder) const {
    // Tested before the mutex, which is not recursive: locking it again on the thread that holds
    // it is undefined behaviour.
    if (submitting_on_this_thread()) {
        throw std::runtime_error(
            "Vulkan: a batch of this thread's call is under way on the context (this is a call from a signal "
            "handler inside it); call again once that call returns");
    }
    const std::unique_lock<std::timed_mutex> turn = take_submission_turn();
    // Declared after the lock and so destroyed before it: submitter_ is cleared while the turn is
    // still held. The other way round, this thread could wipe the name of the next holder.
    const SubmittingThread submitting(submitter_);
    // Releases kept while another batch ran go before this batch and, those
    // kept while it runs, once it has ended.
    run_kept_releases();
    try {
        submit_in_turn(recorder);
    } catch (...) {
        // Runs on the failure path too, with the turn still held, so that releases kept during a
        // failed batch do not have to wait for another one.
        run_kept_releases();
        throw;
    }
    run_kept_releases();
}

void VulkanContext::submit_in_turn(const std::function<void(VkCommandBuffer)>& recorder) const {
    // A submission that failed and could not replace its fence left none.
    if (fence == VK_NULL_HANDLE) replace_fence();
    // Returns at once after a batch that ended normally. After one whose completion wait threw,
    // the command buffer may still be in use, and this wait comes before its reset.
    check_scene(vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX), "vkWaitForFences(immediate)");
    // A stop thrown here leaves the fence signalled and the command buffer untouched, so the next
    // caller can start normally.
    backend::check_caller_when_due();
    check_scene(vkResetCommandBuffer(command_buffer, 0), "vkResetCommandBuffer(immediate)");
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check_scene(vkBeginCommandBuffer(command_buffer, &begin), "vkBeginCommandBuffer");
    recorder(command_buffer);
    check_scene(vkEndCommandBuffer(command_buffer), "vkEndCommandBuffer");
    // The fence is reset only now, so that a recorder or an end that throws
    // leaves it signalled and the next submission does not wait forever.
    check_scene(vkResetFences(device, 1, &fence), "vkResetFences(immediate)");
    // Lowered before the submission, which makes the host's earlier writes
    // visible to the device.
    submission_stop_.begin();
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &command_buffer;
    const VkResult submitted = vkQueueSubmit(queue, 1, &submit, fence);
    if (submitted != VK_SUCCESS) {
        // Nothing will signal the reset fence.
        try {
            replace_fence();
        } catch (...) {
        }
        check_scene(submitted, "vkQueueSubmit");
    }
    // Reached only once the queue has accepted the batch, so refused submissions are not counted.
    ++submissions_;
    // Waits until the next caller check falls due, then looks for a stop;
    // once one is kept, only for the work to end (no check falls due again).
    submission_stop_.wait([&] {
        const auto until_due = submission_stop_.stopping()
                                   ? backend::kCallerCheckInterval
                                   : backend::caller_check_due() - std::chrono::steady_clock::now();
        // The clamp keeps the timeout between zero and one interval. A check that is 5 ms overdue
        // would give a negative duration, which the unsigned cast would turn into an enormous
        // wait; it becomes 0, and the fence is only polled.
        const auto timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::clamp<std::chrono::steady_clock::duration>(until_due, {}, backend::kCallerCheckInterval));
        const VkResult waited = vkWaitForFences(device, 1, &fence, VK_TRUE, static_cast<uint64_t>(timeout.count()));
        // A timeout only means that the batch is still running, so it must not reach check_scene,
        // which would throw on it.
        if (waited == VK_TIMEOUT) return false;
        check_scene(waited, "vkWaitForFences(immediate completion)");
        return true;
    });
}

void VulkanContext::wait_idle_unless_busy() const noexcept {
    // The thread test comes first because try_lock on a std::timed_mutex this thread already owns
    // is undefined.
    if (device == VK_NULL_HANDLE || submitting_on_this_thread()) return;
    const std::unique_lock<std::timed_mutex> turn(submit_mutex_, std::try_to_lock);
    // Waiting for the device needs exclusive use of its queue, which holding the turn provides.
    if (turn.owns_lock()) vkDeviceWaitIdle(device);
}

void VulkanContext::release_when_idle(std::function<void()> release) const noexcept {
    if (!submitting_on_this_thread()) {
        const std::unique_lock<std::timed_mutex> turn(submit_mutex_, std::try_to_lock);
        if (turn.owns_lock()) {
            // Marks this thread as the holder while the releases run, so that one of them calling
            // release_when_idle again has its work kept instead of trying the lock a second time.
            const SubmittingThread idle(submitter_);
            if (device != VK_NULL_HANDLE) vkDeviceWaitIdle(device);
            // Older releases go first, so objects are destroyed in the order in which their
            // releases arrived. As the function is noexcept, a release that throws ends the
            // program.
            run_kept_releases();
            release();
            return;
        }
    }
    try {
        const std::lock_guard<std::mutex> lock(releases_mutex_);
        // If the vector cannot grow, push_back throws before moving from `release`, which is
        // therefore still callable in the handler.
        kept_releases_.push_back(std::move(release));
    } catch (const std::bad_alloc&) {
        release();  // no room to keep it: released now, waiting if it must
    }
}

void VulkanContext::run_kept_releases() const noexcept {
    std::vector<std::function<void()>> releases;
    {
        const std::lock_guard<std::mutex> lock(releases_mutex_);
        // The list is taken out under the lock and run without it, so a release may keep another
        // one without deadlocking; that one waits for the next run.
        releases.swap(kept_releases_);
    }
    for (const std::function<void()>& release : releases) release();
}

uint32_t VulkanContext::find_memory_type(uint32_t type_bits, VkMemoryPropertyFlags properties) const {
    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(physical_device, &memory);
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        // Bit i of type_bits stands for memory type i, so 0b1010 admits types 1 and 3. The masked
        // comparison asks for every flag: a type that is host visible (2) but not coherent (4)
        // gives 2 where 6 is wanted and is passed over.
        if ((type_bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & properties) == properties) return i;
    }
    throw std::runtime_error("Vulkan: no compatible memory type");
}

bool VulkanContext::persist_pipeline_cache() const noexcept {
    if (device == VK_NULL_HANDLE || pipeline_cache == VK_NULL_HANDLE || pipeline_cache_location_.empty()) return false;
    try {
        size_t size = 0;
        if (vkGetPipelineCacheData(device, pipeline_cache, &size, nullptr) != VK_SUCCESS) return false;
        if (size == 0 || size > kMaxPipelineCacheBytes) return false;
        std::vector<char> data(size, 0);
        // A cache that grew since the size query yields VK_INCOMPLETE, which counts as failure
        // here, so truncated data never replaces the old file.
        if (vkGetPipelineCacheData(device, pipeline_cache, &size, data.data()) != VK_SUCCESS) return false;
        // The second call may write fewer bytes than the first announced; the zero padding behind
        // them must not reach the file.
        data.resize(size);
        return write_pipeline_cache_file(pipeline_cache_location_, data);
    } catch (...) {
        return false;
    }
}

}  // namespace tarn::vulkan
