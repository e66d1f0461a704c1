// The optical methods of the Python class Simulator. Each holds its
// simulator and the scene's use guard for the call, runs the driver with the interpreter lock released
// (progress reports take it back) and packs the native result.
#include <pybind11/pybind11.h>

#include <cstdint>

#include "common/validation/requests/optical_request_checks.h"
#include "optix/bindings/optix_bindings.h"
#include "optix/bindings/optix_call_use.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"
#include "shared_bindings/docs/doc_text.h"
#include "shared_bindings/docs/four_component_docs.h"
#include "shared_bindings/docs/optical_simulation_docs.h"
#include "shared_bindings/execution/image_result_dict.h"
#include "shared_bindings/execution/progress_callback.h"
#include "shared_bindings/execution/released_render.h"
#include "shared_bindings/execution/transport_failure_error.h"
#include "shared_bindings/integer_arguments.h"
#include "shared_bindings/results/photon_result_dicts.h"
#include "shared_bindings/requests/optical_arguments.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using optix::SceneManager;
using optix::Simulator;

// Refuses what it can while the call is still cheap: the sample count, the requested products and
// the progress object are all dealt with before the simulator and scene are claimed. The order of
// these steps also decides which error a caller sees when several arguments are bad.
py::dict simulate(Simulator& simulator, SceneManager& scene, const py::object& spp_arg, int32_t max_depth,
                  const py::object& progress, const py::iterable& outputs, int32_t max_output_order) {
    // The count arrives as an untyped Python object and is narrowed to 32 bits here, under the
    // name the caller knows it by, instead of by pybind11's own argument matching.
    const int32_t spp = integer_argument<int32_t>(spp_arg, "spp");
    const requests::ProductRequest products = product_request(outputs, max_output_order);
    // Only the product request is checked at this point; it is needed again after the run, when
    // the result is packed.
    validation::check_product_request(products);
    // Built while the interpreter lock is still held, because it takes hold of a Python object.
    // The same holds for the other methods that report progress.
    const backend::ProgressCallback callback = make_progress_callback(progress);
    // Stays in scope until the dictionary is returned or an error is thrown, so the simulator and
    // scene remain claimed while the result is packed.
    const OptixCallUse<> use(simulator, &scene);
    const backend::ImageResult r =
        run_released([&] { return simulator.simulate(scene, spp, max_depth, callback, products); });
    // Any nonzero flag turns the whole result into an exception, so a partly failed image is not
    // returned as if it were complete. This waits until run_released has come back, since raising
    // a Python error needs the interpreter lock. The execution record goes along with the flags.
    if (r.native_error_flags != 0) raise_transport_failure(r.execution, static_cast<uint32_t>(r.native_error_flags));
    // Receives the same product request as the driver, so the packing goes by what was asked of
    // the run.
    return image_result_dict(r, products);
}

py::dict simulate_forward(Simulator& simulator, SceneManager& scene, int32_t nx, int32_t ny,
                          const F32Array& layer_heights, const py::object& num_photons_arg, int32_t num_bands,
                          bool per_leaf, const F32ArrayC& brf_directions, int32_t num_brf_dirs, float prob_sun,
                          int32_t max_depth, int32_t terrain_instance_id, bool track_incident, bool decompose,
                          const py::object& progress) {
    // Read as 64 bits, so photon counts above 2147483647, the largest 32-bit value, can be passed.
    const int64_t num_photons = integer_argument<int64_t>(num_photons_arg, "num_photons");
    // Filled in place by the converter and kept as a local for the length of the call, because the
    // driver reads args.request during the run. Do not let it go out of scope before run_released
    // returns.
    ForwardArguments args;
    convert_forward_arguments(nx, ny, layer_heights, num_photons, num_bands, per_leaf, brf_directions, num_brf_dirs,
                              prob_sun, max_depth, terrain_instance_id, args);
    // Set separately because the converter is not given this flag. track_incident is no part of
    // the request either and goes to the driver as its own argument.
    args.request.decompose = decompose;
    const backend::ProgressCallback callback = make_progress_callback(progress);
    const OptixCallUse<> use(simulator, &scene);
    const results::ForwardResult r =
        run_released([&] { return simulator.simulate_forward(scene, args.request, track_incident, callback); });
    // per_leaf, num_brf_dirs and decompose are passed a second time so that the dictionary is laid
    // out for the same options the run used.
    return forward_result_dict(r, per_leaf, num_brf_dirs, {true, decompose});
}

py::dict simulate_flux(Simulator& simulator, SceneManager& scene, int32_t nx, int32_t ny,
                       const py::object& num_photons_arg, int32_t num_bands, float prob_sun, int32_t max_bounces,
                       int32_t max_depth, int32_t rr_depth, bool decompose, const py::object& progress) {
    const int64_t num_photons = integer_argument<int64_t>(num_photons_arg, "num_photons");
    // Filled field by field here, with no converter in between, because flux takes no arrays. A
    // new flux option has to be added to this list as well as to the signature and the binding, or
    // the driver will see only the field's initial value.
    requests::FluxRequest request;
    request.nx = nx;
    request.ny = ny;
    request.num_photons = num_photons;
    request.num_bands = num_bands;
    request.prob_sun = prob_sun;
    request.max_bounces = max_bounces;
    request.max_depth = max_depth;
    request.rr_depth = rr_depth;
    request.decompose = decompose;
    const backend::ProgressCallback callback = make_progress_callback(progress);
    const OptixCallUse<> use(simulator, &scene);
    const results::FluxResult r = run_released([&] { return simulator.simulate_flux(scene, request, callback); });
    return flux_result_dict(r, decompose);
}

