/*
 * Turns a set of sample structures into one array per member, so that row i of each per-sample
 * array describes sample i. Scalar and vector members go through the same template, which takes a
 * column count and a getter. The offsets and candidate counts belong to the set as a whole and are
 * converted directly.
 */
#include "shared_bindings/turbid/turbid_leaf_area_sample_packing.h"

#include <pybind11/numpy.h>

#include <vector>

#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {
namespace {

using turbid::TurbidLeafAreaSample;

// A new [n] or [n, width] array whose row i holds get(sample i, column).
template <class T, class Get>
py::array_t<T> per_sample(const std::vector<TurbidLeafAreaSample>& samples, py::ssize_t width, Get get) {
    const auto n = static_cast<py::ssize_t>(samples.size());
    // A width of 1 gives shape [n] rather than [n, 1]. Five samples give [5] for a scalar member
    // and [5, 3] for a position.
    py::array_t<T> out(width == 1 ? std::vector<py::ssize_t>{n} : std::vector<py::ssize_t>{n, width});
    T* values = out.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i) {
        // The new array is contiguous and row-major, so it can be filled through a flat index:
        // with width 3, column 1 of row 2 lands at 2 * 3 + 1 = 7.
        for (py::ssize_t k = 0; k < width; ++k) values[i * width + k] = get(samples[i], k);
    }
    return out;
}

}  // namespace

py::dict pack_turbid_leaf_area_samples(const turbid::TurbidLeafAreaSampleSet& set) {
    const std::vector<TurbidLeafAreaSample>& s = set.samples;
    using S = const TurbidLeafAreaSample&;
    py::dict d;
    d["semantics"] = py::str("scientific_leaf_area_integration_point");
    d["domain_revision"] = py::int_(set.domain_revision);
    d["geometry_revision"] = py::int_(set.geometry_revision);
    d["sampling_revision"] = py::int_(set.sampling_revision);
    // The element type is spelled out because it appears in none of the arguments and cannot be
    // deduced. It also fixes the NumPy type, so identifiers stay 64-bit integers.
    d["sample_id"] = per_sample<uint64_t>(s, 1, [](S x, py::ssize_t) { return x.sample_id; });
    d["position"] = per_sample<float>(s, 3, [](S x, py::ssize_t k) { return x.position[k]; });
    d["normal"] = per_sample<float>(s, 3, [](S x, py::ssize_t k) { return x.normal[k]; });
    d["weight"] = per_sample<float>(s, 1, [](S x, py::ssize_t) { return x.weight; });
    d["instance_id"] = per_sample<uint64_t>(s, 1, [](S x, py::ssize_t) { return x.instance_id; });
    d["model_id"] = per_sample<uint64_t>(s, 1, [](S x, py::ssize_t) { return x.model_id; });
    d["medium_id"] = per_sample<uint64_t>(s, 1, [](S x, py::ssize_t) { return x.medium_id; });
    // The width is given by hand, and the getter is called for every column below it, so it must
    // match the member's length.
    d["property_ids"] = per_sample<uint64_t>(s, 4, [](S x, py::ssize_t k) { return x.property_ids[k]; });
    d["owner_offsets"] = to_numpy(set.owner_offsets);
    d["candidates_tested"] = to_numpy(set.candidates_tested);
    return d;
}

}  // namespace tarn::bindings
