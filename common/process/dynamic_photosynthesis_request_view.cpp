/*
 * Checks a dynamic photosynthesis request from the outside in: the element count, then the length
 * and finiteness of the buffers, then the scalars, and last the range of each element's values.
 * The helpers for single elements index the buffers with no bounds check, so they may run only
 * after validate() has confirmed the lengths. The buffers for the sunlit and shaded parts are
 * examined only when the request is conditional.
 */
#include "common/process/dynamic_photosynthesis_request_view.h"

#include <stdexcept>

#include "common/process/element_buffer_checks.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

// Both ends are included. A NaN fails both comparisons and so counts as outside.
bool in_unit_interval(float x) { return x >= 0.0f && x <= 1.0f; }

// A new float setting belongs in this list too, because the domain tests alone would let an
// infinity through: +inf satisfies `co2 > 0`. The integer settings have no non-finite values and
// are left out.
bool scalars_finite(const DynamicPhotosynthesisProcessRequestView& v) {
    const float scalars[] = {
        v.co2,  v.relative_humidity, v.air_temperature,       v.vapor_pressure, v.pressure,
        v.wind, v.sky_lw_radiance,   v.convergence_tolerance, v.damping,        v.physiology_tolerance};
    return all_finite(scalars, sizeof(scalars) / sizeof(scalars[0]));
}

// Relative humidity is a fraction, so 0.6 passes and 60 is refused. Still air (wind 0) and a sky
// without longwave are accepted, whereas a zero tolerance, sample count or iteration limit is not.
bool settings_in_domain(const DynamicPhotosynthesisProcessRequestView& v) {
    return v.co2 > 0.0f && in_unit_interval(v.relative_humidity) && v.air_temperature > 0.0f &&
           v.vapor_pressure >= 0.0f && v.pressure > 0.0f && v.wind >= 0.0f && v.sky_lw_radiance >= 0.0f &&
           v.n_samples > 0 && v.max_iterations > 0 && v.convergence_tolerance > 0.0f && v.damping > 0.0f &&
           v.damping <= 1.0f && v.physiology_max_iterations > 0 && v.physiology_tolerance > 0.0f;
}

// An active leaf's emissivity must be above 0: the physiology solver that
// closes its budget refuses a leaf that does not radiate, and would do so
// only after the scene had been changed and rendered. An inactive element
// keeps its temperature, so 0 (a pure reflector) is allowed there.
bool element_in_domain(const DynamicPhotosynthesisProcessRequestView& v, uint64_t i) {
    // With emissivity 0, an element with active 0 passes the `emissivity > 0 || active == 0` test
    // and one with active 1 fails it.
    const float emissivity = v.emissivity.data[i];
    // The masks are bytes that must be exactly 0 or 1; a 2 is refused rather than read as true.
    return v.active.data[i] <= 1 && v.fluorescent.data[i] <= 1 && v.apar.data[i] >= 0.0f &&
           v.absorbed_shortwave.data[i] >= 0.0f && v.initial_temperature.data[i] > 0.0f &&
           in_unit_interval(emissivity) && (emissivity > 0.0f || v.active.data[i] == 0) &&
           v.sidedness.data[i] >= 1.0f &&
           v.sidedness.data[i] <= 2.0f && v.leaf_width.data[i] > 0.0f && v.stomata_sides.data[i] > 0.0f &&
           v.vcmax25.data[i] >= 0.0f && v.jmax25.data[i] >= 0.0f && v.rd25.data[i] >= 0.0f &&
           v.ball_berry_slope.data[i] >= 0.0f && v.ball_berry_intercept.data[i] >= 0.0f &&
           in_unit_interval(v.quantum_yield.data[i]);
}

// A fraction of 0 or 1 is valid, so a leaf may lie wholly in one part, but the values of the other
// part must still be non-negative.
bool conditional_in_domain(const DynamicPhotosynthesisProcessRequestView& v, uint64_t i) {
    return in_unit_interval(v.sunlit_fraction.data[i]) && v.apar_sunlit.data[i] >= 0.0f &&
           v.apar_shaded.data[i] >= 0.0f && v.shortwave_sunlit.data[i] >= 0.0f && v.shortwave_shaded.data[i] >= 0.0f;
}

}  // namespace

void DynamicPhotosynthesisProcessRequestView::validate() const {
    // Tested before the cast below, which would turn -1 into 2^64 - 1.
    if (n_elements <= 0) throw std::invalid_argument("dynamic photosynthesis n_elements must be positive");
    const auto n = static_cast<uint64_t>(n_elements);
    require_native_index(n, "dynamic photosynthesis elements");
    require_buffer(active.data, active.count, n, "active");
    require_buffer(fluorescent.data, fluorescent.count, n, "fluorescent");
    const NamedFloatBuffer elements[] = {
        {&apar, "apar"},
        {&absorbed_shortwave, "absorbed_shortwave"},
        {&initial_temperature, "initial_temperature"},
        {&emissivity, "emissivity"},
        {&sidedness, "sidedness"},
        {&leaf_width, "leaf_width"},
        {&stomata_sides, "stomata_sides"},
        {&vcmax25, "vcmax25"},
        {&jmax25, "jmax25"},
        {&rd25, "rd25"},
        {&ball_berry_slope, "ball_berry_slope"},
        {&ball_berry_intercept, "ball_berry_intercept"},
        {&quantum_yield, "quantum_yield"},
    };
    // The table's order decides which buffer is named when several are bad.
    require_finite_element_buffers(elements, n);
    if (conditional) {
        const NamedFloatBuffer parts[] = {
            {&sunlit_fraction, "sunlit_fraction"},   {&apar_sunlit, "apar_sunlit"},
            {&apar_shaded, "apar_shaded"},           {&shortwave_sunlit, "shortwave_sunlit"},
            {&shortwave_shaded, "shortwave_shaded"},
        };
        require_finite_element_buffers(parts, n);
    }
    // Finiteness comes before the domain test so that a NaN is reported as non-finite and not as
    // out of range.
    if (!scalars_finite(*this)) throw std::invalid_argument("dynamic photosynthesis scalar must be finite");
    if (!settings_in_domain(*this)) throw std::invalid_argument("dynamic photosynthesis scalar is outside its domain");
    // Inactive elements are held to the same ranges as active ones, apart from the emissivity
    // exception.
    for (uint64_t i = 0; i < n; ++i) {
        if (!element_in_domain(*this, i))
            throw std::invalid_argument("dynamic photosynthesis element is outside its domain");
        // The flag is tested first because the part buffers have had no length check when the
        // request is not conditional.
        if (conditional && !conditional_in_domain(*this, i))
            throw std::invalid_argument("conditional photosynthesis input is outside its domain");
    }
}

}  // namespace tarn::backend
