#pragma once
// The field-program provenance keys of results that carry their provenance at
// their top level, beside their own keys.

#include <pybind11/pybind11.h>

#include <optional>

#include "common/contract/field_program_selection.h"

namespace tarn::bindings {

// With a selection (the field-program contract ran), appends
// "field_program_profile" (the name of the selected program's profile,
// "unknown" for a code without one), "field_program_key",
// "field_program_requirements" (the compiler's identity) and
// "field_program_source_sha256", in this order; without one, adds nothing.
// Called after every other key, so these come last.
void pack_field_program_provenance(pybind11::dict& result,
                                   const std::optional<backend::FieldProgramSelection>& selection);

}  // namespace tarn::bindings
