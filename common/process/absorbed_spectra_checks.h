#pragma once
// Checks of the absorbed spectra that the static photosynthesis and the
// absorbed PAR requests share: the same arrays under the same field names,
// checked the same way; only the messages of the range checks differ. Each
// view calls them in its own order.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/scene/table_entry.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {

struct SpectrumSizes {
    uint64_t elements, bands, materials;
    uint64_t spectrum;  // elements x bands
    uint64_t drivers;   // materials x bands
};

// The three counts must be positive and both tables indexable; `subject`
// ("photosynthesis", "absorbed PAR") opens the messages.
template <class View>
SpectrumSizes require_spectrum_sizes(const View& v, const std::string& subject) {
    if (v.n_elements <= 0) throw std::invalid_argument(subject + " n_elements must be positive");
    if (v.n_bands <= 0) throw std::invalid_argument(subject + " n_bands must be positive");
    if (v.n_materials <= 0) throw std::invalid_argument(subject + " n_materials must be positive");
    SpectrumSizes s{static_cast<uint64_t>(v.n_elements), static_cast<uint64_t>(v.n_bands),
                    static_cast<uint64_t>(v.n_materials), 0, 0};
    const std::string spectrum_name = subject + " spectrum";
    s.spectrum = checked_size_product(s.elements, s.bands, spectrum_name.c_str());
    s.drivers = checked_size_product(s.materials, s.bands, "absorption_driver_fraction");
    require_native_index(s.spectrum, spectrum_name.c_str());
    require_native_index(s.drivers, "absorption_driver_fraction");
    return s;
}

// The partition (selected spectra and their per-element flag) is given
// together or not at all; any non-empty part of it counts as given.
template <class View>
bool has_absorption_partition(const View& v) {
    return v.selected_absorbed_top.count != 0 || v.selected_absorbed_bottom.count != 0 ||
           v.selected_absorbed_direct.count != 0 || v.absorption_partition_valid.count != 0;
}

// The spectra, wavelengths, sunlit fractions and material references.
template <class View>
void require_spectra_buffers(const View& v, const SpectrumSizes& s) {
    require_buffer(v.absorbed_top.data, v.absorbed_top.count, s.spectrum, "absorbed_top");
    require_buffer(v.absorbed_bottom.data, v.absorbed_bottom.count, s.spectrum, "absorbed_bottom");
    require_buffer(v.absorbed_direct.data, v.absorbed_direct.count, s.spectrum, "absorbed_direct");
    require_buffer(v.wavelengths.data, v.wavelengths.count, s.bands, "wavelengths");
    require_buffer(v.sunlit_fraction.data, v.sunlit_fraction.count, s.elements, "sunlit_fraction");
    require_buffer(v.material_ids.data, v.material_ids.count, s.elements, "material_ids");
    require_buffer(v.material_active.data, v.material_active.count, s.materials, "material_active");
}

template <class View>
void require_partition_buffers(const View& v, const SpectrumSizes& s) {
    if (!has_absorption_partition(v)) return;
    const uint64_t spectrum = s.spectrum;
    require_buffer(v.selected_absorbed_top.data, v.selected_absorbed_top.count, spectrum, "selected_absorbed_top");
    require_buffer(v.selected_absorbed_bottom.data, v.selected_absorbed_bottom.count, spectrum,
                   "selected_absorbed_bottom");
    require_buffer(v.selected_absorbed_direct.data, v.selected_absorbed_direct.count, spectrum,
                   "selected_absorbed_direct");
    require_buffer(v.absorption_partition_valid.data, v.absorption_partition_valid.count, s.elements,
                   "absorption_partition_valid");
    require_finite(v.selected_absorbed_top.data, spectrum, "selected_absorbed_top");
    require_finite(v.selected_absorbed_bottom.data, spectrum, "selected_absorbed_bottom");
    require_finite(v.selected_absorbed_direct.data, spectrum, "selected_absorbed_direct");
}

template <class View>
void require_spectra_finite(const View& v) {
    require_finite(v.absorbed_top.data, v.absorbed_top.count, "absorbed_top");
    require_finite(v.absorbed_bottom.data, v.absorbed_bottom.count, "absorbed_bottom");
    require_finite(v.absorbed_direct.data, v.absorbed_direct.count, "absorbed_direct");
    require_finite(v.wavelengths.data, v.wavelengths.count, "wavelengths");
    require_finite(v.sunlit_fraction.data, v.sunlit_fraction.count, "sunlit_fraction");
    require_finite(v.absorption_driver_fraction.data, v.absorption_driver_fraction.count, "absorption_driver_fraction");
}

// Every entry of all three spectra is tested before anything else is.
template <class View>
void require_spectra_non_negative(const View& v, const SpectrumSizes& s, const char* message) {
    for (uint64_t k = 0; k < s.spectrum; ++k) {
        if (v.absorbed_top.data[k] < 0.0f || v.absorbed_bottom.data[k] < 0.0f || v.absorbed_direct.data[k] < 0.0f)
            throw std::invalid_argument(message);
    }
}

// A selected part may exceed its total by a relative float32 rounding margin
// (2e-5 of the two sides' sum, at least 2e-5), since the host derives both
// from the same spectra in its own order of operations.
template <class View>
void require_partition_within_totals(const View& v, const SpectrumSizes& s, const char* message) {
    if (!has_absorption_partition(v)) return;
    for (uint64_t k = 0; k < s.spectrum; ++k) {
        const float top = v.absorbed_top.data[k];
        const float bottom = v.absorbed_bottom.data[k];
        const float direct = v.absorbed_direct.data[k];
        const float margin = std::max(top + bottom, 1.0f) * 2e-5f;
        const float s_top = v.selected_absorbed_top.data[k];
        const float s_bottom = v.selected_absorbed_bottom.data[k];
        const float s_direct = v.selected_absorbed_direct.data[k];
        const bool inside = s_top >= 0.0f && s_bottom >= 0.0f && s_direct >= 0.0f && s_top <= top + margin &&
                            s_bottom <= bottom + margin && s_direct <= direct + margin;
        if (!inside) throw std::invalid_argument(message);
    }
    for (uint64_t i = 0; i < s.elements; ++i) {
        if (v.absorption_partition_valid.data[i] > 1)
            throw std::invalid_argument("absorption_partition_valid must be boolean");
    }
}

template <class View>
void require_driver_fractions_in_unit_interval(const View& v) {
    for (uint64_t k = 0; k < v.absorption_driver_fraction.count; ++k) {
        const float d = v.absorption_driver_fraction.data[k];
        if (!(d >= 0.0f && d <= 1.0f)) throw std::invalid_argument("absorption_driver_fraction must be in [0, 1]");
    }
}

// The material reference (-1 for none) and the sunlit fraction of element
// i: what of them is outside its domain, named with its value for the
// refusal's message, or nothing when both hold.
template <class View>
std::string element_reference_fault(const View& v, uint64_t i) {
    const int32_t m = v.material_ids.data[i];
    if (m != -1 && !table_has_entry(m, v.n_materials))
        return " (element " + std::to_string(i) + ": material_ids " + std::to_string(m) + ", outside [0, " +
               std::to_string(v.n_materials) + ") of the request's materials; -1 is none)";
    const float f = v.sunlit_fraction.data[i];
    if (!(f >= 0.0f && f <= 1.0f)) {
        char value[32];
        std::snprintf(value, sizeof value, "%g", static_cast<double>(f));
        return " (element " + std::to_string(i) + ": sunlit_fraction " + value + ", outside [0, 1])";
    }
    return {};
}

}  // namespace tarn::backend
