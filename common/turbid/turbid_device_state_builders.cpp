// The host part of turbid states that a device computed: identity, sample
// list, spectrum and formulations enter a working copy of the store; the
// values stay in the device arrays the caller commits with the token.
#include <stdexcept>
#include <utility>

#include "common/turbid/turbid_state_storage.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

using turbid::TurbidWorkflowStage;

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

// The common start of the builders below: a state marked as device resident whose token has its
// stage, revision and fingerprint. Spectrum and formulations are left for the builder to fill in.
OwnedTurbidState device_state(TurbidWorkflowStage stage, uint64_t workflow_revision, uint64_t fingerprint) {
    OwnedTurbidState state;
    state.device_resident = true;
    state.token.stage = stage;
    state.token.workflow_revision = workflow_revision;
    state.token.scientific_fingerprint = fingerprint;
    return state;
}

}  // namespace

// Starts a chain of states: it needs no source token, takes the spectrum from the caller and
// begins with fingerprint 0. The state is tied to the domain by identify and checked against it
// before store receives it.
turbid::TurbidStateToken TurbidStateStorage::build_device_radiation(const TurbidDomainStorage::Resident& resident,
                                                                    uint64_t workflow_revision,
                                                                    std::vector<float> wavelengths,
                                                                    std::vector<float> band_widths) {
    require_nonzero(workflow_revision, "workflow revision");
    OwnedTurbidState next = device_state(TurbidWorkflowStage::kRadiation, workflow_revision, 0);
    next.spectrum.wavelengths = std::move(wavelengths);
    next.spectrum.band_widths = std::move(band_widths);
    next.spectrum.validate_bands();
    // Having no bands is refused separately from the band check above, since the later stages copy
    // their spectrum from this state.
    if (next.spectrum.wavelengths.empty()) fail("device radiation-stage TurbidState requires spectral bands");
    identify(resident, next);
    OwnedTurbidState::validate_resident_identity(next, resident);
    return store(std::move(next));
}

// Builds on a stored radiation state, from which it takes the spectrum, while formulations and
// fingerprint come from the caller.
turbid::TurbidStateToken TurbidStateStorage::build_device_static_physiology(
    const TurbidDomainStorage::Resident& resident, uint64_t workflow_revision,
    const turbid::TurbidStateToken& radiation, std::vector<uint8_t> formulations, uint64_t scientific_fingerprint) {
    require_nonzero(workflow_revision, "workflow revision");
    if (radiation.stage != TurbidWorkflowStage::kRadiation) fail("StaticPhysiology requires a radiation-stage token");
    const auto source = states.find(radiation.state_id);
    if (source == states.end()) fail_stale_turbid_state_token();
    // One formulation is needed per accepted owner, so three owners need three entries.
    // Fingerprint 0, which radiation states start with, is not accepted at this stage.
    if (formulations.size() != resident.accepted.owners.size() || scientific_fingerprint == 0)
        fail("StaticPhysiology native owner identity is incomplete");
    OwnedTurbidState next =
        device_state(TurbidWorkflowStage::kStaticPhysiology, workflow_revision, scientific_fingerprint);
    next.spectrum = source->second.spectrum;
    next.owner_formulations = std::move(formulations);
    identify(resident, next);
    OwnedTurbidState::validate_resident_identity(next, resident);
    return store(std::move(next));
}

// Continues from either earlier stage and passes on the source token's fingerprint, so the caller
// supplies no spectrum, formulations or fingerprint of its own.
turbid::TurbidStateToken TurbidStateStorage::build_device_energy_balance(const TurbidDomainStorage::Resident& resident,
                                                                         uint64_t workflow_revision,
                                                                         const turbid::TurbidStateToken& source) {
    require_nonzero(workflow_revision, "workflow revision");
    if (source.stage != TurbidWorkflowStage::kRadiation && source.stage != TurbidWorkflowStage::kStaticPhysiology)
        fail("EnergyBalance requires a static-physiology- or radiation-stage token");
    const auto stored = states.find(source.state_id);
    // Finding the id is not enough: the whole token must equal the stored one, or it counts as
    // stale. The end test comes first because the second operand dereferences the iterator.
    if (stored == states.end() || !(stored->second.token == source)) fail_stale_turbid_state_token();
    // The source is checked against this domain before anything is copied from it; the new state
    // gets the same check below.
    OwnedTurbidState::validate_resident_identity(stored->second, resident);
    OwnedTurbidState next =
        device_state(TurbidWorkflowStage::kEnergyBalance, workflow_revision, source.scientific_fingerprint);
    // Copied rather than moved, because the source state stays in the store under its own token.
    next.spectrum = stored->second.spectrum;
    next.owner_formulations = stored->second.owner_formulations;
    identify(resident, next);
    OwnedTurbidState::validate_resident_identity(next, resident);
    return store(std::move(next));
}

}  // namespace tarn::backend
