/*
 * Reads the SIF finalisation's request into a view and shapes its flat result columns into arrays.
 * Float inputs and the validity mask stay in NumPy arrays that the struct holds, while the index
 * inputs are copied into vectors of its own. The selected absorption and its validity mask form an
 * optional group that is either complete or absent. Conversion comes first, then the shape checks,
 * then the view, since the view's buffers keep a pointer and a count but no shape.
 */
#include "shared_bindings/process/sif_process_request.h"

#include <algorithm>
#include <stdexcept>

#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {
namespace {

// The value under `key` converted, or an empty array of `rank` when the key is absent.
template <class T>
ConvertedArray<T> optional_array(const py::dict& request, const char* key, std::size_t rank) {
    if (request.contains(key)) return converted_array<T>(request, key);
    // The placeholder has size 0 but the usual rank, so rank 2 gives shape [0, 0]. The reader
    // tells an absent input from a given one by that size.
    return ConvertedArray<T>(std::vector<py::ssize_t>(rank, 0));
}

// The rank comparison has to come first: std::equal walks a.ndim() extents and would run past the
// end of b's if b had fewer.
bool same_shape(const py::array& a, const py::array& b) {
    return a.ndim() == b.ndim() && std::equal(a.shape(), a.shape() + a.ndim(), b.shape());
}

}  // namespace

SifProcessRequest read_sif_process_request(const py::dict& request) {
    SifProcessRequest out;
    // Five arrays are always pushed; the optional "element_phi_f" can make a sixth.
    out.arrays.reserve(5);
    out.arrays.push_back(converted_array<float>(request, "absorbed_top"));
    out.arrays.push_back(converted_array<float>(request, "absorbed_bottom"));
    out.arrays.push_back(optional_array<float>(request, "selected_absorbed_top", 2));
    out.arrays.push_back(optional_array<float>(request, "selected_absorbed_bottom", 2));
    out.partition_valid = optional_array<uint8_t>(request, "absorption_partition_valid", 1);
    // Index arrays are only locals here and are copied below, so they take no slot in out.arrays.
    // That is why "material_phi_f", pushed next, lands at index 4.
    const ConvertedArray<int32_t> material_ids = converted_array<int32_t>(request, "material_ids");
    out.arrays.push_back(converted_array<float>(request, "material_phi_f"));
    const ConvertedArray<int32_t> selected = converted_array<int32_t>(request, "selected_band_indices");

    const ConvertedArray<float>& top = out.arrays[0];
    const ConvertedArray<float>& bottom = out.arrays[1];
    const ConvertedArray<float>& selected_top = out.arrays[2];
    const ConvertedArray<float>& selected_bottom = out.arrays[3];
    const ConvertedArray<float>& material_phi_f = out.arrays[4];
    if (top.ndim() != 2 || !same_shape(top, bottom))
        throw std::invalid_argument("absorbed_top and absorbed_bottom must have matching shape [element, band]");
    if (material_ids.ndim() != 1 || material_ids.shape(0) != top.shape(0))
        throw std::invalid_argument("material_ids must have shape [element]");
    if (material_phi_f.ndim() != 1 || selected.ndim() != 1)
        throw std::invalid_argument("material_phi_f and selected_band_indices must be rank one");
    // A rank-0 value holds one element, so only arrays of rank 1 or more can be empty.
    const bool partition = selected_top.size() != 0 || selected_bottom.size() != 0 || out.partition_valid.size() != 0;
    // One non-empty member makes all three required. With absorbed_top of shape [10, 4], giving
    // only "selected_absorbed_top" as [10, 4] leaves the bottom array at [0, 0], which fails the
    // match. With none of them given, the test is skipped.
    if (partition && !(same_shape(selected_top, top) && same_shape(selected_bottom, top) &&
                       out.partition_valid.ndim() == 1 && out.partition_valid.shape(0) == top.shape(0)))
        throw std::invalid_argument(
            "selected SIF absorption must match [element, band] and absorption_partition_valid must match [element]");

    backend::SifProcessRequestView& view = out.view;
    // An extent beyond 32 bits wraps here; validate then refuses the view,
    // whose buffer counts keep the full extents.
    view.n_elements = static_cast<int32_t>(top.shape(0));
    view.n_bands = static_cast<int32_t>(top.shape(1));
    view.n_selected_bands = static_cast<int32_t>(selected.size());
    view.n_materials = static_cast<int32_t>(material_phi_f.size());
    view.absorbed_top = buffer_of(top);
    view.absorbed_bottom = buffer_of(bottom);
    // Without the partition the three buffers keep their defaults, so the placeholders do not
    // reach the view.
    if (partition) {
        view.selected_absorbed_top = buffer_of(selected_top);
        view.selected_absorbed_bottom = buffer_of(selected_bottom);
        view.absorption_partition_valid = buffer_of(out.partition_valid);
    }
    out.material_ids = flat_values(material_ids);
    out.selected_band_indices = flat_values(selected);
    // Points at the copy and not at the NumPy array, so the vector must not grow or be reassigned
    // from here on.
    view.material_ids = {out.material_ids.data(), out.material_ids.size()};
    view.material_phi_f = buffer_of(material_phi_f);
    view.selected_band_indices = {out.selected_band_indices.data(), out.selected_band_indices.size()};

    // None counts the same as a missing key.
    if (request.contains("element_phi_f") && !py::object(request["element_phi_f"]).is_none()) {
        // This push may exceed the reserved five and move the vector's elements, so top, bottom
        // and the other references above must not be used after it. The view is unaffected: its
        // pointers lead to the NumPy data, not to the handles in the vector.
        out.arrays.push_back(converted_array<float>(request, "element_phi_f"));
        // Only the rank is tested at this point; the length is not compared with the element count
        // here.
        if (out.arrays.back().ndim() != 1) throw std::invalid_argument("element_phi_f must have shape [element]");
        view.element_phi_f = buffer_of(out.arrays.back());
    }
    view.validate();
    // Returning by move keeps the vectors' storage, so the view's pointers stay good. A copy of
    // the struct would get new index vectors while its view still pointed into the first one's.
    return out;
}

py::dict sif_process_payload(const backend::SifProcessResult& r) {
    const auto elements = static_cast<py::ssize_t>(r.phi_f.size());
    // The band count is recovered from the flat size: 10 elements and 30 absorbed_top values give
    // 3 bands. With no elements the guard avoids a division by zero and the arrays come out as [0,
    // 0]. The same count shapes the other two columns, so they must be as long as absorbed_top.
    const py::ssize_t selected = elements > 0 ? static_cast<py::ssize_t>(r.absorbed_top.size()) / elements : 0;
    py::dict payload;
    payload["phi_f"] = to_numpy(r.phi_f);
    payload["absorbed_top"] = to_numpy(r.absorbed_top, {elements, selected});
    payload["absorbed_bottom"] = to_numpy(r.absorbed_bottom, {elements, selected});
    payload["absorption_partition"] = to_numpy(r.absorption_partition, {elements, selected});
    return payload;
}

}  // namespace tarn::bindings
