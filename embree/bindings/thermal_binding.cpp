// Thermal simulation functions of the CPU module: single-band and multiband
// energy-balance radiation per primitive, and the turbid leaf radiative
// transfer. The arguments become request structs (shared with every module)
// that the renderers check before any work.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/validation/band_count.h"
#include "common/validation/requests/thermal_request_checks.h"
#include "embree/bindings/embree_bindings.h"
#include "shared_bindings/execution/released_render.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/thermal/energy_balance_multiband_renderer.h"
#include "embree/integrators/thermal/energy_balance_renderer.h"
#include "embree/integrators/thermal/turbid_leaf_rrt.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/docs/doc_text.h"
#include "shared_bindings/docs/thermal_simulation_docs.h"
#include "shared_bindings/integer_arguments.h"
#include "shared_bindings/requests/thermal_arguments.h"
#include "shared_bindings/results/energy_balance_envelope.h"
#include "shared_bindings/results/leaf_rrt_envelope.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace tarn::bindings {
namespace {

using embree::EmbreeSceneManager;

// Converts the Python arguments into args, takes the read guard, renders with the interpreter lock
// released, and builds the result dictionary once the lock is held again. The arguments are
// converted before the guard is taken, so one that cannot be converted ends the call without the
// scene having been held. The guard is a local object, so an exception thrown during the render
// gives it up as the frame unwinds.
py::dict run_energy_balance_multiband_cpu(const EmbreeSceneManager& scene, int32_t n_bands,
                                          const py::object& n_samples_arg, int32_t max_depth,
                                          const py::object& sun_irradiance, const py::object& sky_diffuse_radiance,
                                          const py::object& sky_directional_table, float sun_dir_x, float sun_dir_y,
                                          float sun_dir_z, bool two_sided, const py::object& sw_albedos,
                                          const py::object& sw_reflectance, const py::object& sw_back_reflectance,
                                          const py::object& sw_transmittance) {
    // The sample count arrives as a Python object and is narrowed to int32_t here, not by
    // pybind11's own caster. The name is passed along so that an error can say which argument it
    // concerns.
    const int32_t n_samples = integer_argument<int32_t>(n_samples_arg, "n_samples");
    EnergyBalanceMultibandArguments args;
    // The last parameter, args, receives the output. The three sun components are packed in x, y,
    // z order; with the bound defaults they give (0, 0, 1).
    convert_energy_balance_multiband_arguments(n_bands, n_samples, max_depth, sun_irradiance, sky_diffuse_radiance,
                                               sky_directional_table, {sun_dir_x, sun_dir_y, sun_dir_z}, two_sided,
                                               sw_albedos, sw_reflectance, sw_back_reflectance, sw_transmittance, args);
    // The guard lives until the function returns, so it covers both the render and the envelope.
    // In a smaller scope it would let a writer change the scene between the two.
    const backend::SceneRead use(scene.use_guard());
    // The lambda captures by reference, which holds because args and scene outlive the call that
    // returns the result. It runs without the interpreter lock, so it must use only scene and
    // args.request and leave the py::object parameters alone.
    const embree::EnergyBalanceResult r =
        run_released([&] { return embree::render_energy_balance_multiband(scene, args.request); });

    // The primitive count is read while the guard is still held, so it belongs to the same scene
    // state that was rendered. The band count is the caller's own value, the one that also went
    // into the request.
    return multiband_energy_balance_envelope(r, n_bands, scene.n_primitives());
}

// Follows the same path as the multiband function, from conversion through guard to released
// render, but differs at both ends: the request is also checked here against the scene's primitive
// count, and the result is a plain tuple with no envelope around it.
py::tuple run_energy_balance_cpu(const EmbreeSceneManager& scene, const py::object& n_samples_arg, int32_t max_depth,
                                 int32_t band_type, const py::object& sun_irradiance,
                                 const py::object& sky_diffuse_radiance, float sky_lw_radiance, float sun_dir_x,
                                 float sun_dir_y, float sun_dir_z, bool two_sided, const py::object& sw_albedos,
                                 const py::object& sw_reflectance, const py::object& sw_back_reflectance,
                                 const py::object& sw_transmittance) {
    const int32_t n_samples = integer_argument<int32_t>(n_samples_arg, "n_samples");
    EnergyBalanceArguments args;
    convert_energy_balance_arguments(n_samples, max_depth, band_type, sun_irradiance, sky_diffuse_radiance,
                                     sky_lw_radiance, {sun_dir_x, sun_dir_y, sun_dir_z}, two_sided, sw_albedos,
                                     sw_reflectance, sw_back_reflectance, sw_transmittance, args);
    // The check's return value is not used, so it can refuse a request only by throwing, and a
    // refused request then never reaches the renderer.
    validation::check_energy_balance_request(args.request, scene.n_primitives());
    const backend::SceneRead use(scene.use_guard());
    const embree::EnergyBalanceResult r =
        run_released([&] { return embree::render_energy_balance(scene, args.request); });
    // Callers tell the two arrays apart by position alone, top first and bottom second, so
    // swapping them would raise no error.
    return py::make_tuple(to_numpy(r.top), to_numpy(r.bottom));
}

// Works in the order guard, scene counts, band check, conversion, run. Each step relies on the one
// before: the counts must come from a held scene, and both the band check and the conversion use
// them. For example, 5 requested bands on a scene that serves 4 are refused before an array is
// converted.
py::dict run_turbid_leaf_rrt_cpu(const EmbreeSceneManager& scene, const py::object& positions,
                                 const py::object& normals, const py::object& medium_ids, const py::object& instance_ids,
                                 const py::object& active_medium_offsets, const py::object& active_medium_ids,
                                 const py::object& active_instance_ids, int32_t n_bands, int32_t rays_per_sample,
                                 int32_t max_depth, const py::object& sun_irradiance,
                                 const py::object& sky_diffuse_radiance, const py::object& sky_directional_table,
                                 const py::object& medium_reflectance, const py::object& medium_back_reflectance,
                                 const py::object& medium_transmittance, bool thermal_mode,
                                 const py::object& instance_lw_radiance, const py::object& instance_emissivity,
                                 float sun_dir_x, float sun_dir_y, float sun_dir_z) {
    // Taken first, unlike in the energy-balance functions, because the counts read next must stay
    // true until the run has ended.
    const backend::SceneRead use(scene.use_guard());
    const validation::LeafRRTSceneCounts counts = validation::leaf_rrt_scene_counts(scene);
    // Bands past the scene's would read optics its materials lack.
    backend::require_bands_served_by_scene("n_bands", n_bands, counts.bands);
    LeafRRTArguments args;
    // The counts go in next to the arrays, so this call cannot move above the guard.
    convert_leaf_rrt_arguments(positions, normals, medium_ids, instance_ids, active_medium_offsets, active_medium_ids,
                               active_instance_ids, n_bands, rays_per_sample, max_depth, sun_irradiance,
                               sky_diffuse_radiance, sky_directional_table, medium_reflectance,
                               medium_back_reflectance, medium_transmittance, thermal_mode, instance_lw_radiance,
                               instance_emissivity, {sun_dir_x, sun_dir_y, sun_dir_z}, counts, args);
    // The embree:: qualifier names the renderer; the wrapper around it has the same name in this
    // file.
    const embree::TurbidLeafRRTResult r =
        run_released([&] { return embree::run_turbid_leaf_rrt_cpu(scene, args.request); });
    return leaf_rrt_envelope(r, n_bands);
}

}  // namespace

