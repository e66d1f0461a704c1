/*
 * Decides which physical devices can serve the backend, in which order they are offered, and which
 * queue family is used. The steps build on each other: classify_device sets the compatible flag,
 * rank_devices sorts by it, and compatible_device_indices numbers the sorted list. Everything
 * works on plain values, with no Vulkan calls.
 */
#include "vulkan/device/device_info.h"

#include <vulkan/vulkan_core.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace tarn::vulkan {
namespace {

int type_priority(uint32_t device_type) {
    switch (device_type) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return 0;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return 1;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return 3;
        default:
            return 4;
    }
}

}  // namespace

// The version is tested first, so an older device reports that even when features are missing too.
std::string device_unavailable_reason(const DeviceInfo& d) {
    if (d.api_version < VK_API_VERSION_1_2) return "requires Vulkan 1.2";
    if (!d.has_compute_queue) return "no compute queue";
    if (!d.has_acceleration_structure) return "acceleration structures unavailable";
    if (!d.has_ray_query) return "ray query unavailable";
    if (!d.has_buffer_device_address) return "buffer device address unavailable";
    return "";
}

void classify_device(DeviceInfo& device) {
    device.unavailable_reason = device_unavailable_reason(device);
    device.compatible = device.unavailable_reason.empty();
}

// False sorts before true, hence !compatible. The complement reverses the whole unsigned range,
// whereas a minus would leave 0 at 0 and put a device without local memory first.
bool compare_devices(const DeviceInfo& a, const DeviceInfo& b) {
    // Negated where larger comes first; std::string compares bytes, a prefix first.
    return std::make_tuple(!a.compatible, type_priority(a.device_type), ~a.device_local_memory, a.vendor_id,
                           a.device_id, std::cref(a.name), a.physical_index) <
           std::make_tuple(!b.compatible, type_priority(b.device_type), ~b.device_local_memory, b.vendor_id,
                           b.device_id, std::cref(b.name), b.physical_index);
}

void rank_devices(std::vector<DeviceInfo>& devices) {
    std::stable_sort(devices.begin(), devices.end(), compare_devices);
}

// A list of compatible, compatible, incompatible gives 0, 1, -1.
std::vector<int32_t> compatible_device_indices(const std::vector<DeviceInfo>& ranked) {
    std::vector<int32_t> indices;
    int32_t next = 0;
    for (const DeviceInfo& d : ranked) indices.push_back(d.compatible ? next++ : -1);
    return indices;
}

uint32_t choose_compute_queue_family(const std::vector<QueueFamily>& families) {
    const auto compute = [](const QueueFamily& f) { return f.queue_count > 0 && (f.flags & VK_QUEUE_COMPUTE_BIT); };
    for (uint32_t i = 0; i < families.size(); ++i) {
        if (compute(families[i]) && !(families[i].flags & VK_QUEUE_GRAPHICS_BIT)) return i;
    }
    // Reached only when every compute family also has graphics; the lowest index wins in both
    // passes.
    for (uint32_t i = 0; i < families.size(); ++i) {
        if (compute(families[i])) return i;
    }
    throw std::runtime_error("Vulkan: selected device has no compute queue");
}

}  // namespace tarn::vulkan
