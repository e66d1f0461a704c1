/*
 * Checks an absorbed PAR request and throws at the first broken rule. Sizes come first because
 * they fix the length each buffer must have, then the buffers, then the values, since the value
 * loops index the arrays by those sizes. The partition checks pass without effect when no part of
 * it was given.
 */
#include "common/process/absorbed_par_request_view.h"

#include <stdexcept>
#include <string>

#include "common/process/absorbed_spectra_checks.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {

void AbsorbedParRequestView::validate() const {
    const SpectrumSizes sizes = require_spectrum_sizes(*this, "absorbed PAR");
    const uint64_t elements = sizes.elements;
    const uint64_t materials = sizes.materials;

    require_spectra_buffers(*this, sizes);
    require_buffer(absorption_driver_fraction.data, absorption_driver_fraction.count, sizes.drivers,
                   "absorption_driver_fraction");
    require_partition_buffers(*this, sizes);
    require_spectra_finite(*this);

    require_spectra_non_negative(*this, sizes, "absorbed PAR spectra cannot be negative");
    require_partition_within_totals(*this, sizes, "selected absorbed PAR spectra are outside total absorbed energy");
    require_driver_fractions_in_unit_interval(*this);
    for (uint64_t i = 0; i < elements; ++i) {
        // The fault text is empty when both references hold. With 3 materials, id -1 passes and id
        // 3 is refused.
        const std::string fault = element_reference_fault(*this, i);
        if (!fault.empty()) throw std::invalid_argument("absorbed PAR element input is outside its domain" + fault);
    }
    for (uint64_t j = 0; j < materials; ++j) {
        if (material_active.data[j] > 1) throw std::invalid_argument("absorbed PAR material activity must be boolean");
    }
}

}  // namespace tarn::backend
