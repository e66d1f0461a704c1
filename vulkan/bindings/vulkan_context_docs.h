/*
 * Supplies the Python help text for the context class, its methods and the device listing as plain
 * string constants, with no logic of its own. The texts restate rules that live in code: the
 * ranking follows compare_devices, and the reasons for an incompatible device are the strings of
 * device_unavailable_reason. Nothing ties the two together at build time, so a change to either
 * rule has to be carried over here by hand.
 */
#pragma once
// Docstrings of VulkanContext, its methods and list_vulkan_devices.

namespace tarn::bindings {

// The ranking given here stops at memory; compare_devices goes on to break ties by vendor id,
// device id, name and physical index. Only compatible devices are counted: with two compatible and
// one incompatible, 0 and 1 are valid and 2 raises IndexError.
inline constexpr const char* kVulkanContextDoc =
    R"doc(One Vulkan device opened for ray queries: the device, its compute queue and the pipeline cache.

Make it first and pass it to VulkanSceneManager; everything made from a context must be
released before it. Devices are ranked compatible first, then discrete, integrated, virtual,
processor, then by more device-local memory; list_vulkan_devices() shows the ranking and why a
device is not compatible (it needs Vulkan 1.2, a compute queue, acceleration structures, ray
query and buffer device address).

Args:
    device: int, which compatible device to open, counted in ranking order (0, the default,
        is the best one; the "device_index" of list_vulkan_devices()).
    pipeline_cache_directory: str, directory of the pipeline cache file (made absolute and
        created when missing); the file is read at construction and written by
        persist_pipeline_cache() and when the context is released. "" (the default) keeps no
        cache file, and a directory that cannot be created is no error: no file is kept.
Raises:
    IndexError: device is negative or not below the number of compatible devices.
    RuntimeError: a Vulkan loader older than 1.2, no physical device, no compatible device, or
        a failing Vulkan call ("Vulkan: <call> failed (<code>)").
    TypeError: an argument of the wrong type (a float for device).)doc";

inline constexpr const char* kVulkanContextInitDoc =
    "Open the device; the arguments are described in the class docstring.";

inline constexpr const char* kVulkanDeviceNameDoc = "The name of the opened device (str).";

// With an integrated device enumerated at 0 and a discrete one at 1, both compatible, the discrete
// one has device index 0 and physical index 1.
inline constexpr const char* kVulkanDeviceIndexDoc =
    "The device argument given to the constructor: the index among compatible devices (int).";

inline constexpr const char* kVulkanPhysicalDeviceIndexDoc =
    "The position of the opened device in the driver's enumeration (int); may differ from\n"
    "device_index().";

inline constexpr const char* kVulkanTotalVramDoc =
    "Device-local memory of the opened device, summed over its device-local heaps, in whole MiB\n"
    "(int).";

// Version 1.2.0 is (1 << 22) | (2 << 12) = 4202496. Bits 29-31 hold the Vulkan variant, so the
// major number must be masked after the shift.
inline constexpr const char* kVulkanApiVersionDoc =
    "The device's packed Vulkan API version (int): major in bits 22-28, minor in bits 12-21,\n"
    "patch in bits 0-11.";

inline constexpr const char* kVulkanQueueFamilyIndexDoc = "The index of the compute queue family in use (int).";

inline constexpr const char* kVulkanPipelineCachePersistentDoc =
    "True when the context keeps a pipeline cache file (pipeline_cache_location() is not \"\").";

// The UUID in the name keeps caches of incompatible drivers apart: a driver that reports another
// UUID gets another file instead of data it cannot use.
inline constexpr const char* kVulkanPipelineCacheLocationDoc =
    "Path of the pipeline cache file, \"\" when the context keeps none (str).\n"
    "\n"
    "The file is named after the device (vendor id, device id, pipeline cache UUID) inside the\n"
    "directory given to the constructor.";

// False covers three cases; an empty pipeline_cache_location() tells the first from the other two.
inline constexpr const char* kVulkanPersistPipelineCacheDoc =
    "Write the pipeline cache file now, for a later context on the same device to start from.\n"
    "\n"
    "Returns:\n"
    "    bool: True when the file was written; False when the context keeps no file, the driver\n"
    "    had nothing to write, or the write failed. Never raises.";

// unavailable_reason names only the first unmet condition, in the order quoted below, so a device
// without a compute queue and without ray query reports just the queue; the has_ entries show the
// rest. The quoted strings must stay equal to those in device_info.cpp.
inline constexpr const char* kListVulkanDevicesDoc =
    R"doc(List every Vulkan physical device, compatible or not, in the ranking VulkanContext uses.

Opens a short-lived Vulkan instance of its own; needs no VulkanContext.

Returns:
    list of dicts, one per device:
        device_index: int, the VulkanContext device argument that opens it; -1 when the device
            is not compatible.
        physical_index: int, position in the driver's enumeration.
        name: str, device name.
        vendor_id, device_id: int, vendor and device ids as the driver reports them.
        device_type: int, Vulkan device type: 0 other, 1 integrated, 2 discrete, 3 virtual,
            4 processor (CPU).
        is_discrete: bool, device_type == 2.
        api_version: int, packed Vulkan API version (major bits 22-28, minor 12-21, patch 0-11).
        device_local_memory_mb: int, device-local memory in whole MiB.
        has_compute_queue, has_acceleration_structure, has_ray_query,
            has_buffer_device_address: bool, what the backend needs.
        compatible: bool, True when the device can serve this module.
        unavailable_reason: str, why not ("requires Vulkan 1.2", "no compute queue",
            "acceleration structures unavailable", "ray query unavailable" or "buffer device
            address unavailable"); "" for a compatible device.
Raises:
    RuntimeError: the Vulkan instance cannot be made, enumeration fails, or there is no
        physical device ("Vulkan: no physical devices were found").)doc";

}  // namespace tarn::bindings
