/*
 * Decides whether a joint request may be solved, and computes the fingerprint that ties it to the
 * host's environment. validate() runs from the loop controls and element table to the array
 * lengths, the scalars and last the values of each element. That order is needed, because the
 * value checks index the arrays with no bounds test of their own. The first broken rule ends the
 * run, so a request with several faults reports one. validate_controls reads through the element
 * view and the later steps read element_table, so view_owned_elements must have run since the
 * table last changed.
 */
#include "common/process/joint_thermo_physiology_request.h"

#include <stdexcept>
#include <string>
#include <unordered_set>

#include "common/physiology/device_math.h"
#include "common/physiology/environment_fingerprint.h"
#include "common/scene/table_entry.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {

using physiology::is_finite;
using physiology::JointElementDescriptor;
using Request = OwnedJointThermoPhysiologyRequest;

// The position of an entry decides when its length is checked: jmax25 is the last one before
// formulation and rd25 the first after it. An entry added above rd25 therefore has to raise both
// kJointElementFloatArrays and kJointFloatArrayCount. A count larger than the list would leave
// null member pointers at the end, which the loops would then dereference.
const JointFloatArray kJointFloatArrays[kJointFloatArrayCount] = {
    {"initial_temperature", &Request::initial_temperature},
    {"initial_temperature_sunlit", &Request::initial_temperature_sunlit},
    {"initial_temperature_shaded", &Request::initial_temperature_shaded},
    {"sunlit_fraction", &Request::sunlit_fraction},
    {"emissivity", &Request::emissivity},
    {"sidedness", &Request::sidedness},
    {"sensible_derivative", &Request::sensible_derivative},
    {"latent_coefficient", &Request::latent_coefficient},
    {"ground_heat", &Request::ground_heat},
    {"ground_heat_fraction", &Request::ground_heat_fraction},
    {"absorbed_shortwave", &Request::absorbed_shortwave},
    {"absorbed_shortwave_sunlit", &Request::absorbed_shortwave_sunlit},
    {"absorbed_shortwave_shaded", &Request::absorbed_shortwave_shaded},
    {"apar", &Request::apar},
    {"apar_sunlit", &Request::apar_sunlit},
    {"apar_shaded", &Request::apar_shaded},
    {"leaf_width", &Request::leaf_width},
    {"stomata_sides", &Request::stomata_sides},
    {"aerodynamic_resistance", &Request::aerodynamic_resistance},
    {"vcmax25", &Request::vcmax25},
    {"jmax25", &Request::jmax25},
    {"rd25", &Request::rd25},
    {"ball_berry_slope", &Request::ball_berry_slope},
    {"ball_berry_intercept", &Request::ball_berry_intercept},
    {"quantum_yield", &Request::quantum_yield},
};

