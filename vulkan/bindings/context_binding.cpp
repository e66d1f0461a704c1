// The Python class VulkanContext and the device list.
#include <pybind11/stl.h>

#include <functional>
#include <memory>
#include <string>

#include "shared_bindings/execution/interpreter_exit.h"
#include "shared_bindings/execution/python_interrupts.h"
#include "vulkan/bindings/vulkan_bindings.h"
#include "vulkan/bindings/vulkan_context_docs.h"
#include "vulkan/device/vulkan_context.h"

namespace py = pybind11;

namespace tarn::bindings {

using vulkan::VulkanContext;

namespace {

// A caller that waits for another caller's batch lets the interpreter run
// meanwhile (VulkanContext::set_turn_wait): the caller whose batch runs
// takes the interpreter lock to look for Ctrl-C, even from calls that keep
// the lock otherwise (build). The waiter looks for Ctrl-C too, whatever the
// call: one that does not otherwise (build, a setter) would wait out a batch
// of any length.
void wait_for_turn(const std::function<void()>& wait) {
    // A thread that does not hold the interpreter lock must not try to release it, so such a
    // caller just waits. This is the case when the call has already released the lock for its run.
    if (PyGILState_Check() == 0) return wait();
    // The order of these two objects matters. The interrupt handling is set up while the lock is
    // still held, and since locals are destroyed in reverse, the lock is taken back before the
    // interrupt object goes away, also when wait throws.
    const PythonInterrupts interrupts;
    const ReleasedInterpreter released;
    wait();
}

std::unique_ptr<VulkanContext> make_context(int32_t device, const std::string& pipeline_cache_directory) {
    auto context = std::make_unique<VulkanContext>(device, pipeline_cache_directory);
    // The hook is installed before the context is handed to Python, so no call from there can
    // reach a context that would wait without it.
    context->set_turn_wait(&wait_for_turn);
    return context;
}

}  // namespace

void bind_vulkan_context(VulkanContextClass& cls) {
    // Construction goes through the factory and not the class constructor, so every context
    // created from Python gets the wait hook. pybind11 takes ownership from the returned
    // unique_ptr. The defaults select device 0 and an empty cache directory.
    cls.def(py::init(&make_context), py::arg("device") = 0, py::arg("pipeline_cache_directory") = "",
             kVulkanContextInitDoc)
        .def("device_name", [](const VulkanContext& c) { return c.device_info().name; }, kVulkanDeviceNameDoc)
        .def("device_index", &VulkanContext::device_index, kVulkanDeviceIndexDoc)
        .def(
            "physical_device_index", [](const VulkanContext& c) { return c.device_info().physical_index; },
            kVulkanPhysicalDeviceIndexDoc)
        .def(
            "total_vram_mb",
            [](const VulkanContext& c) { return vulkan::memory_mib(c.device_info().device_local_memory); },
            kVulkanTotalVramDoc)
        .def("api_version", [](const VulkanContext& c) { return c.device_info().api_version; }, kVulkanApiVersionDoc)
        .def("queue_family_index", [](const VulkanContext& c) { return c.queue_family_index; },
             kVulkanQueueFamilyIndexDoc)
        .def("pipeline_cache_persistent", &VulkanContext::pipeline_cache_persistent, kVulkanPipelineCachePersistentDoc)
        .def("pipeline_cache_location", &VulkanContext::pipeline_cache_location, kVulkanPipelineCacheLocationDoc)
        .def("persist_pipeline_cache", &VulkanContext::persist_pipeline_cache, kVulkanPersistPipelineCacheDoc);
}

void bind_vulkan_device_list(py::module_& m) {
    // Needs no VulkanContext, so a script can look at the devices before it chooses one to open.
    // Incompatible devices are listed as well, with the reason why they cannot be used.
    m.def("list_vulkan_devices", [] {
        const std::vector<vulkan::DeviceInfo> devices = VulkanContext::enumerate_devices();
        // Runs parallel to devices: entry i belongs to devices[i], which the loop relies on when
        // it reads both with the same index.
        const std::vector<int32_t> indices = vulkan::compatible_device_indices(devices);
        py::list out;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const vulkan::DeviceInfo& d = devices[i];
            py::dict entry;
            // Two separate numberings: this index is worked out from the whole list by
            // compatible_device_indices, while physical_index is stored in the device's own
            // record. They can differ once an incompatible device is present, so one must not be
            // passed where the other is meant.
            entry["device_index"] = indices[i];
            entry["physical_index"] = d.physical_index;
            entry["name"] = d.name;
            entry["vendor_id"] = d.vendor_id;
            entry["device_id"] = d.device_id;
            entry["device_type"] = d.device_type;
            // Vulkan's device type enumeration gives 1 to integrated and 2 to discrete GPUs, so
            // only type 2 sets this flag.
            entry["is_discrete"] = d.device_type == 2;
            entry["api_version"] = d.api_version;
            entry["device_local_memory_mb"] = vulkan::memory_mib(d.device_local_memory);
            entry["has_compute_queue"] = d.has_compute_queue;
            entry["has_acceleration_structure"] = d.has_acceleration_structure;
            entry["has_ray_query"] = d.has_ray_query;
            entry["has_buffer_device_address"] = d.has_buffer_device_address;
            entry["compatible"] = d.compatible;
            entry["unavailable_reason"] = d.unavailable_reason;
            // The dictionary is made anew in each pass, so moving it into the list leaves no later
            // use behind.
            out.append(std::move(entry));
        }
        return out;
    }, kListVulkanDevicesDoc);
}

}  // namespace tarn::bindings