// Each py::arg is matched to a C++ parameter by position, so a parameter added to or moved in one
// of the functions above needs the same change here. Two swapped names of the same type would
// compile and quietly exchange their values.
void bind_embree_thermal(py::module_& m) {
    using namespace docs;
    // Optional arrays default to None, which reaches the conversion as a Python object, not as an
    // empty array. The string made by doc_text is a temporary that lives until the end of this
    // statement, so its c_str() pointer is valid only during the registration.
    def_strict(m, "run_energy_balance_multiband_cpu", &run_energy_balance_multiband_cpu, py::arg("scene"),
               py::arg("n_bands"), py::arg("n_samples") = 64, py::arg("max_depth") = 8,
               py::arg("sun_irradiance") = py::none(), py::arg("sky_diffuse_radiance") = py::none(),
               py::arg("sky_directional_table") = py::none(), py::arg("sun_dir_x") = 0.0f, py::arg("sun_dir_y") = 0.0f,
               py::arg("sun_dir_z") = 1.0f, py::arg("two_sided") = true, py::arg("sw_albedos") = py::none(),
               py::arg("sw_reflectance") = py::none(), py::arg("sw_back_reflectance") = py::none(),
               py::arg("sw_transmittance") = py::none(),
               doc_text({kMultibandSummary, kArgsHeading, kCpuSceneArg, kMultibandBandsArg, kMultibandSamplesArg,
                         kMultibandMaxDepthArg, kCpuMultibandCounts, kMultibandSunArg, kMultibandSkyArg,
                         kDirectionalSkyArg, kSunDirectionArgs, kTwoSidedArg, kMultibandOpticsArgs, kReturnsHeading,
                         kMultibandReturns, kRaisesHeading, kCpuMultibandValueLead, kMultibandRaises,
                         kRequirementsRaise})
                   .c_str());
    // The defaults are not the same set as in the multiband function: band_type and
    // sky_lw_radiance exist only here, and there is neither a band count nor a directional sky
    // table.
    def_strict(m, "run_energy_balance_cpu", &run_energy_balance_cpu, py::arg("scene"), py::arg("n_samples") = 64,
               py::arg("max_depth") = 8, py::arg("band_type") = 0, py::arg("sun_irradiance") = py::none(),
               py::arg("sky_diffuse_radiance") = py::none(), py::arg("sky_lw_radiance") = 0.0f,
               py::arg("sun_dir_x") = 0.0f, py::arg("sun_dir_y") = 0.0f, py::arg("sun_dir_z") = 1.0f,
               py::arg("two_sided") = true, py::arg("sw_albedos") = py::none(), py::arg("sw_reflectance") = py::none(),
               py::arg("sw_back_reflectance") = py::none(), py::arg("sw_transmittance") = py::none(),
               doc_text({kEnergyBalanceSummary, kArgsHeading, kCpuEnergyBalanceSceneArg, kEnergyBalanceSamplesArg,
                         kCpuEnergyBalanceNoSamples, kEnergyBalanceMaxDepthArg, kEnergyBalanceBandTypeArg,
                         kEnergyBalanceOtherBandTypes,
                         kEnergyBalanceSunSkyArgs, kEnergyBalanceFirstValueNote, kEnergyBalanceLongwaveSkyArg,
                         kSunDirectionArgs, kTwoSidedArg, kEnergyBalanceAlbedosArg, kEnergyBalanceSplitOpticsArgs,
                         kReturnsHeading, kEnergyBalanceReturns, kRaisesHeading, kEnergyBalanceValueLead,
                         kEnergyBalanceRaises,
                         kCpuEnergyBalanceUnbuiltRaise})
                   .c_str());
    // Required arguments follow defaulted ones here, which pybind11 accepts although C++ default
    // arguments would not. To keep the default of 64 rays per sample, a caller has to pass
    // sun_irradiance and the later required arguments by keyword.
    def_strict(m, "run_turbid_leaf_rrt_cpu", &run_turbid_leaf_rrt_cpu, py::arg("scene"), py::arg("positions"),
               py::arg("normals"), py::arg("medium_ids"), py::arg("instance_ids"), py::arg("active_medium_offsets"),
               py::arg("active_medium_ids"), py::arg("active_instance_ids"), py::arg("n_bands"),
               py::arg("rays_per_sample") = 64, py::arg("max_depth") = 8, py::arg("sun_irradiance"),
               py::arg("sky_diffuse_radiance"), py::arg("sky_directional_table") = py::none(),
               py::arg("medium_reflectance"), py::arg("medium_back_reflectance"), py::arg("medium_transmittance"),
               py::arg("thermal_mode") = false, py::arg("instance_lw_radiance"), py::arg("instance_emissivity"),
               py::arg("sun_dir_x") = 0.0f, py::arg("sun_dir_y") = 0.0f, py::arg("sun_dir_z") = 1.0f,
               doc_text({kLeafRRTSummary, kArgsHeading, kCpuSceneArg, kLeafRRTArgs, kReturnsHeading, kLeafRRTReturns,
                         kExecutionKey, kRaisesHeading, kLeafRRTRuntimeRaise, kLeafRRTValueRaises})
                   .c_str());
}

}  // namespace tarn::bindings
