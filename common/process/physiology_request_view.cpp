/*
 * Checks a physiology request before a solver reads it. The scalars are checked first, since the
 * buffer lengths are computed from them; then one parallel pass answers yes or no for the values,
 * and a request that fails is walked again serially to throw an error that names the broken rule.
 * Both walks use the same rule tables, so a domain changed in a table changes for both. The
 * finiteness and length checks are written out separately in each walk and have to be kept in step
 * by hand.
 */
#include "common/process/physiology_request_view.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

// Holds pointers only: the view that owns the buffer has to outlive it.
struct NamedBuffer {
    const RequestBuffer<float>* buffer;
    const char* name;
};

// The list order decides which buffer is reported when several have the wrong length. `expected`
// counts values, not bytes.
void require_buffers(const NamedBuffer* buffers, int count, uint64_t expected) {
    for (int i = 0; i < count; ++i) require_buffer(buffers[i].buffer->data, buffers[i].buffer->count, expected, buffers[i].name);
}

// Run after require_buffers on the same list, so that the lengths are settled before values are
// read.
void require_finite_buffers(const NamedBuffer* buffers, int count) {
    for (int i = 0; i < count; ++i) require_finite(buffers[i].buffer->data, buffers[i].buffer->count, buffers[i].name);
}

// The physical domain of one element input: where its values must lie.
enum class Domain : uint8_t { kPositive, kNonNegative, kUnitInterval, kOpenUnitInterval };

// A pointer to member instead of an address lets one constexpr table serve every view:
// `v.*r.buffer` picks the buffer out of the request at hand.
struct DomainRule {
    RequestBuffer<float> PhysiologyRequestView::* buffer;
    const char* name;
    Domain domain;
};

// In the order they are checked, the leaf inputs, then the energy-balance
// inputs. Sidedness multiplies the emission and the sensible heat, so any
// positive number of sides is taken.
constexpr DomainRule kStaticRules[] = {
    {&PhysiologyRequestView::temperature, "temperature", Domain::kPositive},
    {&PhysiologyRequestView::co2, "co2", Domain::kPositive},
    {&PhysiologyRequestView::pressure, "pressure", Domain::kPositive},
    {&PhysiologyRequestView::vpd, "vpd", Domain::kNonNegative},
    {&PhysiologyRequestView::wind, "wind", Domain::kNonNegative},
    {&PhysiologyRequestView::vcmax25, "vcmax25", Domain::kNonNegative},
    {&PhysiologyRequestView::jmax25, "jmax25", Domain::kNonNegative},
    {&PhysiologyRequestView::rd25, "rd25", Domain::kNonNegative},
    {&PhysiologyRequestView::ball_berry_slope, "ball_berry_slope", Domain::kNonNegative},
    {&PhysiologyRequestView::ball_berry_intercept, "ball_berry_intercept", Domain::kNonNegative},
    {&PhysiologyRequestView::relative_humidity, "relative_humidity", Domain::kUnitInterval},
    {&PhysiologyRequestView::quantum_yield, "quantum_yield", Domain::kUnitInterval},
};
// The unit interval of emissivity is open at 0 only: 0 is refused and 1 is taken.
constexpr DomainRule kEnergyRules[] = {
    {&PhysiologyRequestView::absorbed_shortwave, "absorbed_shortwave", Domain::kNonNegative},
    {&PhysiologyRequestView::absorbed_longwave, "absorbed_longwave", Domain::kNonNegative},
    {&PhysiologyRequestView::air_temperature, "air_temperature", Domain::kPositive},
    {&PhysiologyRequestView::vapor_pressure, "vapor_pressure", Domain::kNonNegative},
    {&PhysiologyRequestView::emissivity, "emissivity", Domain::kOpenUnitInterval},
    {&PhysiologyRequestView::sidedness, "sidedness", Domain::kPositive},
    {&PhysiologyRequestView::leaf_width, "leaf_width", Domain::kPositive},
    {&PhysiologyRequestView::stomata_sides, "stomata_sides", Domain::kPositive},
};

// Every comparison with NaN is false, so NaN lies in no domain. Positive infinity does pass
// kPositive and kNonNegative, which is why finiteness is checked apart from the domains.
inline bool in_domain(Domain domain, float x) {
    switch (domain) {
        case Domain::kPositive:
            return x > 0.0f;
        case Domain::kNonNegative:
            return x >= 0.0f;
        case Domain::kUnitInterval:
            return x >= 0.0f && x <= 1.0f;
        case Domain::kOpenUnitInterval:
            return x > 0.0f && x <= 1.0f;
    }
    // Reached only by a value that is none of the enumerators; it counts as outside.
    return false;
}

