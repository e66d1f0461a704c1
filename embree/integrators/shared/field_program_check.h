#pragma once
// The field-program contract an executor runs before it does any work: the
// scene's native record must match the compiler's, and the executor's
// built-in program must cover it. Every refusal ends in
// "No fallback was performed.".

#include "common/contract/field_program_selection.h"
#include "common/execution/execution_record.h"

namespace tarn::embree {

class EmbreeSceneManager;

using backend::FieldProgramSelection;

// `raise_constant_to_state`: a constant profile becomes "state" when the
// scene holds process state fields (the backward renderer's rule).
// `domain`: the executor domain, or null for "turbid" in scenes with optical
// turbid media and "mesh" in others.
FieldProgramSelection check_field_program_contract(const EmbreeSceneManager& scene, bool raise_constant_to_state,
                                                   const char* domain = nullptr);

// Writes the four provenance strings of the selection into the record.
void fill_provenance(backend::ExecutionRecord& record, const FieldProgramSelection& selection);

}  // namespace tarn::embree
