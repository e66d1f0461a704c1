#pragma once
// The Python arguments of the optical simulation functions as request
// structs (common/requests), the same in every module: names become flags,
// arrays become views of arrays held here.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "common/requests/backward_request.h"
#include "common/requests/brf_request.h"
#include "common/requests/flux_request.h"
#include "common/requests/forward_request.h"
#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {

// "radiance" asks for nothing more; "standard_error", "event_aov" and
// "scattering_order" set their flags; any other name is a ValueError
// "unknown optical output name: " + name (for a bare string, which is read
// letter by letter, followed by the list it should have been).
requests::ProductRequest product_request(const py::iterable& outputs, int32_t max_output_order);

// The photon part every forward-photon request shares.
requests::PhotonRequest photon_request(int32_t nx, int32_t ny, int64_t num_photons, int32_t num_bands, float prob_sun,
                                       int32_t max_depth, int32_t rr_depth);

requests::FluxRequest flux_request(int32_t nx, int32_t ny, int64_t num_photons, int32_t num_bands, float prob_sun,
                                   int32_t max_bounces, int32_t max_depth, int32_t rr_depth, bool decompose);

struct BrfArguments {
    F32ArrayC directions;
    requests::BrfRequest request;
};
void convert_brf_arguments(const F32ArrayC& directions, int64_t num_photons, int32_t max_depth, BrfArguments& out);

// The layer heights are copied (any strides); BRF directions count only when
// num_brf_dirs is positive.
struct ForwardArguments {
    std::vector<float> layer_heights;
    F32ArrayC brf_directions;
    requests::ForwardRequest request;
};
void convert_forward_arguments(int32_t nx, int32_t ny, const F32Array& layer_heights, int64_t num_photons,
                               int32_t num_bands, bool per_leaf, const F32ArrayC& brf_directions,
                               int32_t num_brf_dirs, float prob_sun, int32_t max_depth, int32_t terrain_instance_id,
                               ForwardArguments& out);

}  // namespace tarn::bindings
