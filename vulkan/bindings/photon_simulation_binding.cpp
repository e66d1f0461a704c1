// The forward-photon and classification methods of VulkanSceneManager:
// arguments converted, the pass called with the interpreter lock released
// and the scene held for a run, its result packed as on every backend.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/array_shape_text.h"
#include "shared_bindings/docs/doc_text.h"
#include "shared_bindings/docs/four_component_docs.h"
#include "shared_bindings/docs/optical_simulation_docs.h"
#include "shared_bindings/execution/released_render.h"
#include "shared_bindings/execution/transport_failure_error.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/integer_arguments.h"
#include "shared_bindings/requests/optical_arguments.h"
#include "shared_bindings/results/photon_result_dicts.h"
#include "vulkan/bindings/progress_callback_adapter.h"
#include "vulkan/bindings/vulkan_bindings.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

// Python values are converted while the lock is held, the pass runs without it, and the error
// flags are looked at before any dict is built.
py::dict simulate_flux(VulkanSceneManager& scene, int32_t nx, int32_t ny, const py::object& num_photons_arg,
                       int32_t num_bands, float prob_sun, int32_t max_bounces, int32_t max_depth, int32_t rr_depth,
                       bool decompose, const py::object& progress) {
    // Taken as a plain Python object and converted here, so that a bad value is reported under its
    // own name. The 64-bit type admits counts such as 5000000000, which do not fit in an int32_t.
    const int64_t num_photons = integer_argument<int64_t>(num_photons_arg, "num_photons");
    // None gives an empty callback. The local outlives the run and is destroyed on return, when
    // the lock is held again, as dropping the last reference to a Python object requires.
    const vulkan::ProgressCallback callback = progress_callback_adapter(progress);
    const requests::FluxRequest request =
        flux_request(nx, ny, num_photons, num_bands, prob_sun, max_bounces, max_depth, rr_depth, decompose);
    // The lambda refers to request and callback on this stack frame, which is enough because the
    // result is returned before the frame ends.
    const results::FluxResult r = run_released([&] { return scene.simulate_flux(request, callback); });
    // A shader that hit its capacities left incomplete maps: raised, not returned.
    if (r.native_error_flags != 0) raise_transport_failure(r.execution, r.native_error_flags);
    // The packing gets the same decompose flag as the request, so the two cannot disagree about
    // which parts were asked for.
    return flux_result_dict(r, decompose);
}

// Follows the path of simulate_flux, with layer heights as an additional input that the request
// only points to.
py::dict simulate_forward_radiation(VulkanSceneManager& scene, int32_t nx, int32_t ny, const F32ArrayC& layer_heights,
                                    const py::object& num_photons_arg, int32_t num_bands, bool per_leaf, float prob_sun,
                                    int32_t max_depth, int32_t rr_depth, int32_t terrain_instance_id, bool decompose,
                                    const py::object& progress) {
    const int64_t num_photons = integer_argument<int64_t>(num_photons_arg, "num_photons");
    // Refuses a scalar as well as a (1, 5) array. An empty 1D array passes this test and gives a
    // height count of 0.
    if (layer_heights.ndim() != 1)
        throw py::value_error("layer_heights must be 1D (layer_heights shape " + shape_text(layer_heights) + ")");
    // A private copy, because the request keeps a bare pointer: the vector stays put until the
    // function returns, while the caller's array could be written by another Python thread during
    // the run.
    const std::vector<float> heights(layer_heights.data(), layer_heights.data() + layer_heights.size());
    const vulkan::ProgressCallback callback = progress_callback_adapter(progress);
    requests::ForwardRequest request;
    // Assigns only the PhotonRequest base of the forward request. The fields of ForwardRequest
    // itself are set one by one below, so a field added to that type needs its own line here.
    static_cast<requests::PhotonRequest&>(request) =
        photon_request(nx, ny, num_photons, num_bands, prob_sun, max_depth, rr_depth);
    // Points into heights, which must be neither resized nor destroyed before the run ends. For an
    // empty vector the pointer may be null, so the count decides whether it may be read.
    request.layer_heights = heights.data();
    request.layer_height_count = static_cast<int32_t>(heights.size());
    request.per_leaf = per_leaf;
    request.terrain_instance_id = terrain_instance_id;
    request.decompose = decompose;
    const results::ForwardResult r = run_released([&] { return scene.simulate_forward_radiation(request, callback); });
    // Has to stay ahead of the packing, for the same reason as in simulate_flux: an incomplete
    // tally must end in an exception.
    if (r.native_error_flags != 0) raise_transport_failure(r.execution, r.native_error_flags);
    // The pass reads "leaf" back only when per_leaf asked for it.
    return forward_result_dict(r, true);
}

