// run_energy_balance_gpu of VulkanSceneManager: the radiation arriving at the
// top and bottom face of every primitive, as a tuple of two float32 arrays
// (bottom empty when one-sided), without an execution record. The pass
// changes the scene's workspace and its last direct parts, so the scene is
// held for a change; the interpreter lock stays held.
#include <pybind11/numpy.h>

#include <vector>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "vulkan/bindings/vulkan_bindings.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

py::array_t<float> float_array(const std::vector<float>& values) {
    py::array_t<float> out(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

py::tuple run_energy_balance_gpu(VulkanSceneManager& s, int32_t band_type, int32_t n_samples, float sun_irradiance,
                                 float sky_diffuse_radiance, float sky_lw_radiance, float sun_dir_x, float sun_dir_y,
                                 float sun_dir_z, bool two_sided, const F32ArrayC& sw_albedos) {
    const vulkan::EnergyBalanceFaces faces =
        s.run_energy_balance_gpu(band_type, n_samples, sun_irradiance, sky_diffuse_radiance, sky_lw_radiance,
                                 sun_dir_x, sun_dir_y, sun_dir_z, two_sided, flat_values(sw_albedos));
    return py::make_tuple(float_array(faces.first), float_array(faces.second));
}

}  // namespace

void bind_vulkan_energy_balance(VulkanSceneClass& cls) {
    cls.def("run_energy_balance_gpu", guarded(&run_energy_balance_gpu), py::arg("band_type"), py::arg("n_samples"),
            py::arg("sun_irradiance"), py::arg("sky_diffuse_radiance"), py::arg("sky_lw_radiance"),
            py::arg("sun_dir_x"), py::arg("sun_dir_y"), py::arg("sun_dir_z"), py::arg("two_sided"),
            py::arg("sw_albedos") = py::array_t<float>(0));
}

}  // namespace tarn::bindings
