// The energy balance methods of VulkanSceneManager. run_energy_balance_gpu:
// the radiation arriving at the top and bottom face of every primitive, as a
// tuple of two float32 arrays (bottom empty when one-sided), without an
// execution record. run_energy_balance_multiband_gpu: the radiation each face
// absorbs per band, as ten arrays beside the "_execution" record. The passes
// change the scene's workspace and its last direct parts, so the scene is
// held for a run; the interpreter lock is released while the device works.
#include <pybind11/numpy.h>

#include <vector>

#include "common/validation/requests/thermal_argument_rules.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/requests/array_views.h"
#include "shared_bindings/docs/doc_text.h"
#include "shared_bindings/docs/thermal_simulation_docs.h"
#include "shared_bindings/execution/released_render.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/integer_arguments.h"
#include "shared_bindings/requests/thermal_arguments.h"
#include "shared_bindings/results/energy_balance_envelope.h"
#include "shared_bindings/results/leaf_rrt_envelope.h"
#include "vulkan/bindings/vulkan_bindings.h"
#include "vulkan/processes/vulkan_turbid_radiation.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

// Copies into a new array that Python owns, because the native vector ends with the calling
// function. An empty vector becomes an array of length 0 and not None, which is how the bottom
// face of a one-sided run reaches the caller.
py::array_t<float> float_array(const std::vector<float>& values) {
    py::array_t<float> out(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

py::tuple run_energy_balance_gpu(VulkanSceneManager& s, int32_t band_type, const py::object& n_samples_arg,
                                 float sun_irradiance, float sky_diffuse_radiance, float sky_lw_radiance,
                                 float sun_dir_x, float sun_dir_y, float sun_dir_z, bool two_sided,
                                 const F32ArrayC& sw_albedos) {
    const int32_t n_samples = integer_argument<int32_t>(n_samples_arg, "n_samples");
    // The albedos are copied into a vector while the interpreter lock is held. During the run
    // other Python threads may change the numpy array, and the device work must not see that.
    const std::vector<float> albedos = flat_values(sw_albedos);
    const vulkan::EnergyBalanceFaces faces = run_released([&] {
        return s.run_energy_balance_gpu(band_type, n_samples, sun_irradiance, sky_diffuse_radiance, sky_lw_radiance,
                                        sun_dir_x, sun_dir_y, sun_dir_z, two_sided, albedos);
    });
    // Creating arrays needs the interpreter lock, so this stands after run_released, which has
    // taken the lock back by the time it returns.
    return py::make_tuple(float_array(faces.first), float_array(faces.second));
}

// Turns an optional argument into a vector. None and an array without elements both end as an
// empty vector, so the run cannot tell them apart. Any other object is converted to a float32
// array first, and one that numpy cannot convert raises here.
std::vector<float> optional_values(const py::object& values) {
    return values.is_none() ? std::vector<float>{} : flat_values(F32ArrayC(values));
}

// The dimensions of the sun and sky, the table's shape and the dimensions of
// the albedos are checked first (as every module checks them), then the
// optics and the band arrays are copied; None is an empty vector.
py::dict run_energy_balance_multiband_gpu(VulkanSceneManager& s, int32_t n_bands, const py::object& n_samples_arg,
                                          const py::object& sun_argument, const py::object& sky_argument,
                                          float sun_dir_x, float sun_dir_y, float sun_dir_z, bool two_sided,
                                          const F32ArrayC& sw_albedos, const py::object& sky_directional_table,
                                          int32_t max_depth, const py::object& sw_reflectance,
                                          const py::object& sw_back_reflectance, const py::object& sw_transmittance) {
    const int32_t n_samples = integer_argument<int32_t>(n_samples_arg, "n_samples");
    // Sun and sky stay numpy arrays for now, because the dimension check needs their shape and
    // flattening would lose it. The flat copies are made only after all the shape checks have
    // passed.
    const F32ArrayC sun_irradiance = optional_float_array(sun_argument);
    const F32ArrayC sky_diffuse_radiance = optional_float_array(sky_argument);
    validation::require_multiband_lighting_dimensions(array_view(sun_irradiance), array_view(sky_diffuse_radiance));
    const std::vector<float> table = sky_table_values(sky_directional_table, n_bands);
    // The albedo check depends on the scene as well as the arguments, since it takes the current
    // primitive count. The scene is held for the call, so the count checked here is the one the
    // run works with.
    validation::require_multiband_albedo_dimensions(array_view(sw_albedos), n_bands, s.n_primitives());
    // When several of these three cannot be converted, the order of these statements decides which
    // one raises: transmittance first, then back reflectance, then reflectance.
    const std::vector<float> transmittance = optional_values(sw_transmittance);
    const std::vector<float> back_reflectance = optional_values(sw_back_reflectance);
    const std::vector<float> reflectance = optional_values(sw_reflectance);
    const std::vector<float> sun = flat_values(sun_irradiance), sky = flat_values(sky_diffuse_radiance);
    const std::vector<float> albedos = flat_values(sw_albedos);
    // The native method takes its arguments in another order than the Python signature: max_depth
    // moves up beside n_samples. The optics are all vectors of float, so swapping two of them
    // would still compile and only show in the results.
    const backend::EnergyBalanceResult r = run_released([&] {
        return s.run_energy_balance_multiband_gpu(n_bands, n_samples, max_depth, sun, sky, table, sun_dir_x,
                                                  sun_dir_y, sun_dir_z, two_sided, albedos, reflectance,
                                                  back_reflectance, transmittance);
    });
    // The result holds plain values, so the band and primitive counts are passed along with it for
    // building the arrays.
    return multiband_energy_balance_envelope(r, n_bands, s.n_primitives());
}

// The arrays come through the CPU method's conversion into the shared
// request, whose checks (shapes before any copy, then values) come before
// the pass's own. The contract of the pass's shader runs before any Buffer.
py::dict run_turbid_leaf_rrt_gpu(VulkanSceneManager& s, const py::object& positions, const py::object& normals,
                                 const py::object& medium_ids, const py::object& instance_ids,
                                 const py::object& active_medium_offsets, const py::object& active_medium_ids,
                                 const py::object& active_instance_ids, int32_t n_bands, int32_t rays_per_sample,
                                 int32_t max_depth, const py::object& sun_irradiance,
                                 const py::object& sky_diffuse_radiance, const py::object& sky_directional_table,
                                 const py::object& medium_reflectance, const py::object& medium_back_reflectance,
                                 const py::object& medium_transmittance, bool thermal_mode,
                                 const py::object& instance_lw_radiance, const py::object& instance_emissivity,
                                 float sun_dir_x, float sun_dir_y, float sun_dir_z) {
    // The counts are read from the scene once and used for both the conversion and the value
    // checks, so the two steps judge the arguments against the same scene.
    const validation::LeafRRTSceneCounts counts = validation::leaf_rrt_scene_counts(s);
    LeafRRTArguments args;
    // Fills args in place through its last parameter. The three sun components are gathered into
    // one direction here, and everything after this call works from args.request instead of the
    // Python objects.
    convert_leaf_rrt_arguments(positions, normals, medium_ids, instance_ids, active_medium_offsets, active_medium_ids,
                               active_instance_ids, n_bands, rays_per_sample, max_depth, sun_irradiance,
                               sky_diffuse_radiance, sky_directional_table, medium_reflectance,
                               medium_back_reflectance, medium_transmittance, thermal_mode, instance_lw_radiance,
                               instance_emissivity, {sun_dir_x, sun_dir_y, sun_dir_z}, counts, args);
    validation::check_leaf_rrt_values(args.request, counts);
    // The pass takes n_bands sun values: an empty array (no sun, as the CPU module takes it) goes to it as given,
    // and it refuses it.
    const vulkan::TurbidLeafRRTGpuRequest r =
        vulkan::turbid_leaf_rrt_gpu_request(args.request, vulkan::AbsentSun::as_given);
    // Handed to the run by pointer, so it is declared outside the lambda and lives until the run
    // has returned.
    vulkan::FieldProgramSelection contract;
    // args stays in scope until the run ends, so whatever the GPU request r still refers to in
    // args.request remains valid while the device works.
    const backend::TurbidLeafRRTResult out = run_released([&] { return s.run_turbid_leaf_rrt_gpu(r, &contract); });
    // The packing uses the caller's n_bands, which went through the conversion and the value
    // checks with the other arguments before the run.
    return leaf_rrt_envelope(out, n_bands);
}

}  // namespace

void bind_vulkan_energy_balance(VulkanSceneClass& cls) {
    using namespace docs;
    // The default albedo array is created once, when the class is bound, and is the same object
    // for every call that leaves the argument out. That works because the wrapper only reads it
    // and copies its values. The function has no execution record to return, unlike the two
    // methods below.
    def_strict(cls, "run_energy_balance_gpu", guarded_run(&run_energy_balance_gpu), py::arg("band_type"),
               py::arg("n_samples"), py::arg("sun_irradiance"), py::arg("sky_diffuse_radiance"),
               py::arg("sky_lw_radiance"), py::arg("sun_dir_x"), py::arg("sun_dir_y"), py::arg("sun_dir_z"),
               py::arg("two_sided"), py::arg("sw_albedos") = py::array_t<float>(0),
               doc_text({kEnergyBalanceSummary, kArgsHeading, kEnergyBalanceBandTypeArg, kVulkanEnergyBalanceBandTypes,
                         kEnergyBalanceSamplesArg, kEnergyBalanceSunSkyArgs, kEnergyBalanceLongwaveSkyArg,
                         kSunDirectionArgs, kVulkanTwoSidedArg, kEnergyBalanceAlbedosArg, kReturnsHeading,
                         kEnergyBalanceReturns, kRaisesHeading, kVulkanEnergyBalanceValueLead, kEnergyBalanceRaises,
                         kVulkanEnergyBalanceRaises})
                   .c_str());
    // Two kinds of default stand for absent input here: sw_albedos is an array of length 0 because
    // its parameter is typed as an array, while the table and the three optics arguments are
    // Python objects and use None. Giving sw_albedos a default of None would change what the typed
    // parameter receives.
    def_strict(cls, "run_energy_balance_multiband_gpu", guarded_run(&run_energy_balance_multiband_gpu),
               py::arg("n_bands"), py::arg("n_samples"), py::arg("sun_irradiance"), py::arg("sky_diffuse_radiance"),
               py::arg("sun_dir_x"), py::arg("sun_dir_y"), py::arg("sun_dir_z"), py::arg("two_sided"),
               py::arg("sw_albedos") = py::array_t<float>(0), py::arg("sky_directional_table") = py::none(),
               py::arg("max_depth") = 8, py::arg("sw_reflectance") = py::none(),
               py::arg("sw_back_reflectance") = py::none(), py::arg("sw_transmittance") = py::none(),
               doc_text({kMultibandSummary, kArgsHeading, kMultibandBandsArg, kMultibandSamplesArg,
                         kVulkanMultibandSunSkyArgs, kSunDirectionArgs, kVulkanTwoSidedArg, kMultibandOpticsArgs,
                         kDirectionalSkyArg,
                         kMultibandMaxDepthArg, kReturnsHeading, kMultibandReturns, kRaisesHeading,
                         kVulkanMultibandValueLead, kMultibandRaises,
                         kRequirementsRaise, kVulkanMultibandWavelengthsRaise})
                   .c_str());
    // Arguments without a default follow ones that have one, as sun_irradiance does after
    // max_depth = 8. pybind11 accepts this, but a caller who leaves out rays_per_sample or
    // max_depth must pass the later arguments by name. The default sun direction is (0, 0, 1),
    // along positive z, and it applies per component: giving only sun_dir_x = 1 yields (1, 0, 1).
    def_strict(cls, "run_turbid_leaf_rrt_gpu", guarded_run(&run_turbid_leaf_rrt_gpu), py::arg("positions"),
               py::arg("normals"), py::arg("medium_ids"), py::arg("instance_ids"), py::arg("active_medium_offsets"),
               py::arg("active_medium_ids"), py::arg("active_instance_ids"), py::arg("n_bands"),
               py::arg("rays_per_sample") = 64, py::arg("max_depth") = 8, py::arg("sun_irradiance"),
               py::arg("sky_diffuse_radiance"), py::arg("sky_directional_table") = py::none(),
               py::arg("medium_reflectance"), py::arg("medium_back_reflectance"), py::arg("medium_transmittance"),
               py::arg("thermal_mode") = false, py::arg("instance_lw_radiance"), py::arg("instance_emissivity"),
               py::arg("sun_dir_x") = 0.0f, py::arg("sun_dir_y") = 0.0f, py::arg("sun_dir_z") = 1.0f,
               doc_text({kLeafRRTSummary, kArgsHeading, kLeafRRTArgs, kReturnsHeading, kLeafRRTReturns, kExecutionKey,
                         kRaisesHeading, kLeafRRTRuntimeRaise, kLeafRRTValueRaises, kVulkanLeafRRTWavelengthsRaise})
                   .c_str());
}

}  // namespace tarn::bindings
