/*
 * Checks the staged result of a joint solve against the request it answers and the scene it ran
 * on, and throws JointResultValidationFailure at the first disagreement. The checks recompute what
 * the numbers must satisfy: the sunlit and shaded parts must mix to the element's totals, the
 * energy must balance, and the published thermal sources must follow from the element
 * temperatures. The turbid records must agree with their tokens, the resident domains and the
 * owner elements. The checks share no state and change none of their inputs, but their order
 * matters, since array sizes proved by an early check let later ones index freely.
 */
#include "common/process/joint/joint_result_validation.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "common/physiology/joint_element_descriptor.h"
#include "common/scene/table_entry.h"

namespace tarn::backend {
namespace {

using physiology::kJointFarquharMode;
using physiology::kJointMeshPrimitive;
using physiology::kJointTerrain;
using physiology::kJointTurbidOwner;
using turbid::TurbidStateToken;

// In W m-2 K-4, so temperatures must be in kelvin.
constexpr double kStefanBoltzmann = 5.670374419e-8;

[[noreturn]] void fail(const std::string& detail) { throw JointResultValidationFailure(detail); }

// |value - reference| <= relative |reference| + absolute; a NaN fails.
bool near(double value, double reference, double relative, double absolute) {
    return std::fabs(value - reference) <= relative * std::fabs(reference) + absolute;
}

// The weight f belongs to the sunlit part: f = 0.25 with 304 sunlit and 300 shaded gives 76 + 225
// = 301.
double mix(double f, double sunlit, double shaded) { return f * sunlit + (1.0 - f) * shaded; }

bool mixes(double f, double value, double sunlit, double shaded, double relative, double absolute) {
    return near(value, mix(f, sunlit, shaded), relative, absolute);
}

// Takes a double so that the state's floats are widened before the powers are formed; 300 K
// already gives 8.1e9.
double fourth(double t) { return (t * t) * (t * t); }

// The state arrays that must hold one finite value per element. The name goes into the failure
// message. The later checks index these arrays without looking at their size, so an array they
// read has to be listed here.
constexpr JointStateArray kPackedVectors[] = {
    {"temperature", &JointThermoPhysiologyState::temperature},
    {"sunlit_fraction", &JointThermoPhysiologyState::sunlit_fraction},
    {"temperature_sunlit", &JointThermoPhysiologyState::temperature_sunlit},
    {"temperature_shaded", &JointThermoPhysiologyState::temperature_shaded},
    {"an", &JointThermoPhysiologyState::an},
    {"gs", &JointThermoPhysiologyState::gs},
    {"an_sunlit", &JointThermoPhysiologyState::an_sunlit},
    {"an_shaded", &JointThermoPhysiologyState::an_shaded},
    {"gs_sunlit", &JointThermoPhysiologyState::gs_sunlit},
    {"gs_shaded", &JointThermoPhysiologyState::gs_shaded},
    {"phi_f", &JointThermoPhysiologyState::phi_f},
    {"phi_f_sunlit", &JointThermoPhysiologyState::phi_f_sunlit},
    {"phi_f_shaded", &JointThermoPhysiologyState::phi_f_shaded},
    {"absorbed_shortwave", &JointThermoPhysiologyState::absorbed_shortwave},
    {"absorbed_longwave", &JointThermoPhysiologyState::absorbed_longwave},
    {"emitted_longwave", &JointThermoPhysiologyState::emitted_longwave},
    {"net_radiation", &JointThermoPhysiologyState::net_radiation},
    {"sensible_heat", &JointThermoPhysiologyState::sensible_heat},
    {"latent_heat", &JointThermoPhysiologyState::latent_heat},
    {"net_radiation_sunlit", &JointThermoPhysiologyState::net_radiation_sunlit},
    {"net_radiation_shaded", &JointThermoPhysiologyState::net_radiation_shaded},
    {"sensible_heat_sunlit", &JointThermoPhysiologyState::sensible_heat_sunlit},
    {"sensible_heat_shaded", &JointThermoPhysiologyState::sensible_heat_shaded},
    {"latent_heat_sunlit", &JointThermoPhysiologyState::latent_heat_sunlit},
    {"latent_heat_shaded", &JointThermoPhysiologyState::latent_heat_shaded},
};

// 255 marks an element that is not in Farquhar mode; its entry in the request's formulation array
// is then not consulted.
uint8_t expected_formulation(const OwnedJointThermoPhysiologyRequest& r, std::size_t i) {
    return r.elements[i].mode_code == kJointFarquharMode ? r.formulation[i] : 255;
}

// The size is compared first, and the loop stops as soon as ok is false, so a formulation array of
// the wrong length is never indexed.
void check_formulation(const OwnedJointThermoPhysiologyRequest& r, const JointThermoPhysiologyState& s) {
    bool ok = s.environment_fingerprint == r.environment_fingerprint && s.formulation_codes.size() == r.element_count;
    for (std::size_t i = 0; ok && i < r.element_count; ++i) ok = s.formulation_codes[i] == expected_formulation(r, i);
    if (!ok) fail("formulation or fingerprint");
}

void check_packed(const OwnedJointThermoPhysiologyRequest& r, const JointThermoPhysiologyState& s) {
    for (const JointStateArray& v : kPackedVectors) {
        const std::vector<float>& values = s.*(v.member);
        if (values.size() != r.element_count) fail(std::string("packed state cardinality: ") + v.name);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!std::isfinite(values[i]))
                fail(std::string("non-finite packed state: ") + v.name + " row " + std::to_string(i));
    }
    // Runs after the loop above because only then is the array known to have one entry per
    // element. The fraction is the weight of every sunlit and shaded mix, so a value outside [0,
    // 1] would put a total outside its two parts.
    for (std::size_t i = 0; i < r.element_count; ++i)
        if (!(s.sunlit_fraction[i] >= 0.0f && s.sunlit_fraction[i] <= 1.0f))
            fail("sunlit_fraction outside [0, 1] at row " + std::to_string(i));
}

// Net radiation must be used up by sensible heat, latent heat and ground heat, the last being a
// share of net radiation plus a fixed term. With rn = 400, a fraction of 0.1 and a ground heat of
// 5, ground is 45, so h = 200 and le = 155 leave a residual of 0. The request's own tolerance
// applies, widened by 1e-4.
bool energy_balanced(const OwnedJointThermoPhysiologyRequest& r, std::size_t i, double rn, double h, double le) {
    const double ground = static_cast<double>(r.ground_heat_fraction[i]) * rn + r.ground_heat[i];
    return std::fabs(rn - h - le - ground) <= static_cast<double>(r.energy_tolerance) + 1e-4;
}

// Recomputes the totals of one dynamic element from its sunlit and shaded parts and from the
// request, and compares them with the stored ones. Needs check_packed to have passed, since
// nothing here tests a size.
bool dynamic_identities(const OwnedJointThermoPhysiologyRequest& r, const JointThermoPhysiologyState& s,
                        std::size_t i) {
    const double f = s.sunlit_fraction[i];
    // Emission scales with sidedness: an emissivity of 0.95 with a sidedness of 2 emits as 1.9.
    const float emissive = r.emissivity[i] * r.sidedness[i];
    // The fourth powers are mixed, not the temperatures. Half at 310 K and half at 290 K average
    // 8.154e9, while the mean temperature of 300 K would give 8.1e9 and too little emission. The
    // result is narrowed to float, the precision of the stored value.
    const auto emitted = static_cast<float>(
        mix(f, fourth(s.temperature_sunlit[i]), fourth(s.temperature_shaded[i])) * emissive * kStefanBoltzmann);
    // Built from the stored totals, so this ties net radiation to the absorbed and emitted fluxes,
    // while the mix below ties it to its own sunlit and shaded parts.
    const double net = static_cast<double>(s.absorbed_shortwave[i]) + s.absorbed_longwave[i] - s.emitted_longwave[i];
    // The tolerances follow the size of the quantity: at 300 K, 2e-6 and 2e-4 allow 6e-4 + 2e-4 =
    // 8e-4 K, while an and gs get a looser relative but much smaller absolute term, so that small
    // values are still tested. The absorbed shortwave is mixed from the request's parts, not the
    // state's. The balance is required of the total and of each part, because errors in the two
    // parts could cancel in the total.
    return mixes(f, s.temperature[i], s.temperature_sunlit[i], s.temperature_shaded[i], 2e-6, 2e-4) &&
           mixes(f, s.an[i], s.an_sunlit[i], s.an_shaded[i], 2e-5, 2e-7) &&
           mixes(f, s.gs[i], s.gs_sunlit[i], s.gs_shaded[i], 2e-5, 2e-7) &&
           mixes(f, s.absorbed_shortwave[i], r.absorbed_shortwave_sunlit[i], r.absorbed_shortwave_shaded[i], 2e-6,
                 2e-4) &&
           near(s.emitted_longwave[i], emitted, 2e-6, 2e-4) &&
           mixes(f, s.net_radiation[i], s.net_radiation_sunlit[i], s.net_radiation_shaded[i], 2e-6, 2e-4) &&
           mixes(f, s.sensible_heat[i], s.sensible_heat_sunlit[i], s.sensible_heat_shaded[i], 2e-6, 2e-4) &&
           mixes(f, s.latent_heat[i], s.latent_heat_sunlit[i], s.latent_heat_shaded[i], 2e-6, 2e-4) &&
           near(s.net_radiation[i], net, 2e-6, 2e-4) &&
           energy_balanced(r, i, s.net_radiation[i], s.sensible_heat[i], s.latent_heat[i]) &&
           energy_balanced(r, i, s.net_radiation_sunlit[i], s.sensible_heat_sunlit[i], s.latent_heat_sunlit[i]) &&
           energy_balanced(r, i, s.net_radiation_shaded[i], s.sensible_heat_shaded[i], s.latent_heat_shaded[i]);
}

// Every element, not only Farquhar leaves: any other element carries 0 in
// all three, so a corrupted yield cannot hide behind the element's kind.
bool fluorescence_identity(const JointThermoPhysiologyState& s, std::size_t i) {
    const auto unit = [](float v) { return v >= 0.0f && v <= 1.0f; };
    return unit(s.phi_f[i]) && unit(s.phi_f_sunlit[i]) && unit(s.phi_f_shaded[i]) &&
           mixes(s.sunlit_fraction[i], s.phi_f[i], s.phi_f_sunlit[i], s.phi_f_shaded[i], 2e-5, 2e-7);
}

// Only elements flagged dynamic have to satisfy the energy identities; the fluorescence rule
// applies to every row.
void check_elements(const OwnedJointThermoPhysiologyRequest& r, const JointThermoPhysiologyState& s) {
    for (std::size_t i = 0; i < r.element_count; ++i) {
        if (r.elements[i].dynamic && !dynamic_identities(r, s, i)) fail("dynamic energy identity");
        if (!fluorescence_identity(s, i)) fail("phi_f identity");
    }
}

// True only if there are exactly n values and each is finite and meets the rule; an empty array
// passes when n is 0.
bool all_of(const std::vector<float>& values, std::size_t n, bool (*rule)(float)) {
    if (values.size() != n) return false;
    for (float v : values)
        if (!std::isfinite(v) || !rule(v)) return false;
    return true;
}
bool positive(float v) { return v > 0.0f; }
// Zero is refused here, though a sunlit fraction may be zero.
bool emissivity(float v) { return v > 0.0f && v <= 1.0f; }
bool fraction(float v) { return v >= 0.0f && v <= 1.0f; }

// A primitive has one temperature, so it must be the one that radiates like the sunlit and shaded
// mix: the fourth root of the mixed fourth powers. Half at 310 K and half at 290 K gives about
// 300.50 K, not 300 K. The emissivity must equal the request's exactly, with no tolerance.
bool temperature_consistent(const OwnedJointThermoPhysiologyRequest& r, const JointThermoPhysiologyState& s,
                            const JointThermalSourcePublication& p, uint64_t primitive, std::size_t i) {
    if (!table_has_entry(primitive, p.primitive_temperature.size())) return false;
    const auto effective = static_cast<float>(
        std::pow(mix(s.sunlit_fraction[i], fourth(s.temperature_sunlit[i]), fourth(s.temperature_shaded[i])), 0.25));
    return near(p.primitive_temperature[primitive], effective, 2e-6, 2e-4) &&
           p.primitive_emissivity[primitive] == r.emissivity[i];
}

// Tests the whole tables first, including entries no element covers, and then the entries that
// elements name. The size tests also make it enough for the later lookups to check an index
// against one table.
void check_publication(const JointValidationScene& scene, const OwnedJointThermoPhysiologyRequest& r,
                       const JointThermoPhysiologyState& s, const JointThermalSourcePublication& p) {
    const auto primitives = static_cast<std::size_t>(scene.n_primitives);
    if (!all_of(p.primitive_temperature, primitives, positive) ||
        !all_of(p.primitive_emissivity, primitives, emissivity))
        fail("primitive thermal publication");
    for (std::size_t i = 0; i < r.element_count; ++i) {
        const uint8_t code = r.elements[i].representation_code;
        if (code == kJointMeshPrimitive && !temperature_consistent(r, s, p, r.elements[i].local_index, i))
            fail("mesh source temperature");
        // A terrain element stands for the whole list of terrain primitives, so each of them must
        // carry that element's temperature and emissivity.
        if (code == kJointTerrain)
            for (uint32_t t : r.terrain_primitive_indices)
                if (!temperature_consistent(r, s, p, t, i)) fail("terrain source temperature");
    }
    const auto instances = static_cast<std::size_t>(scene.n_instances);
    if (!all_of(p.instance_temperature_sunlit, instances, positive) ||
        !all_of(p.instance_temperature_shaded, instances, positive) ||
        !all_of(p.instance_sunlit_fraction, instances, fraction) ||
        !all_of(p.instance_emissivity, instances, emissivity))
        fail("instance thermal publication");
    // Instances keep the sunlit and shaded values apart, so no arithmetic lies between state and
    // publication and the comparison is exact. Two owner elements on one instance can pass only if
    // their values are equal.
    for (std::size_t i = 0; i < r.element_count; ++i) {
        if (r.elements[i].representation_code != kJointTurbidOwner) continue;
        const int32_t j = r.transport_instance_ids[i];
        // Tested while still signed, because a negative id converted to std::size_t would become a
        // huge index.
        if (!table_has_entry(j, instances)) fail("turbid instance index");
        const auto k = static_cast<std::size_t>(j);
        if (p.instance_temperature_sunlit[k] != s.temperature_sunlit[i] ||
            p.instance_temperature_shaded[k] != s.temperature_shaded[i] ||
            p.instance_sunlit_fraction[k] != s.sunlit_fraction[i] || p.instance_emissivity[k] != r.emissivity[i])
            fail("turbid instance source");
    }
}

// The staged state of one record, checked against the staged store, the
// scene's resident domain and the request's owner elements.
void check_turbid_record(const JointValidationScene& scene, const OwnedJointThermoPhysiologyRequest& r,
                         const TurbidStateStorage& storage, const std::set<uint64_t>& requested, uint64_t domain,
                         const TurbidStateToken& token) {
    const TurbidDomainStorage& domains = scene.turbid_domains;
    // The token is validated before its fields are relied on. It must then belong to the static
    // physiology stage, this domain and the request's environment, and the domain must have an
    // owner element.
    token.validate();
    if (token.stage != turbid::TurbidWorkflowStage::kStaticPhysiology || token.domain_id != domain ||
        token.scientific_fingerprint != r.environment_fingerprint || requested.count(domain) == 0)
        fail("turbid token stage");
    const TurbidDomainStorage::Resident& resident = domains.resident(domain);
    token.validate_microclimate(resident.request.description);
    if (resident.request.sampling_revision != token.sampling_revision) fail("turbid sampling revision");

    // The record is reached in two ways: by resolving the token, and through the store's domain
    // index to a state id and its state. The indexed state's own token must lead back to a state
    // with the same token, so an index entry left pointing at another revision is caught.
    const OwnedTurbidState& resolved = storage.resolve(token, domains);
    const char* stale = "Stale TurbidState token belongs to another scene/domain or revision. No fallback was performed.";
    const auto index = storage.domain_index.find(domain);
    if (index == storage.domain_index.end()) throw std::invalid_argument(stale);
    const auto found = storage.states.find(index->second);
    if (found == storage.states.end()) throw std::invalid_argument(stale);
    const OwnedTurbidState& indexed = found->second;
    indexed.token.validate();
    const auto again = storage.states.find(indexed.token.state_id);
    if (again == storage.states.end() || again->second.token != indexed.token) throw std::invalid_argument(stale);
    OwnedTurbidState::validate_resident_identity(indexed, domains.resident(indexed.domain_id));

    // 254 means that no element has claimed the owner yet. It differs from 255, which is a valid
    // entry for an owner outside Farquhar mode.
    std::vector<uint8_t> owners(resident.accepted.owners.size(), 254);
    for (std::size_t i = 0; i < r.element_count; ++i) {
        if (r.elements[i].representation_code != kJointTurbidOwner || r.domain_ids[i] != domain) continue;
        const uint32_t o = r.elements[i].local_index;
        // Refuses an index outside the domain's owners and a second claim on the same one: if two
        // elements both name owner 1, the second finds its slot no longer 254.
        if (!table_has_entry(o, owners.size()) || owners[o] != 254) fail("turbid owner formulation");
        owners[o] = expected_formulation(r, i);
    }
    // Every resident owner needs an element, so a slot still at 254 fails.
    for (uint8_t code : owners)
        if (code == 254) fail("turbid formulation fingerprint");
    // Both routes must give the same formulation per owner and the request's fingerprint, not just
    // one of them.
    if (resolved.owner_formulations != owners || indexed.owner_formulations != owners ||
        resolved.token.scientific_fingerprint != r.environment_fingerprint ||
        indexed.token.scientific_fingerprint != r.environment_fingerprint)
        fail("turbid formulation fingerprint");
    if (!storage.is_current(token, domains) || resolved.token != token || indexed.token != token)
        fail("turbid token compatibility");
}

// Compares the domains of the request's owner elements with those of the staged tokens, then
// checks each record. The sets must be equal, so a missing domain fails just as an extra one does.
void check_turbid(const JointValidationScene& scene, const OwnedJointThermoPhysiologyRequest& r,
                  const StagedJointThermoPhysiology& staged) {
    const auto& tokens = staged.state.turbid_tokens;
    std::set<uint64_t> requested, staged_domains;
    for (std::size_t i = 0; i < r.element_count; ++i)
        if (r.elements[i].representation_code == kJointTurbidOwner) requested.insert(r.domain_ids[i]);
    // Domain 0 is refused, the key must match the token's own domain, and the failed insert
    // catches a domain listed twice.
    for (const auto& [domain, token] : tokens)
        if (domain == 0 || domain != token.domain_id || !staged_domains.insert(domain).second)
            fail("turbid token domain");
    if (requested != staged_domains) fail("turbid domain set");
    // Without turbid owners the staged store must hold no states either, or leftovers would be
    // accepted along with the result.
    if (requested.empty()) {
        if (!tokens.empty() || !staged.storage.states.empty()) fail("unexpected turbid storage");
        return;
    }
    if (tokens.empty()) fail("missing turbid values");
    for (const auto& [domain, token] : tokens) {
        try {
            check_turbid_record(scene, r, staged.storage, requested, domain, token);
        } catch (const JointResultValidationFailure&) {
            // Must come before the general handler, which would also catch this type and put the
            // message prefix in front of a text that already has it.
            throw;
        } catch (const std::exception& e) {
            // Token validation and store lookups can throw other types, such as
            // std::invalid_argument; they are turned into the one failure type, keeping their text
            // as the detail.
            fail(e.what());
        }
    }
}

std::string failure_message(const std::string& detail) {
    std::string m = "native joint result failed pre-commit validation";
    return detail.empty() ? m : m + ": " + detail;
}

}  // namespace

JointResultValidationFailure::JointResultValidationFailure(const std::string& detail)
    : std::runtime_error(failure_message(detail)) {}

// Returning normally is the acceptance. check_packed has to precede the element, publication and
// turbid checks, which index the state's arrays by element. The request's own arrays are indexed
// without a size test, so the request must already be valid.
void validate_joint_result(const JointValidationScene& scene, const OwnedJointThermoPhysiologyRequest& request,
                           const StagedJointThermoPhysiology& staged) {
    const JointThermoPhysiologyState& s = staged.state;
    check_formulation(request, s);
    check_packed(request, s);
    check_elements(request, s);
    check_publication(scene, request, s, staged.publication);
    check_turbid(scene, request, staged);
}

}  // namespace tarn::backend
