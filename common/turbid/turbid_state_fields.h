#pragma once
// The fifteen per-sample quantities of a turbid state, for one conditional
// branch (sunlit or shaded leaves).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarn::backend {

// The key string of each field names it in every dictionary and message.
enum class TurbidStateField : uint8_t {
    kAbsorbedSwTop = 0,
    kAbsorbedSwBottom = 1,
    kAbsorbedSwDirect = 2,
    kApar = 3,
    kAbsorbedLwTop = 4,
    kAbsorbedLwBottom = 5,
    kTemperature = 6,
    kAn = 7,
    kGs = 8,
    kCi = 9,
    kPhiF = 10,
    kSensibleHeat = 11,
    kLatentHeat = 12,
    kEmittedLongwave = 13,
    kAparTotal = 14,
};
inline constexpr std::size_t kTurbidStateFieldCount = 15;

// Throws std::invalid_argument "unknown Turbid state field" past the last field.
const char* turbid_state_field_name(TurbidStateField field);
// The field a host key string names; false when it names none.
bool find_turbid_state_field(std::string_view key, TurbidStateField& field);
// The same, exact and case-sensitive; a key that names no field is a
// std::invalid_argument "unknown Turbid state field: <key>".
TurbidStateField parse_turbid_state_field(std::string_view key);

// One branch of a state: per field one value per sample, and per sample a
// convergence flag (0 or 1).
struct TurbidStateFieldValues {
    std::array<std::vector<float>, kTurbidStateFieldCount> fields;
    std::vector<uint8_t> converged;

    std::vector<float>& operator[](TurbidStateField f) { return fields[static_cast<std::size_t>(f)]; }
    const std::vector<float>& operator[](TurbidStateField f) const { return fields[static_cast<std::size_t>(f)]; }

    // Every vector holds n entries, every value is finite, every flag 0 or 1;
    // throws std::invalid_argument at the first field (in enumeration order)
    // that breaks a rule, its count checked before its values.
    void validate_sample_count(uint64_t n) const;
};

// One sample of one branch. Unlike the enumeration, apar_total follows apar.
struct TurbidStateSampleValues {
    float absorbed_sw_top = 0;
    float absorbed_sw_bottom = 0;
    float absorbed_sw_direct = 0;
    float apar = 0;
    float apar_total = 0;
    float absorbed_lw_top = 0;
    float absorbed_lw_bottom = 0;
    float temperature = 0;
    float an = 0;
    float gs = 0;
    float ci = 0;
    float phi_f = 0;
    float sensible_heat = 0;
    float latent_heat = 0;
    float emitted_longwave = 0;
    uint8_t converged = 0;
};

// Element `sample` of every vector of `values` (which must hold it).
TurbidStateSampleValues turbid_state_sample_values(const TurbidStateFieldValues& values, std::size_t sample);

}  // namespace tarn::backend
