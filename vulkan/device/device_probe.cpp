/*
 * Gathers what the rest of the module needs to know to pick a GPU. A caller makes an instance,
 * lists its physical devices and hands each handle with its position to probe_device, which
 * condenses properties, heaps, queue families, extensions and features into one DeviceInfo. The
 * functions share no state, and the instance returned by create_instance belongs to the caller,
 * who must destroy it after the last use of the device handles. A failed call that returns a
 * VkResult surfaces as an exception through check_scene.
 */
#include "vulkan/device/device_probe.h"

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "vulkan/device/result_check.h"

namespace tarn::vulkan {

VkInstance create_instance() {
    uint32_t version = VK_API_VERSION_1_0;
    check_scene(vkEnumerateInstanceVersion(&version), "vkEnumerateInstanceVersion");
    // Packed versions compare as plain integers because the major number sits above the minor and
    // the minor above the patch: 1.1.300 is 0x40112C and stays below 1.2.0, which is 0x402000.
    if (version < VK_API_VERSION_1_2) {
        throw std::runtime_error("Vulkan 1.2 or newer is required for the TARN Ray Query backend");
    }
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "RUZIZER";
    app.applicationVersion = 0x3002;
    app.pEngineName = "RUZIZER";
    app.engineVersion = 0x3002;
    app.apiVersion = VK_API_VERSION_1_2;
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    VkInstance instance = VK_NULL_HANDLE;
    check_scene(vkCreateInstance(&info, nullptr, &instance), "vkCreateInstance");
    return instance;
}

std::vector<VkPhysicalDevice> list_physical_devices(VkInstance instance) {
    uint32_t count = 0;
    check_scene(vkEnumeratePhysicalDevices(instance, &count, nullptr), "vkEnumeratePhysicalDevices(count)");
    if (count == 0) throw std::runtime_error("Vulkan: no physical devices were found");
    std::vector<VkPhysicalDevice> devices(count);
    // A device that appears between the two calls makes this one return VK_INCOMPLETE, which
    // check_scene throws on; one that disappears lowers count, so the vector is cut to it
    // afterwards.
    check_scene(vkEnumeratePhysicalDevices(instance, &count, devices.data()), "vkEnumeratePhysicalDevices");
    devices.resize(count);
    return devices;
}

std::vector<QueueFamily> queue_families(VkPhysicalDevice device) {
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> properties(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, properties.data());
    std::vector<QueueFamily> families;
    // Families are kept in the driver's order and none is skipped, so a position in the result is
    // also the Vulkan queue family index.
    for (uint32_t i = 0; i < count; ++i) families.push_back({properties[i].queueFlags, properties[i].queueCount});
    return families;
}

DeviceInfo probe_device(VkPhysicalDevice device, uint32_t physical_index) {
    DeviceInfo info;
    info.physical_index = physical_index;

    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(device, &properties);
    info.name = properties.deviceName;
    info.vendor_id = properties.vendorID;
    info.device_id = properties.deviceID;
    info.device_type = static_cast<uint32_t>(properties.deviceType);
    info.api_version = properties.apiVersion;

    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(device, &memory);
    for (uint32_t i = 0; i < memory.memoryHeapCount; ++i) {
        // A device may expose several device-local heaps, and their sizes add up: 8 GiB and 256
        // MiB count as 8448 MiB.
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            info.device_local_memory += memory.memoryHeaps[i].size;
    }

    for (const QueueFamily& family : queue_families(device)) {
        if (family.queue_count > 0 && (family.flags & VK_QUEUE_COMPUTE_BIT)) info.has_compute_queue = true;
    }

    uint32_t count = 0;
    check_scene(vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr),
                "vkEnumerateDeviceExtensionProperties(count)");
    std::vector<VkExtensionProperties> listed(count);
    check_scene(vkEnumerateDeviceExtensionProperties(device, nullptr, &count, listed.data()),
                "vkEnumerateDeviceExtensionProperties");
    std::set<std::string> extensions;
    for (uint32_t i = 0; i < count && i < listed.size(); ++i) extensions.insert(listed[i].extensionName);

    VkPhysicalDeviceRayQueryFeaturesKHR ray_query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR acceleration{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceBufferDeviceAddressFeatures address{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES};
    // The driver fills the whole pNext chain in one call. The structures start zeroed, so a
    // feature whose structure the driver does not recognise stays false.
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.pNext = &address;
    address.pNext = &acceleration;
    acceleration.pNext = &ray_query;
    vkGetPhysicalDeviceFeatures2(device, &features);

    // An extension name alone is not enough, since a driver can list an extension and still report
    // its feature as off. Deferred host operations is included because the acceleration structure
    // extension depends on it, and create_device enables both.
    info.has_acceleration_structure = extensions.count(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME) &&
                                      extensions.count(VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME) &&
                                      acceleration.accelerationStructure;
    info.has_ray_query = extensions.count(VK_KHR_RAY_QUERY_EXTENSION_NAME) && ray_query.rayQuery;
    info.has_buffer_device_address = address.bufferDeviceAddress;
    // Comes last, when the other fields are filled in; the context's constructor later filters on
    // `compatible`, which nothing above sets.
    classify_device(info);
    return info;
}

}  // namespace tarn::vulkan
