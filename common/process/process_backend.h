#pragma once
// What every process driver asks of the backend that runs it, once per call:
// the execution record of the run, the scene it reads and the field-program
// contract of the backend's native program. A process checks, before any
// work, that the scene's tables still fit its spectral table, then the
// contract: always, or only when the host has set field-program requirements
// on the scene (a process fed with the host's own arrays needs none).

#include <optional>

#include "common/contract/field_program_selection.h"
#include "common/execution/execution_record.h"

namespace tarn {
class HostScene;
}

namespace tarn::backend {

class ProcessBackend {
public:
    // The record of this backend's run of `process` (e.g. "physiology_solver"),
    // which names the executor after the backend and the process.
    virtual ExecutionRecord execution_record(ExecutionWorkflow workflow, const char* process) = 0;
    // The scene the process reads, or null for a process given none.
    virtual const HostScene* process_scene() const = 0;
    // Scene work the contract needs first (compiling the material fields).
    virtual void prepare_field_program_contract() {}
    virtual bool has_field_program_requirements() = 0;
    // Refusals end in "No fallback was performed.".
    virtual FieldProgramSelection check_field_program_contract() = 0;

protected:
    ~ProcessBackend() = default;
};

enum class ContractUse { always, when_required };

// The scene's spectral reads after the preparation (its materials and media:
// a process takes its light from the request), then the contract's
// selection; none when it was not required and did not run.
std::optional<FieldProgramSelection> process_field_program_contract(ProcessBackend& backend, ContractUse use);

// The four provenance strings when the contract ran; none otherwise.
void fill_process_provenance(ExecutionRecord& record, const std::optional<FieldProgramSelection>& selection);

}  // namespace tarn::backend
