#pragma once
// Absorbed photosynthetically active radiation of one element: its absorbed
// spectra summed over the bands between 400 and 700 nm as photon fluxes, in
// total and for the share that drives photosynthesis, each split between the
// sunlit and the shaded part of the element. Float32 in band order, so every
// backend and thread count gives the same bits. Works on any request view
// with the absorbed-spectra fields (static photosynthesis, PAR extraction).

#include <cstdint>

#include "common/physiology/device_math.h"
#include "common/scene/table_entry.h"

namespace tarn::physiology {

// Micromoles of photons in one joule at `wavelength` nm: lambda / (h c N_A),
// with h c N_A = 0.11962656 J m mol-1.
TARN_HOST_DEVICE inline float par_photons_per_joule(float wavelength) {
    return wavelength * 1e-9f / 0.11962656f * 1e6f;
}

// Both ends count; NaN does not.
TARN_HOST_DEVICE inline bool in_par_band(float wavelength) { return wavelength >= 400.0f && wavelength <= 700.0f; }

struct AbsorbedPar {
    float apar;  // photosynthetic share
    float apar_total;
    float apar_sunlit;
    float apar_shaded;
    float apar_total_sunlit;
    float apar_total_shaded;
};

// The element's material when it takes part (a valid index of an active
// material), else -1. The index is tested against the table here as well, so
// that no element reads outside it even if the request changed after it was
// validated.
template <class View>
TARN_HOST_DEVICE int32_t active_material(const View& v, uint64_t i) {
    const int32_t m = v.material_ids.data[i];
    if (!table_has_entry(m, v.n_materials) || v.material_active.data[m] == 0) return -1;
    return m;
}

// Element i of material m (active). The sunlit part receives the direct beam
// on top of the diffuse light the shaded part gets; the diffuse share is what
// remains of the sum once the sunlit fraction of the direct part is taken
// out, never below 0.
template <class View>
TARN_HOST_DEVICE AbsorbedPar integrate_absorbed_par(const View& v, uint64_t i, int32_t m) {
    const uint64_t bands = static_cast<uint64_t>(v.n_bands);
    const bool partition = v.absorption_partition_valid.count != 0 && v.absorption_partition_valid.data[i] != 0;
    const float* driver = v.absorption_driver_fraction.data + static_cast<uint64_t>(m) * bands;
    float total = 0.0f, total_direct = 0.0f, selected = 0.0f, selected_direct = 0.0f;
    for (uint64_t b = 0; b < bands; ++b) {
        const float wavelength = v.wavelengths.data[b];
        if (!in_par_band(wavelength)) continue;
        const float c = par_photons_per_joule(wavelength);
        const uint64_t k = i * bands + b;
        const float energy = (v.absorbed_top.data[k] + v.absorbed_bottom.data[k]) * c;
        const float direct = v.absorbed_direct.data[k] * c;
        total += energy;
        total_direct += direct;
        if (partition) {
            selected += (v.selected_absorbed_top.data[k] + v.selected_absorbed_bottom.data[k]) * c;
            selected_direct += v.selected_absorbed_direct.data[k] * c;
        } else {
            selected += energy * driver[b];
            selected_direct += direct * driver[b];
        }
    }
    const float f = v.sunlit_fraction.data[i];
    const float shaded = selected - f * selected_direct;
    const float total_shaded = total - f * total_direct;
    AbsorbedPar par;
    par.apar = selected;
    par.apar_total = total;
    par.apar_shaded = shaded < 0.0f ? 0.0f : shaded;
    par.apar_total_shaded = total_shaded < 0.0f ? 0.0f : total_shaded;
    par.apar_sunlit = selected_direct + par.apar_shaded;
    par.apar_total_sunlit = total_direct + par.apar_total_shaded;
    return par;
}

}  // namespace tarn::physiology
