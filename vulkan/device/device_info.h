#pragma once
// One physical device as the probe sees it, and the pure rules that rank
// devices and pick a queue family, kept apart from the Vulkan calls so that
// they can be tested on made-up devices.

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::vulkan {

struct DeviceInfo {
    uint32_t physical_index = 0;
    std::string name;
    uint32_t vendor_id = 0;
    uint32_t device_id = 0;
    uint32_t device_type = 0;  // VkPhysicalDeviceType value
    uint32_t api_version = 0;  // packed as Vulkan packs versions
    uint64_t device_local_memory = 0;
    bool has_compute_queue = false;
    bool has_acceleration_structure = false;
    bool has_ray_query = false;
    bool has_buffer_device_address = false;
    bool compatible = false;
    std::string unavailable_reason;
};

// The first unmet condition of the backend ("requires Vulkan 1.2", "no compute
// queue", ...), or "" when the device can serve it.
std::string device_unavailable_reason(const DeviceInfo& device);

// Sets `compatible` and `unavailable_reason` from the probed capabilities.
void classify_device(DeviceInfo& device);

// Strict order: compatible first, then discrete, integrated, virtual, CPU,
// other; more device-local memory; smaller vendor id, device id; name in byte
// order; smaller physical index.
bool compare_devices(const DeviceInfo& a, const DeviceInfo& b);

// Stable sort by compare_devices.
void rank_devices(std::vector<DeviceInfo>& devices);

// Position of each device among the compatible ones of a ranked list, -1 for
// an incompatible device: the value that selects it as a context's device.
std::vector<int32_t> compatible_device_indices(const std::vector<DeviceInfo>& ranked);

// Whole MiB, remainder dropped.
inline uint64_t memory_mib(uint64_t bytes) { return bytes >> 20; }

struct QueueFamily {
    uint32_t flags = 0;  // VkQueueFlags
    uint32_t queue_count = 0;
};

// A compute family without graphics when there is one (it does not compete
// with rendering), else any compute family; throws
// "Vulkan: selected device has no compute queue" when there is none.
uint32_t choose_compute_queue_family(const std::vector<QueueFamily>& families);

}  // namespace tarn::vulkan
