#pragma once
// The radiation state of one sample from what the leaf transport absorbed:
// per band the fluxes of a sunlit and a shaded leaf on each face, and their
// sums over the bands with the absorbed PAR. Host-device, so that a device
// assembles the processor's values bit for bit.

#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/physiology/absorbed_par.h"
#include "common/turbid/turbid_state_fields.h"

namespace tarn::backend {

// Micromoles of photons per joule at `wavelength` nm (h c N_A = 0.119626565638697 J m mol-1).
TARN_HOST_DEVICE inline double turbid_par_photons_per_joule(double wavelength) {
    return wavelength * 1e-9 / 0.119626565638697 * 1e6;
}

// Below 0 gives 0, above 1 gives 1, NaN stays NaN.
TARN_HOST_DEVICE inline float clamp_turbid_probability(float p) { return p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p); }

// One band of one sample: what a sunlit and a shaded leaf absorb.
struct TurbidRadiationBand {
    double sunlit_top = 0.0, sunlit_bottom = 0.0, shaded_top = 0.0, shaded_bottom = 0.0;
    double sunlit_total = 0.0, shaded_total = 0.0;
};

// From the face totals and the direct parts a sunlit leaf gets, at sunlit
// probability t (clamped).
TARN_HOST_DEVICE inline TurbidRadiationBand turbid_radiation_band(float t, double top, double bottom, double direct_top,
                                                                  double direct_bottom) {
    // The diffuse remainder of each face once the direct part a sunlit leaf
    // gets is taken out of the face's expected total; a NaN probability gives
    // 0 here and is refused on publication. A NaN total (a leaf without valid
    // optics) stays NaN and is refused with the spectrum instead of reading
    // as no light.
    const double p = std::isnan(top) ? top : std::fmax(top - t * direct_top, 0.0);
    const double s = std::isnan(bottom) ? bottom : std::fmax(bottom - t * direct_bottom, 0.0);
    TurbidRadiationBand b;
    b.sunlit_total = direct_top + p + direct_bottom + s;
    b.shaded_total = p + s;
    b.sunlit_top = direct_top + p;
    b.sunlit_bottom = direct_bottom + s;
    b.shaded_top = p;
    b.shaded_bottom = s;
    return b;
}

// One branch's sums over the bands.
struct TurbidRadiationBranchSums {
    double top = 0.0, bottom = 0.0, par = 0.0, par_total = 0.0;
};

// Adds band `band` at `wavelength` nm with the owner's absorption driver
// fraction `driver` to both branches.
TARN_HOST_DEVICE inline void add_turbid_radiation_band(TurbidRadiationBranchSums& sunlit,
                                                       TurbidRadiationBranchSums& shaded, const TurbidRadiationBand& band,
                                                       float wavelength, float driver) {
    sunlit.top += band.sunlit_top;
    sunlit.bottom += band.sunlit_bottom;
    shaded.top += band.shaded_top;
    shaded.bottom += band.shaded_bottom;
    if (!physiology::in_par_band(wavelength)) return;
    const double q = turbid_par_photons_per_joule(wavelength), f = driver;
    sunlit.par_total += band.sunlit_total * q;
    sunlit.par += band.sunlit_total * q * f;
    shaded.par_total += band.shaded_total * q;
    shaded.par += band.shaded_total * q * f;
}

// The branch's five radiation fields: put(field, value).
template <class Put>
TARN_HOST_DEVICE inline void store_turbid_radiation_sums(const TurbidRadiationBranchSums& s, Put&& put) {
    put(TurbidStateField::kAbsorbedSwTop, static_cast<float>(s.top));
    put(TurbidStateField::kAbsorbedSwBottom, static_cast<float>(s.bottom));
    put(TurbidStateField::kAbsorbedSwDirect, static_cast<float>(s.top + s.bottom));
    put(TurbidStateField::kApar, static_cast<float>(s.par));
    put(TurbidStateField::kAparTotal, static_cast<float>(s.par_total));
}

// Adds a sample of normalised weight w and sunlit probability p whose band
// totals are sunlit and shaded to the band's leaf-area weighted means.
TARN_HOST_DEVICE inline void add_turbid_radiation_band_sample(double& sunlit_mean, double& shaded_mean,
                                                              double& expected_mean, double w, float p, float sunlit,
                                                              double shaded) {
    sunlit_mean += w * sunlit;
    shaded_mean += w * shaded;
    expected_mean += w * ((1.0 - p) * shaded + static_cast<double>(sunlit * p));
}

struct TurbidRadiationOwnerTotals {
    double leaf_area = 0.0;
    double p_sun = 0.0;  // leaf-area weighted
};

// Walks an owner's samples begin..end (s.weight(k), s.p_sun(k)) in order,
// calling add(k, w, p) with each one's normalised weight w and sunlit
// probability p; nothing for an owner without samples.
template <class Samples, class Add>
TARN_HOST_DEVICE inline TurbidRadiationOwnerTotals walk_turbid_radiation_owner(uint64_t begin, uint64_t end,
                                                                               const Samples& s, Add&& add) {
    TurbidRadiationOwnerTotals t;
    if (end <= begin) return t;
    for (uint64_t k = begin; k < end; ++k) t.leaf_area += s.weight(k);
    for (uint64_t k = begin; k < end; ++k) {
        const double w = s.weight(k) / t.leaf_area;
        const float p = s.p_sun(k);
        t.p_sun += w * p;
        add(k, w, p);
    }
    return t;
}

}  // namespace tarn::backend
