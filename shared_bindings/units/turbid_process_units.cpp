/*
 * Runs the radiation, static physiology and energy balance processes on a turbid domain and packs
 * what each one stages into a Python dict. Each entry point pairs a process function with its
 * request parser and a packaging lambda and hands them to run_unit, which wraps them as the steps
 * the process receives. The staged token and groups then pass through token_result, directly for
 * radiation and by way of state_field_result for the other two. Radiation builds its own result
 * because its groups need a different packer and it also reports wavelengths and units.
 */
#include "shared_bindings/units/turbid_process_units.h"

#include <optional>
#include <string>
#include <vector>

#include "common/turbid/processes/turbid_energy_balance_process.h"
#include "common/turbid/processes/turbid_radiation_process.h"
#include "common/turbid/processes/turbid_static_physiology_process.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/execution/released_process_step.h"
#include "shared_bindings/field_program_provenance.h"
#include "shared_bindings/turbid/turbid_energy_balance_request_parser.h"
#include "shared_bindings/turbid/turbid_process_state_packing.h"
#include "shared_bindings/turbid/turbid_radiation_group_packing.h"
#include "shared_bindings/turbid/turbid_radiation_request_parser.h"
#include "shared_bindings/turbid/turbid_state_token_dict.h"
#include "shared_bindings/turbid/turbid_static_physiology_request_parser.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using Contract = std::optional<backend::FieldProgramSelection>;
using Resident = backend::TurbidDomainStorage::Resident;

// Written beside "environment_fingerprint" in the static physiology result, so that a reader knows
// which schema the fingerprint follows.
constexpr int kFingerprintSchemaVersion = 2;

std::string executor_name(const TurbidUnitNames& names, const char* executor) {
    // The leading std::string makes each + a concatenation; two bare const char pointers could not
    // be added. With "embree", "cpp" and "turbid_radiation" this gives
    // "embree.cpp.turbid_radiation".
    return std::string(names.module) + "." + names.executors + "." + executor;
}

// The state token and the result, both marked with the workflow and its
// executor ("<module>.<executors>.<executor>").
py::dict token_result(const turbid::TurbidStateToken& staged, const TurbidUnitNames& names, const char* workflow,
                      const char* executor) {
    py::dict token = pack_turbid_state_token_fields(staged);
    // The temporary string behind c_str() lives only until this call ends, so the pointer must not
    // be kept beyond it.
    add_turbid_state_execution(token, names.module, workflow, executor_name(names, executor).c_str());
    py::dict result;
    // Only the token carries the execution record at this point; the callers mark the result
    // itself through mark_execution.
    result["state_token"] = token;
    return result;
}

void mark_execution(py::dict& result, const TurbidUnitNames& names, const char* workflow, const char* executor) {
    add_turbid_state_execution(result, names.module, workflow, executor_name(names, executor).c_str());
}

// The result of a process whose groups summarise stored state fields: the
// token, the groups, "components" and the execution record.
py::dict state_field_result(const turbid::TurbidStateToken& token,
                            const std::vector<backend::TurbidAggregationGroup>& groups,
                            const TurbidUnitNames& names, const char* workflow) {
    // The workflow name doubles as the executor name here: "turbid_energy_balance" in module
    // "embree" with "cpp" executors is recorded as "embree.cpp.turbid_energy_balance".
    py::dict result = token_result(token, names, workflow, workflow);
    result["groups"] = package_turbid_process_state(groups);
    result["diagnostics"] = "components";
    mark_execution(result, names, workflow, workflow);
    return result;
}

// Runs a turbid process through `run`: the request read by `parse`, the
// staging released, the result `package` returns.
template <class Request, class Staged, class Package>
py::dict run_unit(void (*run)(backend::TurbidProcessBackend&, uint64_t,
                              const backend::TurbidProcessSteps<Request, Staged>&),
                  void (*parse)(const py::dict&, const Resident&, Request&), backend::TurbidProcessBackend& backend,
                  uint64_t domain_id, const py::dict& request, const Package& package) {
    // The process function returns nothing, so the packaging step fills this dict through its
    // reference capture. The steps borrow locals and parameters of this call and must not outlive
    // it.
    py::dict result;
    run(backend, domain_id,
        {[&](const Resident& resident, Request& parsed) { parse(request, resident, parsed); },
         run_process_step_released,
         [&](const Request& parsed, const Staged& staged, const Contract& contract) {
             // Packaging creates Python objects and therefore needs the interpreter lock held,
             // unlike the staging step.
             result = package(parsed, staged, contract);
         }});
    return result;
}

}  // namespace

