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
#include "embree/bindings/progress_callback.h"
#include "embree/bindings/released_render.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_renderer.h"
#include "embree/integrators/backward/brf_renderer.h"
#include "embree/integrators/backward/four_component_classification.h"
#include "embree/integrators/photons/flux_renderer.h"
#include "embree/integrators/photons/forward_renderer.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/requests/optical_arguments.h"
#include "shared_bindings/execution/execution_record_dict.h"
#include "shared_bindings/execution/image_result_dict.h"

namespace tarn::bindings {
namespace {

using embree::EmbreeSceneManager;

py::dict simulate_cpu(const EmbreeSceneManager& scene, int32_t spp, int32_t max_depth, const py::object& progress,
                      const py::iterable& outputs, int32_t max_output_order) {
    const embree::ProgressCallback callback = make_progress_callback(progress);
    requests::BackwardRequest request;
    request.products = product_request(outputs, max_output_order);
    request.spp = spp;
    request.max_depth = max_depth;
    request.rr_depth = 5;
    const backend::SceneRead use(scene.use_guard());
    const backend::ImageResult r = run_released([&] { return embree::render_backward(scene, request, callback); });
    if (r.native_error_flags != 0) raise_transport_failure(r.execution, static_cast<uint32_t>(r.native_error_flags));
    return image_result_dict(r);
}

py::dict simulate_brf_cpu(const EmbreeSceneManager& scene, const F32ArrayC& directions, int64_t num_photons,
                          int32_t max_depth, const py::object& progress) {
    BrfArguments args;
    convert_brf_arguments(directions, num_photons, max_depth, args);
    const embree::ProgressCallback callback = make_progress_callback(progress);
    // Each view is rendered through a sensor of its own: the scene's sensor
    // is never changed, so the call only reads the scene.
    const backend::SceneRead use(scene.use_guard());
    const embree::BrfResult r = run_released([&] { return embree::render_brf(scene, args.request, callback); });
    // An aborted render is no BRF.
    if (r.native_error_flags != 0) raise_transport_failure(r.execution, static_cast<uint32_t>(r.native_error_flags));
    py::dict out;
    out["brf"] = to_numpy(r.brf, {r.views, r.bands});
    out["_execution"] = execution_record_dict(r.execution);
    return out;
}

py::dict simulate_forward_cpu(const EmbreeSceneManager& scene, int32_t nx, int32_t ny, const F32Array& layer_heights,
                              int64_t num_photons, int32_t num_bands, bool per_leaf, const F32ArrayC& brf_directions,
                              int32_t num_brf_dirs, float prob_sun, int32_t max_depth, int32_t terrain_instance_id,
                              const py::object& progress) {
    ForwardArguments args;
    convert_forward_arguments(nx, ny, layer_heights, num_photons, num_bands, per_leaf, brf_directions, num_brf_dirs,
                              prob_sun, max_depth, terrain_instance_id, args);
    const embree::ProgressCallback callback = make_progress_callback(progress);
    const backend::SceneRead use(scene.use_guard());
    const embree::ForwardResult r = run_released([&] { return embree::render_forward(scene, args.request, callback); });
    py::dict out;
    out["grid"] = to_numpy(r.grid, {r.layers, r.ny, r.nx, r.bands});
    if (per_leaf && !r.leaf.empty())
        out["leaf"] = to_numpy(r.leaf, {static_cast<py::ssize_t>(r.leaf.size() / static_cast<std::size_t>(num_bands)),
                                      num_bands});
    if (!r.brf.empty()) out["brf"] = to_numpy(r.brf, {num_brf_dirs, num_bands});
    for (const auto& [key, v] : {std::pair<const char*, const std::vector<float>*>{"albedo", &r.albedo},
                                 {"terrain", &r.terrain}, {"escaped", &r.escaped}, {"incident", &r.incident}})
        if (!v->empty()) out[key] = to_numpy(*v, {num_bands});
    if (!r.grid_direct.empty()) out["grid_direct"] = to_numpy(r.grid_direct, {r.layers, r.ny, r.nx, r.bands});
    if (!r.grid_diffuse.empty()) out["grid_diffuse"] = to_numpy(r.grid_diffuse, {r.layers, r.ny, r.nx, r.bands});
    out["_execution"] = execution_record_dict(r.execution);
    return out;
}

py::dict simulate_flux_cpu(const EmbreeSceneManager& scene, int32_t nx, int32_t ny, int64_t num_photons, int32_t num_bands,
                           float prob_sun, int32_t max_bounces, int32_t max_depth, int32_t rr_depth, bool decompose,
                           const py::object& progress) {
    const embree::ProgressCallback callback = make_progress_callback(progress);
    const backend::SceneRead use(scene.use_guard());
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
    const embree::FluxResult r = run_released([&] { return embree::render_flux(scene, request, callback); });
    const std::vector<py::ssize_t> map{r.ny, r.nx, r.num_bands};
    py::dict out;
    out["downwelling"] = to_numpy(r.downwelling, map);
    out["upwelling"] = to_numpy(r.upwelling, map);
    if (decompose) {
        out["downwelling_direct"] = to_numpy(r.downwelling_direct, map);
        out["downwelling_diffuse"] = to_numpy(r.downwelling_diffuse, map);
    }
    if (!r.grid.empty()) out["grid"] = to_numpy(r.grid, map);
    if (!r.leaf.empty())
        out["leaf"] = to_numpy(r.leaf, {static_cast<py::ssize_t>(r.leaf.size() / static_cast<std::size_t>(r.num_bands)),
                                      r.num_bands});
    for (const auto& [key, v] : {std::pair<const char*, const std::vector<float>*>{"terrain", &r.terrain},
                                 {"escaped", &r.escaped}, {"incident", &r.incident}})
        if (!v->empty()) out[key] = to_numpy(*v, {r.num_bands});
    if (!r.grid_direct.empty()) out["grid_direct"] = to_numpy(r.grid_direct, map);
    if (!r.grid_diffuse.empty()) out["grid_diffuse"] = to_numpy(r.grid_diffuse, map);
    out["_execution"] = execution_record_dict(r.execution);
    return out;
}

// A zero-filled array of `shape` holding as much of `values` as fits, so the
// published array never reads past the native one.
template <class T>
py::array_t<T> zero_padded(const std::vector<T>& values, std::vector<py::ssize_t> shape) {
    py::array_t<T> out(shape);
    const auto n = static_cast<std::size_t>(out.size());
    std::fill_n(out.mutable_data(), n, T{});
    std::copy_n(values.data(), std::min(n, values.size()), out.mutable_data());
    return out;
}

py::dict simulate_four_component_cpu(const EmbreeSceneManager& scene, int32_t num_samples, int32_t terrain_instance_id,
                                     int32_t num_threads) {
    const backend::SceneRead use(scene.use_guard());
    requests::FourComponentRequest request;
    request.num_samples = num_samples;
    request.terrain_instance_id = terrain_instance_id;
    request.num_threads = num_threads;
    const embree::FourComponentResult r =
        run_released([&] { return embree::simulate_four_component(scene, request); });
    const py::ssize_t h = std::max(r.height, 0), w = std::max(r.width, 0);
    py::dict out;
    out["labels"] = zero_padded(r.labels, {h, w});
    out["fractions"] = zero_padded(r.fractions, {h, w, py::ssize_t{4}});
    out["_execution"] = execution_record_dict(r.execution);
    return out;
}

}  // namespace

void bind_embree_optical(py::module_& m) {
    m.def("simulate_cpu", &simulate_cpu, py::arg("scene"), py::arg("spp") = 16, py::arg("max_depth") = 16,
          py::arg("progress") = py::none(), py::arg("outputs") = py::make_tuple("radiance"),
          py::arg("max_output_order") = 0);
    m.def("simulate_brf_cpu", &simulate_brf_cpu, py::arg("scene"), py::arg("directions"), py::arg("num_photons"),
          py::arg("max_depth") = 16, py::arg("progress") = py::none());
    m.def("simulate_forward_cpu", &simulate_forward_cpu, py::arg("scene"), py::arg("nx") = 1, py::arg("ny") = 1,
          py::arg("layer_heights"), py::arg("num_photons") = 10000000, py::arg("num_bands") = 1,
          py::arg("per_leaf") = false, py::arg("brf_directions") = py::array_t<float>(0), py::arg("num_brf_dirs") = 0,
          py::arg("prob_sun") = 1.0, py::arg("max_depth") = 16, py::arg("terrain_instance_id") = -1,
          py::arg("progress") = py::none());
    m.def("simulate_flux_cpu", &simulate_flux_cpu, py::arg("scene"), py::arg("nx"), py::arg("ny"),
          py::arg("num_photons"), py::arg("num_bands"), py::arg("prob_sun") = 1.0, py::arg("max_bounces") = 0,
          py::arg("max_depth") = 16, py::arg("rr_depth") = 5, py::arg("decompose") = false,
          py::arg("progress") = py::none());
    py::options docstring_only;  // the documented text is the whole docstring
    docstring_only.disable_function_signatures();
    m.def("simulate_four_component_cpu", &simulate_four_component_cpu,
          "Run FourComponentImager sunlit/shaded leaf/soil classification on the Embree CPU backend (Orthographic "
          "sensor only). Returns a dict with 'labels' uint8[height, width] (0-4) and 'fractions' float32[height, "
          "width, 4].",
          py::arg("scene"), py::arg("num_samples") = 64, py::arg("terrain_instance_id") = -1,
          py::arg("num_threads") = 0);
}

}  // namespace tarn::bindings