// Takes no progress callable and has no request to build, so both integers go straight to the
// scene. The dict is made outside the lambda, with the lock held.
py::dict simulate_four_component(VulkanSceneManager& scene, int32_t num_samples, int32_t terrain_instance_id) {
    return four_component_result_dict(
        run_released([&] { return scene.simulate_four_component(num_samples, terrain_instance_id); }));
}

}  // namespace

void bind_vulkan_photon_maps(VulkanSceneClass& cls) {
    using namespace docs;
    // The first four arguments have no default and must be given. The default for progress is
    // None, which becomes the empty callback.
    def_strict(cls, "simulate_flux", guarded_run(&simulate_flux), py::arg("nx"), py::arg("ny"), py::arg("num_photons"),
               py::arg("num_bands"), py::arg("prob_sun") = 1.0f, py::arg("max_bounces") = 0, py::arg("max_depth") = 16,
               py::arg("rr_depth") = 5, py::arg("decompose") = false, py::arg("progress") = py::none(),
               doc_text({kFluxSummary, kFluxTileExtent, kArgsHeading, kGridArgs, kNumPhotonsArg, kNumBandsArg,
                         kProbSunArg, kFluxArgs, kPhotonMaxDepthArg, kRrDepthArg, kFluxDecomposeArg, kPhotonProgressArg,
                         kReturnsHeading, kFluxReturns, kVulkanFluxAbsorptionHeading, kFluxAbsorptionKeys,
                         kExecutionKey, kRaisesHeading, kFluxRaises, kPhotonLightRaises, kVulkanTallyRangeRaise,
                         kRequirementsRaise, kSpectralReadsRaise})
                   .c_str());
    // The positional order differs from simulate_flux: layer_heights comes third, ahead of
    // num_photons, and per_leaf stands before prob_sun. Callers who pass by position cannot switch
    // between the two methods unchanged.
    def_strict(cls, "simulate_forward_radiation", guarded_run(&simulate_forward_radiation), py::arg("nx"),
               py::arg("ny"), py::arg("layer_heights"), py::arg("num_photons"), py::arg("num_bands"),
               py::arg("per_leaf") = false, py::arg("prob_sun") = 1.0f, py::arg("max_depth") = 16,
               py::arg("rr_depth") = 5, py::arg("terrain_instance_id") = -1, py::arg("decompose") = false,
               py::arg("progress") = py::none(),
               doc_text({kForwardSummary, kForwardTileExtent, kArgsHeading, kGridArgs, kLayerHeightsArg, kNumPhotonsArg,
                         kNumBandsArg, kPerLeafArg, kProbSunArg, kPhotonMaxDepthArg, kRrDepthArg, kTerrainArg,
                         kVulkanForwardDecomposeArg, kPhotonProgressArg, kReturnsHeading, kForwardReturns,
                         kForwardBudgetKeys, kVulkanForwardKeys, kExecutionKey, kRaisesHeading,
                         kVulkanForwardRaises, kPhotonLightRaises, kVulkanTallyRangeRaise, kRequirementsRaise,
                         kSpectralReadsRaise})
                   .c_str());
}

void bind_vulkan_four_component(VulkanSceneClass& cls) {
    using namespace docs;
    // The help text stands before the argument names here. pybind11 tells such extras apart by
    // type, so only the order of the names among themselves matters.
    def_strict(cls, "simulate_four_component", guarded_run(&simulate_four_component),
               doc_text({kFourComponentSummary, kFourComponentHow, kArgsHeading, kFourComponentArgs, kReturnsHeading,
                         kFourComponentReturns, kExecutionKey, kRaisesHeading, kFourComponentRaises,
                         kFourComponentIndexRaise, kFourComponentUnbuiltRaise})
                   .c_str(),
               py::arg("num_samples") = 64, py::arg("terrain_instance_id") = -1);
}

}  // namespace tarn::bindings
