/*
 * Damages a staged joint result in one chosen way, so that the validation that follows can be
 * shown to reject it. The fault index selects a case of one switch: some cases put a plainly bad
 * value or length in place, others move several terms together so that one identity still holds
 * while another breaks. Cases that find no suitable entry mostly throw a runtime error instead of
 * passing silently. Only the staged copy is changed, not the scene.
 */
#include "common/process/joint/joint_validation_faults.h"

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/physiology/joint_element_descriptor.h"
#include "common/scene/table_entry.h"

namespace tarn::backend {
namespace {

using backend::OwnedJointThermoPhysiologyRequest;
using turbid::TurbidStateToken;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

[[noreturn]] void refuse(const char* message) { throw std::runtime_error(message); }

// Returns a reference, so the caller's assignment lands in the array itself.
float& first(std::vector<float>& values, const char* empty_message) {
    if (values.empty()) refuse(empty_message);
    return values[0];
}

// Makes the length wrong by one whatever it was: three entries become two, and an empty array
// gains one.
void drop_last_or_add_nan(std::vector<float>& values) {
    if (values.empty())
        values.push_back(kNaN);
    else
        values.pop_back();
}

// The first element of `representation`, or the element count.
std::size_t first_of(const OwnedJointThermoPhysiologyRequest& r, uint8_t representation) {
    for (std::size_t i = 0; i < r.element_count; ++i)
        if (r.elements[i].representation_code == representation) return i;
    return r.element_count;
}

template <class Change>
void change_tokens(StagedJointThermoPhysiology& staged, Change change) {
    // Changes the summary token and the domain tokens alike, so they still agree with each other
    // and differ only from the states in the staged store, which are not touched.
    if (staged.turbid_token.state_id == 0 || staged.state.turbid_tokens.empty())
        refuse("cannot inject malformed empty Turbid token");
    change(staged.turbid_token);
    for (auto& record : staged.state.turbid_tokens) change(record.second);
}

}  // namespace

void inject_joint_validation_fault(StagedJointThermoPhysiology& staged, const OwnedJointThermoPhysiologyRequest& r,
                                   uint8_t k) {
    backend::JointThermoPhysiologyState& s = staged.state;
    backend::JointThermalSourcePublication& p = staged.publication;
    // The cases below that write entry 0 of an element array directly depend on this check, and on
    // those arrays being as long as the temperatures.
    if (s.temperature.empty()) refuse("cannot inject malformed empty joint result");
    if (k >= kJointValidationFaultCount) refuse("unknown joint validation fault");
    // Without a sunlit fraction the element counts as fully shaded, so case 17 then divides by 1.
    const float f0 = s.sunlit_fraction.empty() ? 0.0f : s.sunlit_fraction[0];
    switch (k) {
        case 0: s.temperature[0] = kNaN; break;
        case 1:
            if (!s.an_sunlit.empty()) s.an_sunlit.pop_back();
            break;
        case 2: s.phi_f[0] = 0.0f; break;
        case 3: s.phi_f[0] = 2.0f; break;
        // Only the list of domain tokens is emptied; the summary token still names a published
        // state.
        case 4: s.turbid_tokens.clear(); break;
        case 5: change_tokens(staged, [](TurbidStateToken& t) { t.stage = turbid::TurbidWorkflowStage::kRadiation; }); break;
        case 6: change_tokens(staged, [](TurbidStateToken& t) { t.state_revision = 0; }); break;
        case 7: change_tokens(staged, [](TurbidStateToken& t) { t.state_revision += 1; }); break;
        case 8: first(p.primitive_temperature, "cannot inject malformed empty primitive temperatures") = kNaN; break;
        case 9: first(p.primitive_emissivity, "cannot inject malformed empty primitive emissivities") = 2.0f; break;
        case 10: drop_last_or_add_nan(p.primitive_temperature); break;
        case 11:
            first(p.instance_temperature_sunlit, "cannot inject malformed empty instance temperatures") = kNaN;
            break;
        case 12:
            first(p.instance_sunlit_fraction, "cannot inject malformed empty instance sunlit fractions") = 2.0f;
            break;
        case 13: drop_last_or_add_nan(p.instance_temperature_shaded); break;
        case 14: s.absorbed_shortwave[0] += 10.0f; break;
        case 15: s.emitted_longwave[0] += 10.0f; break;
        case 16: s.net_radiation_sunlit[0] += 10.0f; break;
        case 17:
            s.phi_f_sunlit[0] = 2.0f;
            // Adjusts the shaded value so that the mix still gives the unchanged total and only
            // the branch value is out of line. With f0 = 0.25 and a total of 0.8, shaded becomes
            // (0.8 - 0.5) / 0.75 = 0.4, and 0.25 * 2 + 0.75 * 0.4 is 0.8 again. A fully sunlit
            // element is left out to avoid dividing by about zero.
            if (1.0f - f0 > 1e-6f) s.phi_f_shaded[0] = (s.phi_f[0] - 2.0f * f0) / (1.0f - f0);
            break;
        case 18:
            s.phi_f_shaded[0] = 2.0f;
            // The mirror case: with f0 = 0.8 and a total of 0.8, sunlit becomes (0.8 - 0.4) / 0.8
            // = 0.5, and 0.8 * 0.5 + 0.2 * 2 gives 0.8.
            if (f0 > 1e-6f) s.phi_f_sunlit[0] = (s.phi_f[0] - 2.0f * (1.0f - f0)) / f0;
            break;
        // Here and in the next two cases only the total moves while its sunlit and shaded values
        // stay, so it no longer equals their mix.
        case 19: s.temperature[0] += 10.0f; break;
        case 20: s.an[0] += 10.0f; break;
        case 21: s.gs[0] += 10.0f; break;
        case 22:
            // Net radiation gains 10, matched by 4 + 6 of heat and by 10 less emission. Both
            // balances therefore shift equally on each side, while the temperatures and the branch
            // values stay behind.
            s.net_radiation[0] += 10.0f;
            s.sensible_heat[0] += 4.0f;
            s.latent_heat[0] += 6.0f;
            s.emitted_longwave[0] -= 10.0f;
            break;
        case 23: {
            const std::size_t e = first_of(r, physiology::kJointTurbidOwner);
            // The search returns the element count when there is no turbid owner, so the index is
            // tested before the instance table is read.
            const int32_t j = table_has_entry(e, r.element_count) ? r.transport_instance_ids[e] : -1;
            if (!table_has_entry(j, p.instance_temperature_sunlit.size()))
                refuse("cannot inject malformed empty instance temperatures");
            p.instance_temperature_sunlit[static_cast<std::size_t>(j)] += 10.0f;
            break;
        }
        case 24:
            // Absorbed and emitted rise together, so their difference is unchanged; cases 14 and
            // 15 move just one of them.
            s.absorbed_shortwave[0] += 10.0f;
            s.emitted_longwave[0] += 10.0f;
            break;
        case 25: {
            const std::size_t e = first_of(r, physiology::kJointMeshPrimitive);
            if (e == r.element_count && r.terrain_primitive_indices.empty())
                refuse("cannot inject malformed primitive temperatures");
            // Prefers the primitive of the first mesh element and falls back to the first terrain
            // primitive when the request has no mesh element.
            const std::size_t q =
                table_has_entry(e, r.element_count) ? r.elements[e].local_index : r.terrain_primitive_indices[0];
            if (!table_has_entry(q, p.primitive_temperature.size()))
                refuse("cannot inject malformed primitive temperatures");
            p.primitive_temperature[q] += 10.0f;
            break;
        }
        case 26: change_tokens(staged, [](TurbidStateToken& t) { t.scientific_fingerprint ^= 1u; }); break;
        case 27: {
            const std::size_t e = first_of(r, physiology::kJointTurbidOwner);
            if (e == r.element_count) refuse("cannot inject malformed Turbid formulation identity");
            // Flipping the lowest bit always gives another code, 2 becoming 3 for example. The
            // staged turbid state keeps the formulation copied from this array earlier, so the two
            // now disagree.
            s.formulation_codes[e] ^= 1u;
            break;
        }
        default: s.environment_fingerprint ^= 1u; break;  // 28
    }
}

}  // namespace tarn::backend
