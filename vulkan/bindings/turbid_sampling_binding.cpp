// _debug_turbid_samples_vulkan: samples the turbid owners of a domain
// description with candidates drawn by the sampling shader at `shader_path`
// (used as given) and returns the accepted samples. The scene is required but
// not consulted. The interpreter lock stays held; Ctrl-C is looked for
// between batches.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "shared_bindings/execution/python_interrupts.h"
#include "shared_bindings/strict_integer_parameters.h"
#include "shared_bindings/turbid/turbid_sampling_debug_function.h"
#include "vulkan/bindings/vulkan_bindings.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/turbid/turbid_sampling_launcher.h"

namespace tarn::bindings {

namespace py = pybind11;

void bind_vulkan_turbid_sampling_debug(py::module_& m) {
    def_strict(m,
        "_debug_turbid_samples_vulkan",
        [](const vulkan::VulkanContext& context, const vulkan::VulkanSceneManager&, const std::string& shader_path,
           const py::dict& request, const std::string& quality, uint64_t seed, uint32_t sample_budget,
           uint64_t max_candidates) {
            const PythonInterrupts interrupts;
            return turbid_sampling_debug(request, quality, seed, sample_budget, max_candidates,
                                         [&](const turbid::TurbidSamplingDebugRequest& parsed) {
                                             return vulkan::debug_turbid_samples_vulkan(context, shader_path, parsed);
                                         });
        },
        py::arg("context"), py::arg("scene"), py::arg("shader_path"), py::arg("request"), py::arg("quality"),
        py::arg("seed"), py::arg("sample_budget") = 0, py::arg("max_candidates") = 0);
}

}  // namespace tarn::bindings
