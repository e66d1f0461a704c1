// The energy-balance radiation methods of the Python class Simulator: the
// arguments become the request every module shares, the driver checks and
// runs it under the scene's use guard with the interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <vector>

#include "optix/bindings/optix_bindings.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/execution/released_render.h"
#include "shared_bindings/requests/thermal_arguments.h"
#include "shared_bindings/results/energy_balance_envelope.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using optix::SceneManager;
using optix::Simulator;

py::tuple run_energy_balance(Simulator& simulator, SceneManager& scene, int32_t band_type, int32_t n_samples,
                             float sun_irradiance, float sky_diffuse_radiance, float sky_lw_radiance, float sun_dir_x,
                             float sun_dir_y, float sun_dir_z, bool two_sided, const py::object& sw_albedos) {
    F32ArrayC albedos;
    requests::EnergyBalanceRequest r;
    if (!sw_albedos.is_none()) {
        albedos = F32ArrayC::ensure(sw_albedos);
        if (!albedos) throw py::error_already_set();
        if (albedos.ndim() != 1) throw std::runtime_error("sw_albedos must be 1D");
        r.sw_albedos = requests::vector_view(albedos.data(), albedos.size());
    }
    r.band_type = band_type;
    r.n_samples = n_samples;
    r.sun_irradiance = requests::vector_view(&sun_irradiance, 1);
    r.sky_diffuse_radiance = requests::vector_view(&sky_diffuse_radiance, 1);
    r.sky_lw_radiance = sky_lw_radiance;
    r.sun_direction = {sun_dir_x, sun_dir_y, sun_dir_z};
    r.two_sided = two_sided;
    std::vector<float> top, bottom;
    {
        const backend::SceneRead use(scene.use_guard());
        run_released([&] { simulator.run_energy_balance(scene, r, top, bottom); });
    }
    return py::make_tuple(to_numpy(top), to_numpy(bottom));
}

py::dict run_energy_balance_multiband(Simulator& simulator, SceneManager& scene, int32_t n_bands, int32_t n_samples,
                                      int32_t max_depth, const py::object& sun_irradiance,
                                      const py::object& sky_diffuse_radiance, const py::object& sky_directional_table,
                                      float sun_dir_x, float sun_dir_y, float sun_dir_z, bool two_sided,
                                      const py::object& sw_albedos, const py::object& sw_reflectance,
                                      const py::object& sw_back_reflectance, const py::object& sw_transmittance) {
    EnergyBalanceMultibandArguments args;
    convert_energy_balance_multiband_arguments(n_bands, n_samples, max_depth, sun_irradiance, sky_diffuse_radiance,
                                               sky_directional_table, {sun_dir_x, sun_dir_y, sun_dir_z}, two_sided,
                                               sw_albedos, sw_reflectance, sw_back_reflectance, sw_transmittance, args);
    const backend::SceneRead use(scene.use_guard());
    const backend::EnergyBalanceResult r =
        run_released([&] { return simulator.run_energy_balance_multiband(scene, args.request); });
    return multiband_energy_balance_envelope(r, n_bands, scene.n_primitives());
}

}  // namespace

void bind_optix_thermal(py::class_<Simulator>& cls) {
    def_strict(cls, "run_energy_balance", &run_energy_balance, py::arg("scene"), py::arg("band_type") = 0,
               py::arg("n_samples") = 64, py::arg("sun_irradiance") = 0.0f, py::arg("sky_diffuse_radiance") = 0.0f,
               py::arg("sky_lw_radiance") = 0.0f, py::arg("sun_dir_x") = 0.0f, py::arg("sun_dir_y") = 0.0f,
               py::arg("sun_dir_z") = 1.0f, py::arg("two_sided") = true, py::arg("sw_albedos") = py::none(),
               "Run the energy balance reverse RT kernel. Returns (top, bot) numpy arrays of length n_primitives. "
               "bot is empty when two_sided=False. sw_albedos: optional float32[n_primitives] for 2-bounce SW NEE.");
    def_strict(cls, "run_energy_balance_multiband", &run_energy_balance_multiband, py::arg("scene"), py::arg("n_bands"),
               py::arg("n_samples") = 64, py::arg("max_depth") = 8, py::arg("sun_irradiance") = py::array_t<float>(0),
               py::arg("sky_diffuse_radiance") = py::array_t<float>(0), py::arg("sky_directional_table") = py::none(),
               py::arg("sun_dir_x") = 0.0f, py::arg("sun_dir_y") = 0.0f, py::arg("sun_dir_z") = 1.0f,
               py::arg("two_sided") = true, py::arg("sw_albedos") = py::none(), py::arg("sw_reflectance") = py::none(),
               py::arg("sw_back_reflectance") = py::none(), py::arg("sw_transmittance") = py::none(),
               "Run the multi-band energy-balance reverse-transport kernel. Returns (top, bot, sunlit_fraction). "
               "Spectral arrays have shape [n_bands, n_primitives] and sunlit_fraction is per primitive. bot is empty "
               "when two_sided=False. Split reflectance/transmittance arrays enable true Mesh multi-scattering; "
               "sw_albedos is retained for legacy callers.");
}

}  // namespace tarn::bindings
