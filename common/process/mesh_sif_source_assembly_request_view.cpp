/*
 * Checks a mesh SIF request before its buffers are used. The counts come first, then the sizes
 * derived from them, then each buffer against its size, and only after that the values, so no
 * element is read before its buffer has been checked.
 */
#include "common/process/mesh_sif_source_assembly_request_view.h"

#include <stdexcept>

#include "common/scene/table_entry.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

// The cast would turn a negative count into a huge one, so validate() tests each count for being
// positive before passing it here.
uint64_t u64(int32_t count) { return static_cast<uint64_t>(count); }

// Index by index, the first face (or matrix) before the second at each.
void require_nonnegative_pair(const RequestBuffer<float>& first, const RequestBuffer<float>& second,
                              const char* first_message, const char* second_message) {
    // Only the first buffer's count bounds the loop; the second must be as long, which the
    // require_buffer calls in validate() establish.
    for (uint64_t i = 0; i < first.count; ++i) {
        if (first.data[i] < 0.0f) throw std::invalid_argument(first_message);
        if (second.data[i] < 0.0f) throw std::invalid_argument(second_message);
    }
}

}  // namespace

void MeshSifSourceAssemblyRequestView::validate() const {
    if (n_elements <= 0) throw std::invalid_argument("n_elements must be positive");
    if (n_materials <= 0) throw std::invalid_argument("n_materials must be positive");
    if (n_excitation_bands <= 0) throw std::invalid_argument("n_excitation_bands must be positive");
    const uint64_t apar = checked_size_product(u64(n_elements), u64(n_excitation_bands), "mesh SIF APAR");
    if (n_emission_bands <= 0) throw std::invalid_argument("n_emission_bands must be positive");
    // One entry per material, emission band and excitation band: 2 materials with 3 emission and 4
    // excitation bands need 24 values in each matrix buffer.
    const uint64_t eem =
        checked_size_product3(u64(n_materials), u64(n_emission_bands), u64(n_excitation_bands), "mesh SIF EEM");
    // No buffer of the request has this size. It is the length of the two result arrays, checked
    // here so that they can be indexed too.
    const uint64_t source = checked_size_product(u64(n_elements), u64(n_emission_bands), "mesh SIF source");
    require_native_index(u64(n_elements), "mesh SIF elements");
    require_native_index(u64(n_materials), "mesh SIF materials");
    require_native_index(apar, "mesh SIF APAR");
    require_native_index(eem, "mesh SIF EEM");
    require_native_index(source, "mesh SIF source");

    require_buffer(material_slots.data, material_slots.count, u64(n_elements), "material_slots");
    require_buffer(phi_f.data, phi_f.count, u64(n_elements), "phi_f");
    require_buffer(apar_top.data, apar_top.count, apar, "apar_top");
    require_buffer(apar_bottom.data, apar_bottom.count, apar, "apar_bottom");
    require_buffer(forward_matrices.data, forward_matrices.count, eem, "forward_matrices");
    require_buffer(backward_matrices.data, backward_matrices.count, eem, "backward_matrices");
    require_finite(phi_f.data, phi_f.count, "phi_f");
    require_finite(apar_top.data, apar_top.count, "apar_top");
    require_finite(apar_bottom.data, apar_bottom.count, "apar_bottom");
    require_finite(forward_matrices.data, forward_matrices.count, "forward_matrices");
    require_finite(backward_matrices.data, backward_matrices.count, "backward_matrices");

    for (uint64_t e = 0; e < u64(n_elements); ++e) {
        const int32_t slot = material_slots.data[e];
        // -1 is let through as an element without a fluorescing material; its phi_f is still
        // checked below.
        if (slot != -1 && !table_has_entry(slot, n_materials))
            throw std::invalid_argument("material_slots is out of range");
        if (!(phi_f.data[e] >= 0.0f && phi_f.data[e] <= 1.0f)) throw std::invalid_argument("phi_f must be in [0, 1]");
    }
    // NaN is not below 0 and would pass this test, so it relies on the require_finite calls above.
    require_nonnegative_pair(apar_top, apar_bottom, "apar_top cannot be negative", "apar_bottom cannot be negative");
    require_nonnegative_pair(forward_matrices, backward_matrices, "forward_matrices cannot be negative",
                             "backward_matrices cannot be negative");
}

}  // namespace tarn::backend