// Wording for the error message; it has to state the same bounds as in_domain.
const char* domain_text(Domain domain) {
    switch (domain) {
        case Domain::kPositive:
            return "above 0";
        case Domain::kNonNegative:
            return "at least 0";
        case Domain::kUnitInterval:
            return "in [0, 1]";
        case Domain::kOpenUnitInterval:
            return "in (0, 1]";
    }
    return "";
}

// Once a rule fails, `ok &&` skips the remaining reads. Every buffer in the table must hold more
// than i values.
template <std::size_t N>
bool all_in_domain(const PhysiologyRequestView& v, const DomainRule (&rules)[N], uint64_t i) {
    bool ok = true;
    for (const DomainRule& r : rules) ok = ok && in_domain(r.domain, (v.*r.buffer).data[i]);
    return ok;
}

// The first rule element i breaks, named with its range and the value.
template <std::size_t N>
void require_in_domain(const PhysiologyRequestView& v, const DomainRule (&rules)[N], uint64_t i,
                       const char* message) {
    // Table order picks the rule that is reported: with co2 at 0 and wind at -1 in one element,
    // co2 is named, as "co2 must be above 0".
    for (const DomainRule& r : rules) {
        const float x = (v.*r.buffer).data[i];
        if (in_domain(r.domain, x)) continue;
        char value[32];
        // Nine significant digits tell any two floats apart, so a value just outside its range is
        // not printed as the bound itself. The longest text, such as -1.17549435e-38, fits the 32
        // bytes easily.
        std::snprintf(value, sizeof value, "%.9g", static_cast<double>(x));
        throw std::invalid_argument(std::string(message) + ": " + r.name + " must be " + domain_text(r.domain) +
                                    " (element " + std::to_string(i) + " holds " + value + ")");
    }
}

bool static_inputs_physical(const PhysiologyRequestView& v, uint64_t i) { return all_in_domain(v, kStaticRules, i); }

// Reads the energy buffers, so call it only for a request with dynamic_energy_balance.
bool energy_inputs_physical(const PhysiologyRequestView& v, uint64_t i) { return all_in_domain(v, kEnergyRules, i); }

// Below this many floats one thread checks them faster than a team.
constexpr uint64_t kParallelCheckFloats = uint64_t{1} << 16;

// Whether 0 <= x <= FLT_MAX for every x (finite and non-negative, NaN
// failing), as one vector loop.
bool all_finite_non_negative(const float* values, int64_t count) {
    // Failures are gathered with OR and no early exit, which keeps the loop free of branches and
    // lets it run in vector lanes.
    int bad = 0;
#pragma omp simd reduction(| : bad)
    // The single & evaluates both comparisons without a branch. NaN fails both, a negative value
    // the first and positive infinity the second; each sets bad to 1.
    for (int64_t k = 0; k < count; ++k) bad |= !((values[k] >= 0.0f) & (values[k] <= FLT_MAX));
    return bad == 0;
}

// Every value check of the request (finite, APAR non-negative, physical
// domains) in one pass over the elements, on all threads: true when all pass.
// The buffers' lengths are checked already; the energy ones are read only
// when `energy`.
bool element_values_pass(const PhysiologyRequestView& v, const RequestBuffer<float>* const* inputs, int input_count,
                         bool energy) {
    // 64-bit counts, because begin * bands below can exceed the 32-bit range even when both
    // factors fit it.
    const auto n = static_cast<int64_t>(v.n_elements);
    const auto bands = static_cast<int64_t>(v.n_bands);
    // The floats to be read decide on threading: with 12 inputs and 5 bands an element has 17, so
    // 3855 elements (65535) stay on one thread and 3856 (65552) go to the team.
    const uint64_t floats = uint64_t(n) * uint64_t(bands + input_count);
    constexpr int64_t kBlock = 1024;  // elements checked together, buffer by buffer
    // Rounded up, so a partial block is kept: 2500 elements give 3 blocks, the last one holding
    // 2500 - 2048 = 452.
    const int64_t blocks = (n + kBlock - 1) / kBlock;
    bool pass = true;
#pragma omp parallel for schedule(static) reduction(&& : pass) if (floats >= kParallelCheckFloats)
    for (int64_t block = 0; block < blocks; ++block) {
        const int64_t begin = block * kBlock, count = std::min(kBlock, n - begin);
        // The bands of an element lie side by side, so a block of elements is one contiguous run
        // of APAR starting at begin * bands.
        bool ok = all_finite_non_negative(v.apar.data + begin * bands, count * bands);
        for (int k = 0; k < input_count && ok; ++k) {
            int bad = 0;
            const float* values = inputs[k]->data + begin;
#pragma omp simd reduction(| : bad)
            // fabs folds both infinities onto one bound, and NaN fails the comparison, so the
            // negation catches all three.
            for (int64_t i = 0; i < count; ++i) bad |= !(std::fabs(values[i]) <= FLT_MAX);
            ok = bad == 0;
        }
        // Runs only when the whole block is finite, because the domain tests alone would let
        // infinity through.
        for (int64_t i = begin; i < begin + count && ok; ++i) {
            ok = static_inputs_physical(v, uint64_t(i)) && (!energy || energy_inputs_physical(v, uint64_t(i)));
        }
        // Each thread combines its own copy of pass, and OpenMP merges them at the end. A failing
        // block does not stop the others. Nothing throws in here, since an exception may not leave
        // a parallel region.
        pass = pass && ok;
    }
    return pass;
}

}  // namespace