// Takes neither a progress callback nor a request struct, so nothing is converted before the guard
// and both numbers go straight to the driver.
py::dict simulate_four_component(Simulator& simulator, SceneManager& scene, int32_t num_samples,
                                 int32_t terrain_instance_id) {
    const OptixCallUse<> use(simulator, &scene);
    const results::FourComponentResult r = run_released([&] {
        // The cast wraps negative numbers: the default of -1 reaches the driver as 4294967295, the
        // largest 32-bit unsigned value. Any other negative index likewise becomes a very large
        // one.
        return simulator.simulate_four_component(scene, num_samples, static_cast<uint32_t>(terrain_instance_id));
    });
    return four_component_result_dict(r);
}

}  // namespace

void bind_optix_optical(py::class_<Simulator>& cls) {
    using namespace docs;
    // A tuple because default values are created once and shared by all later calls; being
    // immutable, it cannot be altered by one call for the next. Any iterable is accepted in its
    // place.
    const py::tuple radiance_only = py::make_tuple("radiance");
    def_strict(cls, "simulate", &simulate, py::arg("scene"), py::arg("spp") = 16, py::arg("max_depth") = 16,
               py::arg("progress") = py::none(), py::arg("outputs") = radiance_only, py::arg("max_output_order") = 0,
               doc_text({kBackwardSummary, kArgsHeading, kOptixSceneArg, kBackwardSppArg, kBackwardMaxDepthArg,
                         kPassProgressArg, kBackwardOutputsArg, kBackwardMaxOrderArg, kReturnsHeading, kBackwardReturns,
                         kEmptySensorImage, kExecutionKey, kRaisesHeading, kBackwardRaises, kRequirementsRaise,
                         kSpectralReadsRaise})
                   .c_str());
    // layer_heights has no default although nx and ny before it do. A Python caller who wants to
    // leave the grid at 1 by 1 must therefore pass the heights by keyword. The empty direction
    // array and the count of 0 belong together as defaults.
    def_strict(cls, "simulate_forward", &simulate_forward, py::arg("scene"), py::arg("nx") = 1, py::arg("ny") = 1,
               py::arg("layer_heights"), py::arg("num_photons") = 10000000, py::arg("num_bands") = 1,
               py::arg("per_leaf") = false, py::arg("brf_directions") = py::array_t<float>(0),
               py::arg("num_brf_dirs") = 0, py::arg("prob_sun") = 1.0f, py::arg("max_depth") = 16,
               py::arg("terrain_instance_id") = -1, py::arg("track_incident") = false, py::arg("decompose") = false,
               py::arg("progress") = py::none(),
               doc_text({kForwardSummary, kOptixForwardExtent, kArgsHeading, kOptixSceneArg, kGridArgs,
                         kLayerHeightsArg, kNumPhotonsArg, kForwardNoPhotons, kNumBandsArg, kPerLeafArg,
                         kBrfDirectionsArgs, kProbSunArg, kPhotonMaxDepthArg, kTerrainArg, kTrackIncidentArg,
                         kForwardDecomposeArg, kPhotonProgressArg, kReturnsHeading, kForwardReturns, kForwardBrfKeys,
                         kForwardBudgetKeys, kOptixForwardKeys, kExecutionKey, kRaisesHeading, kForwardRaises,
                         kPhotonLightRaises, kRequirementsRaise, kSpectralReadsRaise})
                   .c_str());
    // The grid, photon count and band count have no defaults here, unlike in simulate_forward, so
    // a caller must state all four.
    def_strict(cls, "simulate_flux", &simulate_flux, py::arg("scene"), py::arg("nx"), py::arg("ny"),
               py::arg("num_photons"), py::arg("num_bands"), py::arg("prob_sun") = 1.0f, py::arg("max_bounces") = 0,
               py::arg("max_depth") = 16, py::arg("rr_depth") = 5, py::arg("decompose") = false,
               py::arg("progress") = py::none(),
               doc_text({kFluxSummary, kOptixFluxExtent, kArgsHeading, kOptixSceneArg, kGridArgs, kNumPhotonsArg,
                         kNumBandsArg, kProbSunArg, kFluxArgs, kPhotonMaxDepthArg, kRrDepthArg, kFluxDecomposeArg,
                         kPhotonProgressArg, kReturnsHeading, kFluxReturns, kExecutionKey, kRaisesHeading, kFluxRaises,
                         kPhotonLightRaises, kRequirementsRaise, kSpectralReadsRaise})
                   .c_str());
    // The index is declared signed so that -1 can serve as the default; the method converts it to
    // unsigned just before the run.
    def_strict(cls, "simulate_four_component", &simulate_four_component, py::arg("scene"),
               py::arg("num_samples") = 64, py::arg("terrain_instance_id") = -1,
               doc_text({kFourComponentSummary, kFourComponentHow, kArgsHeading, kOptixFourComponentSceneArg,
                         kFourComponentArgs, kReturnsHeading, kFourComponentReturns, kExecutionKey, kRaisesHeading,
                         kFourComponentRaises, kFourComponentIndexRaise, kOptixFourComponentUnbuiltRaise})
                   .c_str());
}

}  // namespace tarn::bindings
