#pragma once
// The sequence every turbid process runs, whatever the backend: the
// field-program contract (of the "turbid" domain) when the host set
// requirements, the resident domain, the backend's checks of its scene for
// `process` ("Turbid radiation"), the caller's conversion of the request, the staging (the caller's runner
// releases the interpreter lock around it), the caller's packaging of the
// result and last the commit of the staged store. A failure at any step
// leaves the scene as it was. The staged object holds the new state's device
// buffers where the backend's stage made them (`device`).

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "common/contract/field_program_selection.h"
#include "common/process/process_step_runner.h"
#include "common/turbid/processes/turbid_process_backend.h"

namespace tarn::backend {

// What the caller of a turbid process does around the driver's steps.
template <class Request, class Staged>
struct TurbidProcessSteps {
    std::function<void(const TurbidDomainStorage::Resident&, Request&)> parse;
    ProcessStepRunner run_staging = run_step_in_place;
    std::function<void(const Request&, const Staged&, const std::optional<FieldProgramSelection>&)> package;
};

template <class Request, class Staged>
using TurbidStaging = Staged (*)(const TurbidProcessBackend&, const TurbidDomainStorage::Resident&, const Request&);

template <class Request, class Staged>
void run_turbid_process(TurbidProcessBackend& backend, uint64_t domain_id, const char* process,
                        TurbidStaging<Request, Staged> stage, const TurbidProcessSteps<Request, Staged>& steps) {
    const std::optional<FieldProgramSelection> contract =
        process_field_program_contract(backend, ContractUse::when_required);
    const TurbidDomainStorage::Resident& resident = backend.turbid_domains().resident(domain_id);
    backend.check_process_scene(process);
    Request parsed;
    steps.parse(resident, parsed);
    Staged staged;
    steps.run_staging([&] { staged = stage(backend, resident, parsed); });
    steps.package(parsed, staged, contract);
    backend.commit_staged_turbid_states(std::move(staged.states), std::move(staged.device));
}

}  // namespace tarn::backend
