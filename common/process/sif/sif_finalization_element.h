#pragma once
// One element of the SIF finalisation, host and device alike: its
// fluorescence yield and, per selected band, the absorbed energy of both
// faces with the share of the total absorption that drives fluorescence.

#include <stdint.h>

#include <algorithm>

#include "common/device/host_device.h"
#include "common/process/sif_process_request_view.h"

namespace tarn::backend {

// The result's columns: phi_f [element], the others [element, selected band].
struct SifFinalizationColumns {
    float* phi_f;
    float* absorbed_top;
    float* absorbed_bottom;
    float* absorption_partition;
};

TARN_HOST_DEVICE inline float sif_element_yield(const SifProcessRequestView& v, bool element_yields, uint64_t e) {
    if (element_yields) return v.element_phi_f.data[e];
    const int32_t m = v.material_ids.data[e];
    return m < 0 ? 0.0f : v.material_phi_f.data[m];
}

// `partition`: the request carries the selected spectra and their flags;
// `element_yields`: it carries element_phi_f.
TARN_HOST_DEVICE inline void finalize_sif_element(const SifProcessRequestView& v, bool partition, bool element_yields,
                                                  uint64_t e, const SifFinalizationColumns& out) {
    out.phi_f[e] = sif_element_yield(v, element_yields, e);
    const auto bands = static_cast<uint64_t>(v.n_bands), selected = static_cast<uint64_t>(v.n_selected_bands);
    const bool partitioned = partition && v.absorption_partition_valid.data[e] != 0;
    for (uint64_t k = 0; k < selected; ++k) {
        const uint64_t i = e * bands + static_cast<uint64_t>(v.selected_band_indices.data[k]);
        const uint64_t o = e * selected + k;
        if (!partitioned) {
            out.absorbed_top[o] = v.absorbed_top.data[i];
            out.absorbed_bottom[o] = v.absorbed_bottom.data[i];
            out.absorption_partition[o] = 1.0f;
            continue;
        }
        const float top = v.selected_absorbed_top.data[i], bottom = v.selected_absorbed_bottom.data[i];
        out.absorbed_top[o] = top;
        out.absorbed_bottom[o] = bottom;
        const float total = v.absorbed_top.data[i] + v.absorbed_bottom.data[i];
        // Selected absorption may pass the total within the view's rounding
        // allowance; the share never does.
        out.absorption_partition[o] = total > 0.0f ? std::min((top + bottom) / total, 1.0f) : 0.0f;
    }
}

}  // namespace tarn::backend