py::dict run_turbid_radiation_unit(backend::TurbidProcessBackend& backend, uint64_t domain_id,
                                   const py::dict& request, const TurbidUnitNames& names) {
    // Being constexpr and passed by value, the pointer can be used in the lambda below without a
    // capture.
    constexpr const char* kWorkflow = "turbid_radiation_field";
    // Request and Staged are deduced from the process function, and the parser must name the same
    // Request, so a mismatched pair does not compile.
    return run_unit(&backend::run_turbid_radiation_process, &parse_turbid_radiation_request, backend, domain_id,
                    request,
                    [names](const backend::OwnedTurbidRadiationRequest& parsed,
                             const backend::StagedTurbidRadiation& staged, const Contract& contract) {
                        // Workflow and executor differ for this process: "turbid_radiation_field"
                        // against "turbid_radiation". The mark_execution call below must repeat
                        // the same pair, or the token and the result would disagree.
                        py::dict result = token_result(staged.token, names, kWorkflow, "turbid_radiation");
                        // The wavelengths come from the parsed request, not from the staged
                        // result, which is why the packaging step is given both.
                        result["wavelengths"] = to_numpy(parsed.wavelengths);
                        result["units"] = "W m-2 leaf area";
                        result["diagnostics"] = "components";
                        result["groups"] = pack_turbid_radiation_groups(staged.groups);
                        mark_execution(result, names, kWorkflow, "turbid_radiation");
                        // The contract is an optional and is passed on as it is, so the packer
                        // receives the empty case too.
                        pack_field_program_provenance(result, contract);
                        return result;
                    });
}

py::dict run_turbid_static_physiology_unit(backend::TurbidProcessBackend& backend, uint64_t domain_id,
                                           const py::dict& request, const TurbidUnitNames& names) {
    constexpr const char* kWorkflow = "turbid_static_physiology";
    return run_unit(&backend::run_turbid_static_physiology_process, &parse_turbid_static_physiology_request, backend,
                    domain_id, request,
                    [names](const backend::OwnedTurbidStaticPhysiologyRequest&,
                             const backend::StagedTurbidStaticPhysiology& staged, const Contract& contract) {
                        py::dict result = state_field_result(staged.token, staged.groups, names, kWorkflow);
                        result["formulation"] = to_numpy(staged.formulations);
                        // Read from the same staged token that fills "state_token", so the two
                        // describe one state; nothing is computed again here.
                        result["environment_fingerprint"] = py::int_(staged.token.scientific_fingerprint);
                        result["fingerprint_schema_version"] = kFingerprintSchemaVersion;
                        pack_field_program_provenance(result, contract);
                        return result;
                    });
}

py::dict run_turbid_energy_balance_unit(backend::TurbidProcessBackend& backend, uint64_t domain_id,
                                        const py::dict& request, const TurbidUnitNames& names) {
    constexpr const char* kWorkflow = "turbid_energy_balance";
    return run_unit(&backend::run_turbid_energy_balance_process, &parse_turbid_energy_balance_request, backend,
                    domain_id, request,
                    [names](const backend::OwnedTurbidEnergyBalanceRequest&,
                             const backend::StagedTurbidEnergyBalance& staged, const Contract& contract) {
                        // The shared state field result is complete for this process apart from
                        // the provenance, which is added last because it depends on the contract
                        // handed to this step.
                        py::dict result = state_field_result(staged.token, staged.groups, names, kWorkflow);
                        pack_field_program_provenance(result, contract);
                        return result;
                    });
}

}  // namespace tarn::bindings
