#pragma once
// The drivers' identity check: the scene's native field-program record
// derived and checked against the compiler's before any pipeline or buffer,
// then the artifact a variant offers, formed from its module files as they
// are on disk now, checked for coverage.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/contract/field_program_requirements.h"
#include "common/contract/native_artifact.h"

namespace tarn::optix {

class SceneManager;
class Simulator;

// Refuses a scene without compiler requirements or whose tables differ from
// them; returns a copy of the compiler's record.
backend::FieldProgramRequirements begin_identity_check(const SceneManager& scene);

// SHA-256 of the named module files read afresh and concatenated in order.
std::string module_artifact_sha256(const Simulator& simulator, std::initializer_list<const char*> modules);

// The native artifact of the driver's variant, refused through the shared
// mismatch error when it does not cover `compiler`.
backend::NativeArtifact finish_identity_check(const backend::FieldProgramRequirements& compiler, bool turbid,
                                              backend::FieldProgramProfile profile, std::int32_t key_number,
                                              const std::string& source_identity);

}  // namespace tarn::optix
