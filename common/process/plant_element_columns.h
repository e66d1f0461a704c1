/*
 * Stores one solved element into the arrays of a result. columns_of turns a result into a struct
 * of raw addresses, and the matching put function writes the element's values at index i of each.
 * Nothing here allocates, owns or checks bounds: the vectors must be sized before columns_of is
 * called and not resized while the columns are in use. A put call touches index i alone, so
 * different elements can be written at the same time.
 */
#pragma once
// Where the plant element passes write one element, host and device alike:
// the result's columns as plain addresses (a result's vectors on the
// processor, device arrays on a GPU), so that every backend writes the same
// values from the same element function.

#include <stdint.h>

#include "common/device/host_device.h"
#include "common/physiology/absorbed_par.h"
#include "common/physiology/physiology_element_solve.h"
#include "common/physiology/static_photosynthesis_element.h"
#include "common/process/absorbed_par_result.h"
#include "common/process/photosynthesis_process_request_view.h"
#include "common/process/photosynthesis_process_result.h"
#include "common/process/physiology_result.h"

namespace tarn::backend {

// The energy-balance columns are null when the request has no energy balance.
struct PhysiologyColumns {
    // Written without a null check, so each must hold a value for every element passed to
    // put_physiology_element.
    float *an, *gs, *ci, *phi_f;
    uint8_t* converged;
    // Null or set as a group; only the first of the four is tested before writing.
    float *temperature, *net_radiation, *sensible_heat, *latent_heat;
};

struct AbsorbedParColumns {
    float *apar, *apar_total, *apar_sunlit, *apar_shaded, *apar_total_sunlit, *apar_total_shaded;
};

struct PhotosynthesisColumns {
    // columns_of fills this struct by position, so a field added or moved here has to be added or
    // moved there too. Neighbours share a type, and the compiler would accept a swapped pair.
    float *temperature, *an, *gs, *phi_f, *apar, *apar_total, *temperature_sunlit, *temperature_shaded,
        *sunlit_fraction, *apar_sunlit, *apar_shaded, *apar_total_sunlit, *apar_total_shaded, *an_sunlit, *an_shaded;
    uint8_t *active, *converged, *formulation;
    uint64_t* environment_fingerprint;
};

TARN_HOST_DEVICE inline void put_physiology_element(const PhysiologyColumns& c, uint64_t i,
                                                    const physiology::PhysiologyElementResult& r) {
    c.an[i] = r.an;
    c.gs[i] = r.gs;
    c.ci[i] = r.ci;
    c.phi_f[i] = r.phi_f;
    c.converged[i] = r.converged;
    // One test stands for all four energy columns, because columns_of sets them to null together.
    if (c.temperature == nullptr) return;
    c.temperature[i] = r.temperature;
    c.net_radiation[i] = r.net_radiation;
    c.sensible_heat[i] = r.sensible_heat;
    c.latent_heat[i] = r.latent_heat;
}

TARN_HOST_DEVICE inline void put_absorbed_par(const AbsorbedParColumns& c, uint64_t i, const physiology::AbsorbedPar& p) {
    c.apar[i] = p.apar;
    c.apar_total[i] = p.apar_total;
    c.apar_sunlit[i] = p.apar_sunlit;
    c.apar_shaded[i] = p.apar_shaded;
    c.apar_total_sunlit[i] = p.apar_total_sunlit;
    c.apar_total_shaded[i] = p.apar_total_shaded;
}

// Combines two sources: the solved values come from e, while the leaf temperatures and the sunlit
// fraction are copied from the request, so that the result can be read without it.
TARN_HOST_DEVICE inline void put_static_photosynthesis_element(const PhotosynthesisColumns& c,
                                                               const PhotosynthesisProcessRequestView& v, uint64_t i,
                                                               const physiology::StaticPhotosynthesisElement& e) {
    c.temperature[i] = e.temperature;
    c.an[i] = e.an;
    c.gs[i] = e.gs;
    c.phi_f[i] = e.phi_f;
    c.apar[i] = e.par.apar;
    c.apar_total[i] = e.par.apar_total;
    c.active[i] = e.active;
    c.converged[i] = e.converged;
    // Taken from the request whatever e holds, so an element that is not active still shows its
    // input temperatures and sunlit fraction when it is written through here.
    c.temperature_sunlit[i] = v.element_temperature.data[i];
    c.temperature_shaded[i] = v.element_temperature_shaded.data[i];
    c.sunlit_fraction[i] = v.sunlit_fraction.data[i];
    c.apar_sunlit[i] = e.par.apar_sunlit;
    c.apar_shaded[i] = e.par.apar_shaded;
    c.apar_total_sunlit[i] = e.par.apar_total_sunlit;
    c.apar_total_shaded[i] = e.par.apar_total_shaded;
    c.an_sunlit[i] = e.an_sunlit;
    c.an_shaded[i] = e.an_shaded;
    c.formulation[i] = e.formulation;
    c.environment_fingerprint[i] = e.environment_fingerprint;
}

// The columns of a result sized by its driver (host only).
inline PhysiologyColumns columns_of(PhysiologyResult& r) {
    // The temperature vector alone decides. The other three have to be sized as well before
    // put_physiology_element writes through them.
    const bool energy = !r.temperature.empty();
    // Same order as the fields of PhysiologyColumns.
    return {r.an.data(),
            r.gs.data(),
            r.ci.data(),
            r.phi_f.data(),
            r.converged.data(),
            energy ? r.temperature.data() : nullptr,
            energy ? r.net_radiation.data() : nullptr,
            energy ? r.sensible_heat.data() : nullptr,
            energy ? r.latent_heat.data() : nullptr};
}

inline AbsorbedParColumns columns_of(AbsorbedParResult& r) {
    return {r.apar.data(),        r.apar_total.data(),        r.apar_sunlit.data(),
            r.apar_shaded.data(), r.apar_total_sunlit.data(), r.apar_total_shaded.data()};
}

// The order is that of the struct, not of the result: the three byte columns come after all the
// floats, and active_mask fills the field called active.
inline PhotosynthesisColumns columns_of(PhotosynthesisProcessResult& r) {
    return {r.temperature.data(),
            r.an.data(),
            r.gs.data(),
            r.phi_f.data(),
            r.apar.data(),
            r.apar_total.data(),
            r.temperature_sunlit.data(),
            r.temperature_shaded.data(),
            r.sunlit_fraction.data(),
            r.apar_sunlit.data(),
            r.apar_shaded.data(),
            r.apar_total_sunlit.data(),
            r.apar_total_shaded.data(),
            r.an_sunlit.data(),
            r.an_shaded.data(),
            r.active_mask.data(),
            r.converged.data(),
            r.formulation.data(),
            r.environment_fingerprint.data()};
}

}  // namespace tarn::backend
