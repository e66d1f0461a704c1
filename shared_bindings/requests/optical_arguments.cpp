/*
 * Packs the Python arguments of the optical simulations into request structs. Output names are
 * parsed into flags and scalars are copied across, while arrays are first stored in the caller's
 * argument struct and then referenced from its request by pointer or view. That struct therefore
 * has to stay alive as long as the request is used. In the forward conversion, the shape checks
 * come before any request field is written.
 */
#include "shared_bindings/requests/optical_arguments.h"

#include <stdexcept>
#include <string>

#include "common/validation/requests/optical_request_checks.h"
#include "shared_bindings/requests/array_views.h"

namespace tarn::bindings {

requests::ProductRequest product_request(const py::iterable& outputs, int32_t max_output_order) {
    requests::ProductRequest r;
    // A bare string is iterated letter by letter, as any iterable; its refusal
    // says that a list of names is meant.
    const bool one_string = py::isinstance<py::str>(outputs);
    // A bare bytes object yields integers, so the type check below refuses it as int. An empty
    // string or list yields nothing, and no flag is set.
    for (const py::handle item : outputs) {
        // A name is text or its bytes; anything else is refused naming the argument.
        const bool text = py::isinstance<py::str>(item) || py::isinstance<py::bytes>(item);
        const bool raw = py::isinstance<py::bytearray>(item);
        if (!text && !raw) {
            throw std::runtime_error("outputs must hold product names (str or bytes), not " +
                                     py::str(py::type::handle_of(item).attr("__name__")).cast<std::string>());
        }
        // The cast takes str as UTF-8 and bytes unchanged, while a bytearray goes through its own
        // conversion, so all three compare against the same names.
        const std::string name =
            raw ? std::string(py::reinterpret_borrow<py::bytearray>(item)) : item.cast<std::string>();
        if (name == "radiance") continue;
        if (name == "standard_error") r.standard_error = true;
        else if (name == "event_aov") r.event_aov = true;
        else if (name == "scattering_order") r.scattering_order = true;
        else if (!one_string) throw std::invalid_argument("unknown optical output name: " + name);
        else {
            // The bare string "radiance" already stops at its first letter: the unknown name is r,
            // and the message suggests ["radiance"].
            const std::string text = outputs.cast<std::string>();
            throw std::invalid_argument("unknown optical output name: " + name +
                                        " (outputs is a list of names: pass [\"" + text + "\"], not \"" + text +
                                        "\")");
        }
    }
    r.max_output_order = max_output_order;
    return r;
}

void convert_brf_arguments(const F32ArrayC& directions, int64_t num_photons, int32_t max_depth, BrfArguments& out) {
    out.directions = directions;
    // The view is taken from the stored array, not from the parameter, so out itself keeps the
    // viewed data alive.
    out.request.directions = array_view(out.directions);
    out.request.num_photons = num_photons;
    out.request.max_depth = max_depth;
}

requests::PhotonRequest photon_request(int32_t nx, int32_t ny, int64_t num_photons, int32_t num_bands, float prob_sun,
                                       int32_t max_depth, int32_t rr_depth) {
    requests::PhotonRequest r;
    r.nx = nx;
    r.ny = ny;
    r.num_photons = num_photons;
    r.num_bands = num_bands;
    r.prob_sun = prob_sun;
    r.max_depth = max_depth;
    r.rr_depth = rr_depth;
    return r;
}

requests::FluxRequest flux_request(int32_t nx, int32_t ny, int64_t num_photons, int32_t num_bands, float prob_sun,
                                   int32_t max_bounces, int32_t max_depth, int32_t rr_depth, bool decompose) {
    requests::FluxRequest r;
    // Assigning through a base reference replaces only the PhotonRequest part; the two flux fields
    // are set separately below.
    static_cast<requests::PhotonRequest&>(r) = photon_request(nx, ny, num_photons, num_bands, prob_sun, max_depth, rr_depth);
    r.max_bounces = max_bounces;
    r.decompose = decompose;
    return r;
}

void convert_forward_arguments(int32_t nx, int32_t ny, const F32Array& layer_heights, int64_t num_photons,
                               int32_t num_bands, bool per_leaf, const F32ArrayC& brf_directions,
                               int32_t num_brf_dirs, float prob_sun, int32_t max_depth, int32_t terrain_instance_id,
                               ForwardArguments& out) {
    // The rank is checked first because shape(0) and at(k) with a single index rely on there being
    // one axis. at(k) follows the strides, so a sliced array is read correctly.
    require_one_dimensional(layer_heights);
    out.layer_heights.resize(static_cast<std::size_t>(layer_heights.shape(0)));
    for (py::ssize_t k = 0; k < layer_heights.shape(0); ++k)
        out.layer_heights[static_cast<std::size_t>(k)] = layer_heights.at(k);
    // An empty direction array skips this check even when num_brf_dirs is positive. The advice
    // text is built before the call, so also for arrays that pass.
    if (num_brf_dirs > 0 && brf_directions.size() > 0)
        require_one_dimensional(brf_directions,
                                validation::flat_directions_advice(array_view(brf_directions), "brf_directions"));
    requests::ForwardRequest& r = out.request;
    r.nx = nx;
    r.ny = ny;
    // This points into the vector held by out, so resizing that vector later would leave the
    // request with a stale pointer.
    r.layer_heights = out.layer_heights.data();
    r.layer_height_count = static_cast<int32_t>(out.layer_heights.size());
    r.num_photons = num_photons;
    r.num_bands = num_bands;
    r.per_leaf = per_leaf;
    r.prob_sun = prob_sun;
    if (num_brf_dirs > 0) {
        out.brf_directions = brf_directions;
        r.brf_directions = out.brf_directions.data();
        r.brf_direction_values = out.brf_directions.size();
        r.num_brf_dirs = num_brf_dirs;
    }
    r.max_depth = max_depth;
    // No argument carries rr_depth here, so every forward request gets 3, unlike photon_request,
    // which takes it from its caller.
    r.rr_depth = 3;
    r.terrain_instance_id = terrain_instance_id;
}

}  // namespace tarn::bindings