void PhysiologyRequestView::validate() const {
    // Has to come first: a negative count cast to uint64_t below would wrap to a huge length.
    validate_scalars();
    // Sized for the 12 leaf inputs and the 8 energy inputs; a new input of either kind needs a
    // larger array.
    const RequestBuffer<float>* inputs[20] = {&temperature, &co2, &relative_humidity, &vpd, &pressure, &wind,
                                              &vcmax25, &jmax25, &rd25, &ball_berry_slope, &ball_berry_intercept,
                                              &quantum_yield};
    // Must equal the number of buffers listed above, as the slots behind them are null until the
    // energy inputs fill them.
    int input_count = 12;
    const uint64_t n = static_cast<uint64_t>(n_elements);
    // Lengths are only noted here, not thrown on, so that the ordered walk reports them in its own
    // sequence.
    bool lengths_pass = apar.data != nullptr && apar.count == n * static_cast<uint64_t>(n_bands);
    for (int k = 0; k < input_count; ++k) lengths_pass &= inputs[k]->data != nullptr && inputs[k]->count == n;
    if (dynamic_energy_balance) {
        for (const RequestBuffer<float>* b : {&absorbed_shortwave, &absorbed_longwave, &air_temperature,
                                              &vapor_pressure, &emissivity, &sidedness, &leaf_width, &stomata_sides}) {
            // Appended to the same list, so the finiteness loop of the fused pass covers them
            // without a case of its own.
            inputs[input_count++] = b;
            lengths_pass &= b->data != nullptr && b->count == n;
        }
    }
    // The fused pass only answers whether all is well; a request that fails
    // anything is checked again in the fixed order, which names the rule.
    if (lengths_pass && element_values_pass(*this, inputs, input_count, dynamic_energy_balance)) return;
    // This walk must reject whatever the fused pass rejects; otherwise validate would return
    // normally for a failing request.
    validate_in_order();
}

void PhysiologyRequestView::validate_scalars() const {
    if (n_elements <= 0) throw std::invalid_argument("n_elements must be positive");
    if (n_bands <= 0) throw std::invalid_argument("n_bands must be positive");
    // The product is discarded; the call is made for its check alone.
    checked_size_product(static_cast<uint64_t>(n_elements), static_cast<uint64_t>(n_bands), "APAR");
    if (max_iterations <= 0) throw std::invalid_argument("max_iterations must be positive");
    // The finite test is needed beside the sign test, because NaN <= 0 is false and would slip
    // past it.
    if (!is_finite_float(tolerance) || tolerance <= 0.0f)
        throw std::invalid_argument("tolerance must be finite and positive");
}

// Goes through lengths, finiteness, the sign of APAR and then the domains, each stage relying on
// the one before. An energy buffer of the wrong length is therefore reported ahead of a negative
// APAR value.
void PhysiologyRequestView::validate_in_order() const {
    validate_scalars();
    const uint64_t n = static_cast<uint64_t>(n_elements);
    const uint64_t apar_count = n * static_cast<uint64_t>(n_bands);
    // This order decides which length or finiteness error is named. It differs from kStaticRules,
    // where relative_humidity comes near the end.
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

    // Without the energy balance these buffers may be empty, so they are not looked at.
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

    // All of APAR is swept before any domain, so a negative value in the last element is reported
    // ahead of a bad temperature in element 0. NaN would pass this comparison, but was refused
    // above.
    for (uint64_t k = 0; k < apar_count; ++k) {
        if (apar.data[k] < 0.0f) throw std::invalid_argument("apar cannot be negative");
    }
    // Elements form the outer loop, so the lowest failing element is named: a bad wind in element
    // 2 comes before a bad temperature in element 5. Within one element the leaf rules precede the
    // energy rules.
    for (uint64_t i = 0; i < n; ++i) {
        require_in_domain(*this, kStaticRules, i, "physiology input is outside its physical domain");
        if (dynamic_energy_balance)
            require_in_domain(*this, kEnergyRules, i, "dynamic physiology input is outside its physical domain");
    }
}

}  // namespace tarn::backend
