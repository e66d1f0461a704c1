/*
 * Drives the finalisation from contract and request checks through the backend's pass to the
 * labelled result. A check that throws does so before any column is allocated.
 */
#include "common/process/sif/sif_process_finalization.h"

#include <cstddef>
#include <optional>

namespace tarn::backend {

SifProcessResult finalize_sif_process(SifFinalizationBackend& backend, const SifProcessRequestView& request) {
    const std::optional<FieldProgramSelection> contract = process_field_program_contract(backend, ContractUse::always);
    request.validate();
    const auto n = static_cast<std::size_t>(request.n_elements);
    // One entry per element and selected band, not per band of the request: 10 elements with 2
    // selected bands give 20.
    const std::size_t columns = n * static_cast<std::size_t>(request.n_selected_bands);
    SifProcessResult r;
    r.phi_f.assign(n, 0.0f);
    r.absorbed_top.assign(columns, 0.0f);
    r.absorbed_bottom.assign(columns, 0.0f);
    r.absorption_partition.assign(columns, 0.0f);
    backend.finalize_sif_elements(request, r);
    r.execution = backend.execution_record(ExecutionWorkflow::sif_process_finalization, "sif_process_finalization");
    // Must follow the assignment above, which replaces the whole record and would drop the
    // provenance strings.
    fill_process_provenance(r.execution, contract);
    return r;
}

}  // namespace tarn::backend
