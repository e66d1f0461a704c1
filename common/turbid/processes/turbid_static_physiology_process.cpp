#include "common/turbid/processes/turbid_static_physiology_process.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "common/turbid/processes/turbid_static_physiology_state.h"

namespace tarn::backend {

TurbidStateCandidate execute_turbid_static_physiology(const TurbidProcessBackend& backend,
                                                      const TurbidDomainStorage::Resident& resident,
                                                      const OwnedTurbidStaticPhysiologyRequest& request,
                                                      const OwnedTurbidState& radiation,
                                                      TurbidStagedDeviceState* device) {
    request.validate(resident.request.description);
    if (!backend.is_built() || backend.optical_turbid_media() == 0)
        throw std::runtime_error(std::string(backend.backend_name()) +
                                 " StaticPhysiology requires a built optical scene. No fallback was performed.");
    const TurbidStaticPhysiologyKernel kernel = [&backend, device](TurbidStaticPhysiologyAssembly& assembly) {
        backend.run_static_physiology_kernel(assembly);
        if (device != nullptr) *device = std::move(assembly.device);
    };
    return assemble_turbid_static_physiology_state(resident, request, radiation, kernel);
}

StagedTurbidStaticPhysiology stage_turbid_static_physiology(const TurbidProcessBackend& backend,
                                                            const TurbidDomainStorage::Resident& resident,
                                                            const OwnedTurbidStaticPhysiologyRequest& request) {
    const TurbidDomainStorage& domains = backend.turbid_domains();
    // The scene's store stays as it is until the commit: no copy of the state is needed.
    const OwnedTurbidState& radiation =
        backend.turbid_states().resolve_for_domain(request.view.radiation_token, domains, resident.domain_id);
    TurbidStagedDeviceState device;
    TurbidStateCandidate payload = execute_turbid_static_physiology(backend, resident, request, radiation, &device);
    StagedTurbidStaticPhysiology staged{backend.turbid_states(), {}, {}, {}, std::move(device)};
    staged.token = staged.states.publish(resident, std::move(payload));
    staged.device.state_id = staged.token.state_id;
    check_turbid_static_physiology_identity(staged.states, staged.token, domains);
    staged.groups = aggregate_turbid_state_host(
        staged.states, staged.token, domains,
        {TurbidStateField::kAn, TurbidStateField::kGs, TurbidStateField::kCi, TurbidStateField::kPhiF});
    staged.formulations = staged.states.states.at(staged.token.state_id).owner_formulations;
    return staged;
}

void run_turbid_static_physiology_process(
    TurbidProcessBackend& backend, uint64_t domain_id,
    const TurbidProcessSteps<OwnedTurbidStaticPhysiologyRequest, StagedTurbidStaticPhysiology>& steps) {
    run_turbid_process(backend, domain_id, "Turbid static physiology", &stage_turbid_static_physiology, steps);
}

}  // namespace tarn::backend
