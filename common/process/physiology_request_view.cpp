#include "common/process/physiology_request_view.h"

#include <stdexcept>

#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

struct NamedBuffer {
    const RequestBuffer<float>* buffer;
    const char* name;
};

void require_buffers(const NamedBuffer* buffers, int count, uint64_t expected) {
    for (int i = 0; i < count; ++i) require_buffer(buffers[i].buffer->data, buffers[i].buffer->count, expected, buffers[i].name);
}

void require_finite_buffers(const NamedBuffer* buffers, int count) {
    for (int i = 0; i < count; ++i) require_finite(buffers[i].buffer->data, buffers[i].buffer->count, buffers[i].name);
}

bool in_unit_interval(float x) { return x >= 0.0f && x <= 1.0f; }

bool static_inputs_physical(const PhysiologyRequestView& v, uint64_t i) {
    return v.temperature.data[i] > 0.0f && v.co2.data[i] > 0.0f && v.pressure.data[i] > 0.0f &&
           v.vpd.data[i] >= 0.0f && v.wind.data[i] >= 0.0f && v.vcmax25.data[i] >= 0.0f &&
           v.jmax25.data[i] >= 0.0f && v.rd25.data[i] >= 0.0f && v.ball_berry_slope.data[i] >= 0.0f &&
           v.ball_berry_intercept.data[i] >= 0.0f && in_unit_interval(v.relative_humidity.data[i]) &&
           in_unit_interval(v.quantum_yield.data[i]);
}

bool energy_inputs_physical(const PhysiologyRequestView& v, uint64_t i) {
    return v.absorbed_shortwave.data[i] >= 0.0f && v.absorbed_longwave.data[i] >= 0.0f &&
           v.air_temperature.data[i] > 0.0f && v.vapor_pressure.data[i] >= 0.0f && v.emissivity.data[i] > 0.0f &&
           v.emissivity.data[i] <= 1.0f && v.sidedness.data[i] >= 1.0f && v.sidedness.data[i] <= 2.0f &&
           v.leaf_width.data[i] > 0.0f &&
           v.stomata_sides.data[i] > 0.0f;
}

}  // namespace

void PhysiologyRequestView::validate() const {
    if (n_elements <= 0) throw std::invalid_argument("n_elements must be positive");
    if (n_bands <= 0) throw std::invalid_argument("n_bands must be positive");
    const uint64_t n = static_cast<uint64_t>(n_elements);
    const uint64_t apar_count = checked_size_product(n, static_cast<uint64_t>(n_bands), "APAR");
    if (max_iterations <= 0) throw std::invalid_argument("max_iterations must be positive");
    if (!is_finite_float(tolerance) || tolerance <= 0.0f)
        throw std::invalid_argument("tolerance must be finite and positive");

    const NamedBuffer element_inputs[] = {
        {&temperature, "temperature"},
        {&co2, "co2"},
        {&relative_humidity, "relative_humidity"},
        {&vpd, "vpd"},
        {&pressure, "pressure"},
        {&wind, "wind"},
        {&vcmax25, "vcmax25"},
        {&jmax25, "jmax25"},
        {&rd25, "rd25"},
        {&ball_berry_slope, "ball_berry_slope"},
        {&ball_berry_intercept, "ball_berry_intercept"},
        {&quantum_yield, "quantum_yield"},
    };
    const int n_element_inputs = static_cast<int>(sizeof(element_inputs) / sizeof(element_inputs[0]));
    require_buffer(apar.data, apar.count, apar_count, "apar");
    require_buffers(element_inputs, n_element_inputs, n);
    require_finite(apar.data, apar.count, "apar");
    require_finite_buffers(element_inputs, n_element_inputs);

    if (dynamic_energy_balance) {
        const NamedBuffer energy_inputs[] = {
            {&absorbed_shortwave, "absorbed_shortwave"},
            {&absorbed_longwave, "absorbed_longwave"},
            {&air_temperature, "air_temperature"},
            {&vapor_pressure, "vapor_pressure"},
            {&emissivity, "emissivity"},
            {&sidedness, "sidedness"},
            {&leaf_width, "leaf_width"},
            {&stomata_sides, "stomata_sides"},
        };
        const int n_energy_inputs = static_cast<int>(sizeof(energy_inputs) / sizeof(energy_inputs[0]));
        require_buffers(energy_inputs, n_energy_inputs, n);
        require_finite_buffers(energy_inputs, n_energy_inputs);
    }

    for (uint64_t k = 0; k < apar_count; ++k) {
        if (apar.data[k] < 0.0f) throw std::invalid_argument("apar cannot be negative");
    }
    for (uint64_t i = 0; i < n; ++i) {
        if (!static_inputs_physical(*this, i))
            throw std::invalid_argument("physiology input is outside its physical domain");
        if (dynamic_energy_balance && !energy_inputs_physical(*this, i))
            throw std::invalid_argument("dynamic physiology input is outside its physical domain");
    }
}

}  // namespace tarn::backend
