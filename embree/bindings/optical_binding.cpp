// Optical simulation functions of the CPU module: backward images and BRF,
// forward photons, irradiance maps and four-component images.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

#include "common/validation/value_rules.h"
#include "embree/bindings/embree_bindings.h"
#include "shared_bindings/execution/host_errors.h"
#include "shared_bindings/execution/progress_callback.h"
#include "shared_bindings/execution/released_render.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_renderer.h"
#include "embree/integrators/backward/brf_renderer.h"
#include "embree/integrators/backward/four_component_classification.h"
#include "embree/integrators/photons/flux_renderer.h"
#include "embree/integrators/photons/forward_renderer.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/docs/doc_text.h"
#include "shared_bindings/docs/four_component_docs.h"
#include "shared_bindings/docs/optical_simulation_docs.h"
#include "shared_bindings/integer_arguments.h"
#include "shared_bindings/requests/optical_arguments.h"
#include "shared_bindings/execution/execution_record_dict.h"
#include "shared_bindings/execution/image_result_dict.h"
#include "shared_bindings/results/photon_result_dicts.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace tarn::bindings {
namespace {

using embree::EmbreeSceneManager;

// The arguments are converted first, then the scene is held, then the renderer runs without the
// interpreter lock. An argument that fails to convert therefore ends the call before the scene is
// held or rendering starts.
py::dict simulate_cpu(const EmbreeSceneManager& scene, const py::object& spp_arg, int32_t max_depth,
                      const py::object& progress, const py::iterable& outputs, int32_t max_output_order) {
    // spp is declared as a Python object, so integer_argument, not pybind11's own caster, decides
    // which values are accepted as an int32_t.
    const int32_t spp = integer_argument<int32_t>(spp_arg, "spp");
    // callback is made and destroyed outside run_released, hence with the interpreter lock held,
    // which any Python reference inside it would need.
    const embree::ProgressCallback callback = make_progress_callback(progress);
    requests::BackwardRequest request;
    request.products = product_request(outputs, max_output_order);
    request.spp = spp;
    request.max_depth = max_depth;
    // rr_depth is fixed at 5 and not open to the caller, whereas simulate_flux_cpu takes it as an
    // argument with 5 as the default.
    request.rr_depth = 5;
    const backend::SceneRead use(scene.use_guard());
    // The lambda runs without the interpreter lock, so code inside it must not touch Python
    // objects unless it takes the lock again. It captures by reference, which holds because
    // run_released does not return before the lambda has finished.
    const backend::ImageResult r = run_released([&] { return embree::render_backward(scene, request, callback); });
    // Checked after run_released has returned, because raising a Python error needs the
    // interpreter lock. A nonzero value takes this path before the image is converted.
    if (r.native_error_flags != 0) raise_transport_failure(r.execution, static_cast<uint32_t>(r.native_error_flags));
    return image_result_dict(r, request.products);
}

py::dict simulate_brf_cpu(const EmbreeSceneManager& scene, const F32ArrayC& directions,
                          const py::object& num_photons_arg, int32_t max_depth, const py::object& progress) {
    // 64 bits leave room for counts beyond int32_t, whose largest value is 2147483647: 3000000000
    // photons still fit.
    const int64_t num_photons = integer_argument<int64_t>(num_photons_arg, "num_photons");
    BrfArguments args;
    // Fills args in place; the renderer reads the request inside it by reference, so args must
    // outlive the run.
    convert_brf_arguments(directions, num_photons, max_depth, args);
    const embree::ProgressCallback callback = make_progress_callback(progress);
    // Each view is rendered through a sensor of its own: the scene's sensor
    // is never changed, so the call only reads the scene.
    const backend::SceneRead use(scene.use_guard());
    const embree::BrfResult r = run_released([&] { return embree::render_brf(scene, args.request, callback); });
    // An aborted render is no BRF.
    if (r.native_error_flags != 0) raise_transport_failure(r.execution, static_cast<uint32_t>(r.native_error_flags));
    py::dict out;
    // r.brf is a flat run of values that gets the shape views by bands, so its length must be
    // their product: 3 views and 4 bands take 12 values.
    out["brf"] = to_numpy(r.brf, {r.views, r.bands});
    out["_execution"] = execution_record_dict(r.execution);
    return out;
}

// per_leaf and num_brf_dirs are used twice, for the request and again for forward_result_dict, so
// the dict is built for the same options the run was given.
py::dict simulate_forward_cpu(const EmbreeSceneManager& scene, int32_t nx, int32_t ny, const F32Array& layer_heights,
                              const py::object& num_photons_arg, int32_t num_bands, bool per_leaf,
                              const F32ArrayC& brf_directions, int32_t num_brf_dirs, float prob_sun, int32_t max_depth,
                              int32_t terrain_instance_id, const py::object& progress) {
    const int64_t num_photons = integer_argument<int64_t>(num_photons_arg, "num_photons");
    ForwardArguments args;
    convert_forward_arguments(nx, ny, layer_heights, num_photons, num_bands, per_leaf, brf_directions, num_brf_dirs,
                              prob_sun, max_depth, terrain_instance_id, args);
    const embree::ProgressCallback callback = make_progress_callback(progress);
    const backend::SceneRead use(scene.use_guard());
    const results::ForwardResult r = run_released([&] { return embree::render_forward(scene, args.request, callback); });
    return forward_result_dict(r, per_leaf, num_brf_dirs);
}

py::dict simulate_flux_cpu(const EmbreeSceneManager& scene, int32_t nx, int32_t ny, const py::object& num_photons_arg,
                           int32_t num_bands, float prob_sun, int32_t max_bounces, int32_t max_depth, int32_t rr_depth,
                           bool decompose, const py::object& progress) {
    const int64_t num_photons = integer_argument<int64_t>(num_photons_arg, "num_photons");
    const embree::ProgressCallback callback = make_progress_callback(progress);
    // Here the request is built with the guard already held; if flux_request throws, unwinding
    // gives the guard up.
    const backend::SceneRead use(scene.use_guard());
    const requests::FluxRequest request =
        flux_request(nx, ny, num_photons, num_bands, prob_sun, max_bounces, max_depth, rr_depth, decompose);
    const results::FluxResult r = run_released([&] { return embree::render_flux(scene, request, callback); });
    // decompose must be the value that went into the request, since the dict is laid out by it and
    // not by a mark in the result.
    return flux_result_dict(r, decompose);
}

// There is no progress callback here, so the call reports nothing to Python while it runs;
// run_released still watches for Ctrl-C through PythonInterrupts. A num_threads of 0, the default,
// is handed on to the simulation as it is.
py::dict simulate_four_component_cpu(const EmbreeSceneManager& scene, int32_t num_samples, int32_t terrain_instance_id,
                                     int32_t num_threads) {
    const backend::SceneRead use(scene.use_guard());
    requests::FourComponentRequest request;
    request.num_samples = num_samples;
    request.terrain_instance_id = terrain_instance_id;
    request.num_threads = num_threads;
    const results::FourComponentResult r =
        run_released([&] { return embree::simulate_four_component(scene, request); });
    return four_component_result_dict(r);
}

}  // namespace

