#pragma once
// The field-program contract of a process. It runs only when the host has
// set field-program requirements on the scene (a process fed with the host's
// own arrays needs none), against the program of the process's domain
// ("mesh" for processes over scene elements, "turbid" for those over turbid
// leaf-area samples); a refusal ends in "No fallback was performed." before
// any work.

#include <optional>

#include "common/execution/execution_record.h"
#include "embree/integrators/shared/field_program_check.h"

namespace tarn::embree {

class EmbreeSceneManager;

std::optional<FieldProgramSelection> check_process_contract(const EmbreeSceneManager& scene,
                                                            const char* domain = "mesh");

// The four provenance strings when the contract ran; none otherwise.
void fill_process_provenance(backend::ExecutionRecord& record, const std::optional<FieldProgramSelection>& selection);

}  // namespace tarn::embree
