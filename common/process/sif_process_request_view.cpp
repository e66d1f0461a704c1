/*
 * Checks a SIF finalisation request, throwing at the first broken rule. Control runs from the
 * scalar counts to the sizes derived from them, then to buffer lengths and finiteness, and last to
 * loops over single values. The order matters: the loops index the buffers by the derived sizes,
 * and the sign test on the absorbed spectra would let NaN through. The optional partition and
 * per-element yield are checked when the request carries them.
 */
#include "common/process/sif_process_request_view.h"

#include <algorithm>
#include <stdexcept>

#include "common/scene/table_entry.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

// NaN fails both comparisons, so it counts as outside the interval.
bool in_unit_interval(float x) { return x >= 0.0f && x <= 1.0f; }

// Selected absorption may exceed the face's total by a small relative
// allowance for rounding in the tallies that produced the two.
bool selected_within_total(float selected_top, float selected_bottom, float top, float bottom) {
    // The sum of both faces scales the tolerance, with a floor of 2e-5 for sums below 1. For top
    // 300 and bottom 100 it is 400 * 2e-5 = 0.008, so a selected top up to about 300.008 passes.
    const float tolerance = std::max(top + bottom, 1.0f) * 2e-5f;
    return selected_top >= 0.0f && selected_bottom >= 0.0f && selected_top <= top + tolerance &&
           selected_bottom <= bottom + tolerance;
}

}  // namespace

void SifProcessRequestView::validate() const {
    if (n_elements <= 0) throw std::invalid_argument("SIF n_elements must be positive");
    if (n_bands <= 0) throw std::invalid_argument("SIF n_bands must be positive");
    if (n_selected_bands <= 0 || n_selected_bands > n_bands)
        throw std::invalid_argument("SIF selected-band count must be in [1, n_bands]");
    if (n_materials <= 0) throw std::invalid_argument("SIF n_materials must be positive");

    // n_elements is known to be positive here, so the cast cannot turn a negative count into a
    // huge unsigned one.
    const auto n = static_cast<uint64_t>(n_elements);
    const uint64_t total = checked_size_product(n, static_cast<uint64_t>(n_bands), "SIF process spectrum");
    require_native_index(total, "SIF process spectrum");
    // No input buffer has this length; it is the size of the result's [element, selected band]
    // arrays.
    const uint64_t selected =
        checked_size_product(n, static_cast<uint64_t>(n_selected_bands), "SIF selected spectrum");
    require_native_index(selected, "SIF selected spectrum");

    require_buffer(absorbed_top.data, absorbed_top.count, total, "absorbed_top");
    require_buffer(absorbed_bottom.data, absorbed_bottom.count, total, "absorbed_bottom");
    // One partition buffer with a nonzero count makes this true, so a partly given partition is
    // held to the full sizes of all three.
    const bool partition = has_partition();
    if (partition) {
        require_buffer(selected_absorbed_top.data, selected_absorbed_top.count, total, "selected_absorbed_top");
        require_buffer(selected_absorbed_bottom.data, selected_absorbed_bottom.count, total,
                       "selected_absorbed_bottom");
        require_buffer(absorption_partition_valid.data, absorption_partition_valid.count, n,
                       "absorption_partition_valid");
        require_finite(selected_absorbed_top.data, selected_absorbed_top.count, "selected_absorbed_top");
        require_finite(selected_absorbed_bottom.data, selected_absorbed_bottom.count, "selected_absorbed_bottom");
    }
    require_buffer(material_ids.data, material_ids.count, n, "material_ids");
    require_buffer(material_phi_f.data, material_phi_f.count, static_cast<uint64_t>(n_materials), "material_phi_f");
    require_buffer(selected_band_indices.data, selected_band_indices.count, static_cast<uint64_t>(n_selected_bands),
                   "selected_band_indices");
    // Must precede the sign test in the loop below, since top < 0 is false for NaN.
    require_finite(absorbed_top.data, absorbed_top.count, "absorbed_top");
    require_finite(absorbed_bottom.data, absorbed_bottom.count, "absorbed_bottom");
    require_finite(material_phi_f.data, material_phi_f.count, "material_phi_f");
    const bool element_yield = has_element_phi_f();
    if (element_yield) {
        require_buffer(element_phi_f.data, element_phi_f.count, n, "element_phi_f");
        require_finite(element_phi_f.data, element_phi_f.count, "element_phi_f");
    }

    for (uint64_t i = 0; i < total; ++i) {
        const float top = absorbed_top.data[i], bottom = absorbed_bottom.data[i];
        if (top < 0.0f || bottom < 0.0f) throw std::invalid_argument("SIF absorbed spectra cannot be negative");
        if (partition &&
            !selected_within_total(selected_absorbed_top.data[i], selected_absorbed_bottom.data[i], top, bottom))
            throw std::invalid_argument("SIF selected absorption is outside total absorbed energy");
    }
    for (uint64_t m = 0; m < material_phi_f.count; ++m) {
        if (!in_unit_interval(material_phi_f.data[m])) throw std::invalid_argument("material_phi_f must be in [0, 1]");
    }
    for (uint64_t e = 0; e < n; ++e) {
        // -1 marks an element without material and skips the table check. Other ids are checked
        // even when the element brings its own yield.
        const int32_t m = material_ids.data[e];
        if (m != -1 && !table_has_entry(m, n_materials)) throw std::invalid_argument("material_ids is out of range");
        if (element_yield && !in_unit_interval(element_phi_f.data[e]))
            throw std::invalid_argument("element_phi_f must be in [0, 1]");
        if (partition && absorption_partition_valid.data[e] > 1)
            throw std::invalid_argument("absorption_partition_valid must be boolean");
    }
    // Starting at -1 lets band 0 come first. Indices 0, 2, 5 pass, while 0, 2, 2 fails at the
    // third entry because 2 <= 2, so duplicates are rejected along with disorder.
    int32_t previous = -1;
    for (uint64_t k = 0; k < selected_band_indices.count; ++k) {
        const int32_t b = selected_band_indices.data[k];
        if (b <= previous || !table_has_entry(b, n_bands))
            throw std::invalid_argument("selected_band_indices must be strictly increasing and in range");
        previous = b;
    }
}

}  // namespace tarn::backend
