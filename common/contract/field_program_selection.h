#pragma once
// What an executor's field-program contract selected: the compiler's record
// of the scene it ran against and the built-in native program that covers
// it. Results report both as their field-program provenance.

#include "common/contract/field_program_requirements.h"
#include "common/contract/native_artifact.h"

namespace tarn::backend {

struct FieldProgramSelection {
    FieldProgramRequirements compiler;
    NativeArtifact artifact;
};

}  // namespace tarn::backend
