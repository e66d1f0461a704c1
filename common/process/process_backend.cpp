/*
 * Settles the field-program contract before a process starts and later copies its outcome into the
 * execution record. The optional returned by the first function is the second one's input, so a
 * contract that did not run leaves the record untouched.
 */
#include "common/process/process_backend.h"

#include "common/contract/native_artifact.h"
#include "common/scene/host_scene.h"

namespace tarn::backend {

std::optional<FieldProgramSelection> process_field_program_contract(ProcessBackend& backend, ContractUse use) {
    // Comes first because both the spectral check and the contract read what this preparation
    // leaves behind.
    backend.prepare_field_program_contract();
    if (const HostScene* scene = backend.process_scene())
        scene->check_spectral_reads(HostScene::SpectralReads::materials_and_media);
    if (use == ContractUse::when_required && !backend.has_field_program_requirements()) return std::nullopt;
    return backend.check_field_program_contract();
}

void fill_process_provenance(ExecutionRecord& record, const std::optional<FieldProgramSelection>& selection) {
    if (selection) fill_field_program_provenance(record, selection->artifact, selection->compiler);
}

}  // namespace tarn::backend