// The scene class must exist before this runs, because pybind11 writes the parameter types into a
// function's signature when the function is registered. bind_embree_scene calls it with the class
// already made.
void bind_embree_optical(py::module_& m) {
    using namespace docs;
    // The default for outputs is one tuple made at registration and shared by later calls; a tuple
    // cannot be changed, so one call cannot alter it for the next.
    def_strict(m, "simulate_cpu", &simulate_cpu, py::arg("scene"), py::arg("spp") = 16, py::arg("max_depth") = 16,
               py::arg("progress") = py::none(), py::arg("outputs") = py::make_tuple("radiance"),
               py::arg("max_output_order") = 0,
               doc_text({kBackwardSummary, kArgsHeading, kCpuSceneArg, kBackwardSppArg, kBackwardMaxDepthArg,
                         kPassProgressArg, kBackwardOutputsArg, kBackwardMaxOrderArg, kReturnsHeading, kBackwardReturns,
                         kEmptySensorImage, kExecutionKey, kRaisesHeading, kBackwardRaises, kRequirementsRaise,
                         kSpectralReadsRaise})
                   .c_str());
    def_strict(m, "simulate_brf_cpu", &simulate_brf_cpu, py::arg("scene"), py::arg("directions"),
               py::arg("num_photons"), py::arg("max_depth") = 16, py::arg("progress") = py::none(),
               doc_text({kBrfSummary, kArgsHeading, kCpuSceneArg, kBrfArgs, kReturnsHeading, kBrfReturns, kExecutionKey,
                         kRaisesHeading, kBrfRaises, kRequirementsRaise, kSpectralReadsRaise})
                   .c_str());
    // layer_heights has no default although nx and ny before it do, so a caller who leaves those
    // two out has to pass it by keyword. The defaults for brf_directions and num_brf_dirs belong
    // together: an empty array and a count of 0.
    def_strict(m, "simulate_forward_cpu", &simulate_forward_cpu, py::arg("scene"), py::arg("nx") = 1, py::arg("ny") = 1,
               py::arg("layer_heights"), py::arg("num_photons") = 10000000, py::arg("num_bands") = 1,
               py::arg("per_leaf") = false, py::arg("brf_directions") = py::array_t<float>(0),
               py::arg("num_brf_dirs") = 0, py::arg("prob_sun") = 1.0, py::arg("max_depth") = 16,
               py::arg("terrain_instance_id") = -1, py::arg("progress") = py::none(),
               doc_text({kForwardSummary, kForwardTileExtent, kArgsHeading, kCpuSceneArg, kGridArgs, kLayerHeightsArg,
                         kNumPhotonsArg, kForwardNoPhotons, kCpuNumBandsArg, kPerLeafArg, kBrfDirectionsArgs,
                         kProbSunArg, kPhotonMaxDepthArg, kTerrainArg, kPhotonProgressArg, kReturnsHeading,
                         kForwardReturns, kForwardBrfKeys, kForwardBudgetKeys, kCpuForwardKeys, kExecutionKey,
                         kRaisesHeading, kForwardRaises, kPhotonLightRaises, kRequirementsRaise, kSpectralReadsRaise})
                   .c_str());
    // nx, ny, num_photons and num_bands have no defaults here, unlike in simulate_forward_cpu,
    // where they are 1, 1, 10000000 and 1.
    def_strict(m, "simulate_flux_cpu", &simulate_flux_cpu, py::arg("scene"), py::arg("nx"), py::arg("ny"),
               py::arg("num_photons"), py::arg("num_bands"), py::arg("prob_sun") = 1.0, py::arg("max_bounces") = 0,
               py::arg("max_depth") = 16, py::arg("rr_depth") = 5, py::arg("decompose") = false,
               py::arg("progress") = py::none(),
               doc_text({kFluxSummary, kFluxTileExtent, kArgsHeading, kCpuSceneArg, kGridArgs, kNumPhotonsArg,
                         kCpuNumBandsArg, kProbSunArg, kFluxArgs, kPhotonMaxDepthArg, kRrDepthArg, kFluxDecomposeArg,
                         kPhotonProgressArg, kReturnsHeading, kFluxReturns, kCpuFluxAbsorptionHeading,
                         kFluxAbsorptionKeys, kExecutionKey, kRaisesHeading, kFluxRaises, kPhotonLightRaises,
                         kRequirementsRaise, kSpectralReadsRaise})
                   .c_str());
    // The doc text stands before the arguments here; pybind11 tells the two apart by type, so what
    // matters is the order of the py::arg entries among themselves.
    def_strict(m, "simulate_four_component_cpu", &simulate_four_component_cpu,
               doc_text({kFourComponentSummary, kFourComponentHow, kArgsHeading, kCpuFourComponentSceneArg,
                         kFourComponentArgs, kFourComponentThreadsArg, kReturnsHeading, kFourComponentReturns,
                         kExecutionKey, kRaisesHeading, kCpuFourComponentRaises, kFourComponentIndexRaise,
                         kFourComponentUnbuiltRaise})
                   .c_str(),
               py::arg("scene"), py::arg("num_samples") = 64, py::arg("terrain_instance_id") = -1,
               py::arg("num_threads") = 0);
}

}  // namespace tarn::bindings
