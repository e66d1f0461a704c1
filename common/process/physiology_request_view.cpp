#include "common/process/physiology_request_view.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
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

// Below this many floats one thread checks them faster than a team.
constexpr uint64_t kParallelCheckFloats = uint64_t{1} << 16;

// Whether 0 <= x <= FLT_MAX for every x (finite and non-negative, NaN
// failing), as one vector loop.
bool all_finite_non_negative(const float* values, int64_t count) {
    int bad = 0;
#pragma omp simd reduction(| : bad)
    for (int64_t k = 0; k < count; ++k) bad |= !((values[k] >= 0.0f) & (values[k] <= FLT_MAX));
    return bad == 0;
}

// Every value check of the request (finite, APAR non-negative, physical
// domains) in one pass over the elements, on all threads: true when all pass.
// The buffers' lengths are checked already; the energy ones are read only
// when `energy`.
bool element_values_pass(const PhysiologyRequestView& v, const RequestBuffer<float>* const* inputs, int input_count,
                         bool energy) {
    const auto n = static_cast<int64_t>(v.n_elements);
    const auto bands = static_cast<int64_t>(v.n_bands);
    const uint64_t floats = uint64_t(n) * uint64_t(bands + input_count);
    constexpr int64_t kBlock = 1024;  // elements checked together, buffer by buffer
    const int64_t blocks = (n + kBlock - 1) / kBlock;
    bool pass = true;
#pragma omp parallel for schedule(static) reduction(&& : pass) if (floats >= kParallelCheckFloats)
    for (int64_t block = 0; block < blocks; ++block) {
        const int64_t begin = block * kBlock, count = std::min(kBlock, n - begin);
        bool ok = all_finite_non_negative(v.apar.data + begin * bands, count * bands);
        for (int k = 0; k < input_count && ok; ++k) {
            int bad = 0;
            const float* values = inputs[k]->data + begin;
#pragma omp simd reduction(| : bad)
            for (int64_t i = 0; i < count; ++i) bad |= !(std::fabs(values[i]) <= FLT_MAX);
            ok = bad == 0;
        }
        for (int64_t i = begin; i < begin + count && ok; ++i) {
            ok = static_inputs_physical(v, uint64_t(i)) && (!energy || energy_inputs_physical(v, uint64_t(i)));
        }
        pass = pass && ok;
    }
    return pass;
}

}  // namespace

void PhysiologyRequestView::validate() const {
    validate_scalars();
    const RequestBuffer<float>* inputs[20] = {&temperature, &co2, &relative_humidity, &vpd, &pressure, &wind,
                                              &vcmax25, &jmax25, &rd25, &ball_berry_slope, &ball_berry_intercept,
                                              &quantum_yield};
    int input_count = 12;
    const uint64_t n = static_cast<uint64_t>(n_elements);
    bool lengths_pass = apar.data != nullptr && apar.count == n * static_cast<uint64_t>(n_bands);
    for (int k = 0; k < input_count; ++k) lengths_pass &= inputs[k]->data != nullptr && inputs[k]->count == n;
    if (dynamic_energy_balance) {
        for (const RequestBuffer<float>* b : {&absorbed_shortwave, &absorbed_longwave, &air_temperature,
                                              &vapor_pressure, &emissivity, &sidedness, &leaf_width, &stomata_sides}) {
            inputs[input_count++] = b;
            lengths_pass &= b->data != nullptr && b->count == n;
        }
    }
    // The fused pass only answers whether all is well; a request that fails
    // anything is checked again in the fixed order, which names the rule.
    if (lengths_pass && element_values_pass(*this, inputs, input_count, dynamic_energy_balance)) return;
    validate_in_order();
}

void PhysiologyRequestView::validate_scalars() const {
    if (n_elements <= 0) throw std::invalid_argument("n_elements must be positive");
    if (n_bands <= 0) throw std::invalid_argument("n_bands must be positive");
    checked_size_product(static_cast<uint64_t>(n_elements), static_cast<uint64_t>(n_bands), "APAR");
    if (max_iterations <= 0) throw std::invalid_argument("max_iterations must be positive");
    if (!is_finite_float(tolerance) || tolerance <= 0.0f)
        throw std::invalid_argument("tolerance must be finite and positive");
}

void PhysiologyRequestView::validate_in_order() const {
    validate_scalars();
    const uint64_t n = static_cast<uint64_t>(n_elements);
    const uint64_t apar_count = n * static_cast<uint64_t>(n_bands);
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