namespace {

[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

// The comparison alone already turns NaN away; the finiteness test is there for positive infinity.
bool finite_positive(float x) { return is_finite(x) && x > 0.0f; }

// NaN fails both comparisons, so it counts as outside without a separate test.
bool in_unit_interval(float x) { return x >= 0.0f && x <= 1.0f; }

// Ties three fields together: a prescribed element has no model row and is not dynamic, a Farquhar
// element has a row and is dynamic, and an element of another mode has no row but is dynamic.
void check_element_rules(const JointElementDescriptor& e) {
    if (e.mode_code != physiology::kJointFarquharMode) {
        if (e.farquhar_index != physiology::kJointNoModelRow)
            refuse("non-farquhar element cannot reference a model row");
        if (e.mode_code == physiology::kJointPrescribedMode) {
            if (e.dynamic) refuse("prescribed temperature element cannot be dynamic");
        } else if (!e.dynamic) {
            refuse("non-prescribed element must be dynamic");
        }
        return;
    }
    if (e.farquhar_index == physiology::kJointNoModelRow) refuse("farquhar element requires a model row");
    if (!e.dynamic) refuse("non-prescribed element must be dynamic");
}

void check_lengths(const Request& r) {
    const std::size_t n = r.element_table.size();
    // The key ends up in the message: with 3 elements and 2 values of rd25 the request is refused
    // with "joint rd25 length mismatch".
    const auto check = [n](std::size_t length, const char* key) {
        if (length != n) refuse(std::string("joint ") + key + " length mismatch");
    };
    check(r.domain_ids.size(), "domain_ids");
    check(r.owner_ids.size(), "owner_ids");
    check(r.transport_medium_ids.size(), "transport_medium_ids");
    check(r.transport_instance_ids.size(), "transport_instance_ids");
    for (std::size_t k = 0; k < kJointElementFloatArrays; ++k)
        check((r.*kJointFloatArrays[k].member).size(), kJointFloatArrays[k].key);
    check(r.formulation.size(), "formulation");
    for (std::size_t k = kJointElementFloatArrays; k < kJointFloatArrayCount; ++k)
        check((r.*kJointFloatArrays[k].member).size(), kJointFloatArrays[k].key);
}

void check_environment(const Request& r) {
    if (r.rays_per_element < 1 || r.max_depth < 1) refuse("joint transport controls must be positive");
    const float scalars[] = {r.air_temperature, r.co2,        r.relative_humidity, r.vapor_pressure,
                             r.pressure,        r.wind_speed, r.sky_lw_radiance};
    // Oxygen is not in this list, which is why it gets finite_positive further down while the
    // other scalars need only a comparison there.
    for (float x : scalars)
        if (!is_finite(x)) refuse("joint microclimate and transport scalars must be finite");
    if (!(r.co2 > 0.0f) || !in_unit_interval(r.relative_humidity) || !(r.pressure > 0.0f) || !(r.wind_speed >= 0.0f))
        refuse("joint microclimate scalars are outside their domain");
    if (!finite_positive(r.oxygen) || !(r.vapor_pressure > 0.0f))
        refuse("joint oxygen and vapor pressure must be finite and positive");
    // Recomputed from the request's own values, so changing co2 or a leaf's formulation without
    // renewing the stored fingerprint is refused here.
    if (joint_environment_fingerprint(r) != r.environment_fingerprint)
        refuse("joint scientific environment fingerprint mismatch");
}

void check_element_values(const Request& r, std::size_t i) {
    // Runs over the whole table for every element, so a NaN in vcmax25 is refused even where the
    // element is no Farquhar leaf.
    for (const JointFloatArray& a : kJointFloatArrays)
        if (!is_finite((r.*a.member)[i])) refuse("joint physical arrays must be finite");
    const float emissivity = r.emissivity[i];
    if (!(emissivity > 0.0f && emissivity <= 1.0f) || !in_unit_interval(r.sunlit_fraction[i]) ||
        !(r.sidedness[i] > 0.0f) || !(r.leaf_width[i] > 0.0f) || !(r.aerodynamic_resistance[i] >= 0.0f) ||
        !in_unit_interval(r.ground_heat_fraction[i]))
        refuse("joint physical coefficients are outside their domain");
    const uint8_t formulation = r.formulation[i];
    // Applies to every element, although the capacities below matter only for Farquhar leaves.
    if (formulation > 1) refuse("joint formulation capacity input is outside its domain");
    if (r.element_table[i].mode_code != physiology::kJointFarquharMode) return;
    if (!(r.vcmax25[i] > 0.0f)) refuse("joint formulation capacity input is outside its domain");
    if (formulation == 1) {
        if (!(r.jmax25[i] > 0.0f)) refuse("joint formulation capacity input is outside its domain");
        return;
    }
    // The two formulations exclude each other through jmax25: vcmax25 60 with jmax25 100 passes as
    // formulation 1 but is refused as formulation 0, which wants exactly 0.
    if (!(r.jmax25[i] == 0.0f)) refuse("joint formulation capacity input is outside its domain");
    if (!(r.ball_berry_slope[i] > 0.0f) || !(r.ball_berry_intercept[i] > 0.0f))
        refuse("joint Scope input is outside its domain");
}

}  // namespace

void Request::view_owned_elements() noexcept {
    // data() of an empty vector need not be null, so null is set explicitly and validate_controls
    // can refuse the empty request.
    elements = element_table.empty() ? nullptr : element_table.data();
    element_count = element_table.size();
}

void Request::validate_controls() const {
    if (elements == nullptr || element_count == 0) refuse("joint elements must be a non-empty buffer");
    require_native_index(element_count, "joint element count");
    if (max_iterations <= 0) refuse("max_iterations must be positive");
    if (!finite_positive(convergence_tolerance)) refuse("convergence_tolerance must be finite and positive");
    if (!finite_positive(energy_tolerance)) refuse("energy_tolerance must be finite and positive");
    if (!finite_positive(physiology_tolerance)) refuse("physiology_tolerance must be finite and positive");
    if (!(is_finite(damping) && damping > 0.0f && damping <= 1.0f)) refuse("damping must be in (0, 1]");
    std::unordered_set<uint64_t> ids;
    ids.reserve(element_count);
    for (std::size_t i = 0; i < element_count; ++i) {
        const JointElementDescriptor& e = elements[i];
        if (e.stable_id == 0) refuse("joint element stable_id must be non-zero");
        // insert reports false for an id already in the set, so the second of two equal ids is the
        // one refused.
        if (!ids.insert(e.stable_id).second) refuse("joint element stable_id must be unique");
        if (!finite_positive(e.area)) refuse("joint element area must be finite and positive");
        check_element_rules(e);
    }
}

void Request::validate() const {
    validate_controls();
    check_lengths(*this);
    check_environment(*this);
    for (std::size_t i = 0; i < element_table.size(); ++i) check_element_values(*this, i);
}

uint64_t joint_environment_fingerprint(const Request& r) {
    physiology::EnvironmentFingerprint h;
    for (float x :
         {r.air_temperature, r.relative_humidity, r.wind_speed, r.pressure, r.co2, r.oxygen, r.vapor_pressure})
        h.f32(x);
    h.u64(r.formulation.size());
    for (std::size_t i = 0; i < r.formulation.size(); ++i) {
        // The function can be called on a request whose lengths were not checked, so the table is
        // read only where it has the entry; an element past its end hashes as a non-leaf.
        const bool leaf =
            table_has_entry(i, r.element_table.size()) && r.element_table[i].mode_code == physiology::kJointFarquharMode;
        // A non-leaf hashes as a constant, so its unused formulation cannot change the result. A
        // leaf of formulation 1 followed by a prescribed element gives the bytes 1, 1, 255, 0.
        h.byte(leaf ? r.formulation[i] : 255);
        h.byte(leaf ? 1 : 0);
    }
    return h.value();
}

}  // namespace tarn::backend
