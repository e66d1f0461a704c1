/*
 * Turns native photon results into Python dictionaries, with shapes taken from the result's own
 * dimensions. Three helpers carry the arrays: maps are padded or cut to a fixed shape, leaf values
 * become whole rows, and budget tallies are cut to the band count. Keys are inserted in
 * publication order, which a Python dictionary keeps, so moving a statement changes what callers
 * iterate over.
 */
#include "shared_bindings/results/photon_result_dicts.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/execution/execution_record_dict.h"

namespace tarn::bindings {
namespace {

using Tally = std::pair<const char*, const std::vector<float>*>;

// Rows of `bands` values; a whole number of rows only.
py::array_t<float> rows_of(const std::vector<float>& values, int32_t bands) {
    // At least 1, so that the divisions below never divide by zero; with 0 bands the values come
    // out as a single column.
    const auto b = static_cast<std::size_t>(std::max(bands, 1));
    // Integer division drops an incomplete last row: 10 values in 4 bands copy 10 / 4 * 4 = 8 and
    // give shape (2, 4).
    return to_numpy(std::vector<float>(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / b * b)),
                    {static_cast<py::ssize_t>(values.size() / b), static_cast<py::ssize_t>(b)});
}

// The first `bands` values of each budget tally that is not empty.
void add_band_tallies(py::dict& out, std::initializer_list<Tally> tallies, int32_t bands) {
    for (const auto& [key, v] : tallies) {
        if (v->empty()) continue;
        // The clamp to 0 comes before the unsigned cast, where a negative count would turn into a
        // huge one. With 0 bands a tally that is not empty still gets its key, with an empty
        // array.
        const std::size_t n = std::min(v->size(), static_cast<std::size_t>(std::max(bands, 0)));
        out[key] = to_numpy(std::vector<float>(v->begin(), v->begin() + static_cast<std::ptrdiff_t>(n)));
    }
}

// A zero-filled array of `shape` holding as much of `values` as fits, so the
// published array never reads past the native one.
template <class T>
py::array_t<T> zero_padded(const std::vector<T>& values, std::vector<py::ssize_t> shape) {
    py::array_t<T> out(shape);
    const auto n = static_cast<std::size_t>(out.size());
    // A new array's memory is uninitialised, so the fill must cover what the copy leaves: shape
    // (2, 2, 3) has 12 entries, and 7 native values leave the last 5 at zero.
    std::fill_n(out.mutable_data(), n, T{});
    std::copy_n(values.data(), std::min(n, values.size()), out.mutable_data());
    return out;
}

}  // namespace

py::dict flux_result_dict(const results::FluxResult& r, bool decompose) {
    const std::vector<py::ssize_t> map{r.ny, r.nx, r.num_bands};
    py::dict out;
    out["downwelling"] = zero_padded(r.downwelling, map);
    out["upwelling"] = zero_padded(r.upwelling, map);
    // Unlike the optional maps below, these two are not tested for being empty: a decomposed
    // request whose vectors hold nothing gets full maps of zeros.
    if (decompose) {
        out["downwelling_direct"] = zero_padded(r.downwelling_direct, map);
        out["downwelling_diffuse"] = zero_padded(r.downwelling_diffuse, map);
    }
    if (!r.grid.empty()) out["grid"] = zero_padded(r.grid, map);
    if (!r.leaf.empty()) out["leaf"] = rows_of(r.leaf, r.num_bands);
    add_band_tallies(out, {{"terrain", &r.terrain}, {"escaped", &r.escaped}, {"incident", &r.incident}}, r.num_bands);
    if (!r.grid_direct.empty()) out["grid_direct"] = zero_padded(r.grid_direct, map);
    if (!r.grid_diffuse.empty()) out["grid_diffuse"] = zero_padded(r.grid_diffuse, map);
    out["_execution"] = execution_record_dict(r.execution);
    return out;
}

py::dict forward_result_dict(const results::ForwardResult& r, bool leaf_requested, int32_t num_brf_dirs,
                             ForwardGridSplit split) {
    const std::vector<py::ssize_t> grid{r.layers, r.ny, r.nx, r.bands};
    py::dict out;
    out["grid"] = zero_padded(r.grid, grid);
    // Here the request alone decides, so both keys appear, zero-filled if the run left the vectors
    // empty.
    if (split.after_grid && split.requested) {
        out["grid_direct"] = zero_padded(r.grid_direct, grid);
        out["grid_diffuse"] = zero_padded(r.grid_diffuse, grid);
    }
    if (leaf_requested && !r.leaf.empty()) out["leaf"] = rows_of(r.leaf, r.bands);
    // The row count comes from the caller, not from the result: with the default of 0 directions
    // the array has shape (0, bands) whatever r.brf holds.
    if (!r.brf.empty()) out["brf"] = zero_padded(r.brf, {num_brf_dirs, r.bands});
    add_band_tallies(out,
                     {{"albedo", &r.albedo}, {"terrain", &r.terrain}, {"escaped", &r.escaped}, {"incident", &r.incident}},
                     r.bands);
    // In this layout `requested` is not read; each part is published on its own when it holds
    // values.
    if (!split.after_grid) {
        if (!r.grid_direct.empty()) out["grid_direct"] = zero_padded(r.grid_direct, grid);
        if (!r.grid_diffuse.empty()) out["grid_diffuse"] = zero_padded(r.grid_diffuse, grid);
    }
    out["_execution"] = execution_record_dict(r.execution);
    return out;
}

py::dict four_component_result_dict(const results::FourComponentResult& r) {
    // Negative dimensions become 0, which gives empty arrays under both keys.
    const py::ssize_t h = std::max(r.height, 0), w = std::max(r.width, 0);
    py::dict out;
    out["labels"] = zero_padded(r.labels, {h, w});
    out["fractions"] = zero_padded(r.fractions, {h, w, py::ssize_t{4}});
    out["_execution"] = execution_record_dict(r.execution);
    return out;
}

}  // namespace tarn::bindings
