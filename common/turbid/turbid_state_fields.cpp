/*
 * Translates between the field enumeration and its key strings, checks a whole branch, and gathers
 * one sample out of the per-field vectors. One name table serves the lookups in both directions
 * and the field names in messages, with enumerator values as its positions. Validation has to come
 * before gathering: turbid_state_sample_values indexes each vector without a bounds check, so its
 * caller must already know that they all hold the sample.
 */
#include "common/turbid/turbid_state_fields.h"

#include <stdexcept>
#include <string>

#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

// Indexed by enumerator value, so the order must follow TurbidStateField: apar_total sits last, at
// 14, not beside apar at 3. The array bound does not catch a forgotten entry; it would leave a
// null pointer at the end.
constexpr const char* kFieldNames[kTurbidStateFieldCount] = {
    "absorbed_sw_top", "absorbed_sw_bottom", "absorbed_sw_direct", "apar",        "absorbed_lw_top",
    "absorbed_lw_bottom", "temperature",     "an",                 "gs",          "ci",
    "phi_f",           "sensible_heat",      "latent_heat",        "emitted_longwave", "apar_total"};

}  // namespace

const char* turbid_state_field_name(TurbidStateField field) {
    const auto index = static_cast<std::size_t>(field);
    if (index >= kTurbidStateFieldCount) throw std::invalid_argument("unknown Turbid state field");
    return kFieldNames[index];
}

// Writes `field` only on a match, so after a false return the caller's variable still holds its
// earlier value.
bool find_turbid_state_field(std::string_view key, TurbidStateField& field) {
    for (std::size_t i = 0; i < kTurbidStateFieldCount; ++i) {
        if (key == kFieldNames[i]) {
            field = static_cast<TurbidStateField>(i);
            return true;
        }
    }
    return false;
}

TurbidStateField parse_turbid_state_field(std::string_view key) {
    TurbidStateField field{};
    if (!find_turbid_state_field(key, field)) {
        throw std::invalid_argument("unknown Turbid state field: " + std::string(key));
    }
    return field;
}

void TurbidStateFieldValues::validate_sample_count(uint64_t n) const {
    if (converged.size() != n) throw std::invalid_argument("Turbid convergence count mismatch");
    for (std::size_t f = 0; f < kTurbidStateFieldCount; ++f) {
        // The length must be settled first, because all_finite gets a bare pointer and n and
        // cannot notice a short vector.
        if (fields[f].size() != n) {
            throw std::invalid_argument(std::string("Turbid state field count mismatch: ") + kFieldNames[f]);
        }
        if (!all_finite(fields[f].data(), n)) {
            throw std::invalid_argument(std::string("non-finite Turbid state field: ") + kFieldNames[f]);
        }
    }
    for (uint8_t flag : converged) {
        if (flag > 1) throw std::invalid_argument("Turbid convergence flag must be zero or one");
    }
}

TurbidStateSampleValues turbid_state_sample_values(const TurbidStateFieldValues& v, std::size_t i) {
    using F = TurbidStateField;
    TurbidStateSampleValues s;
    s.absorbed_sw_top = v[F::kAbsorbedSwTop][i];
    s.absorbed_sw_bottom = v[F::kAbsorbedSwBottom][i];
    s.absorbed_sw_direct = v[F::kAbsorbedSwDirect][i];
    s.apar = v[F::kApar][i];
    s.apar_total = v[F::kAparTotal][i];
    s.absorbed_lw_top = v[F::kAbsorbedLwTop][i];
    s.absorbed_lw_bottom = v[F::kAbsorbedLwBottom][i];
    s.temperature = v[F::kTemperature][i];
    s.an = v[F::kAn][i];
    s.gs = v[F::kGs][i];
    s.ci = v[F::kCi][i];
    s.phi_f = v[F::kPhiF][i];
    s.sensible_heat = v[F::kSensibleHeat][i];
    s.latent_heat = v[F::kLatentHeat][i];
    s.emitted_longwave = v[F::kEmittedLongwave][i];
    s.converged = v.converged[i];
    return s;
}

}  // namespace tarn::backend
