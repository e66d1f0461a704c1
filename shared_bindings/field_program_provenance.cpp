/*
 * Copies the provenance of a selected field program into a result dictionary, going through a
 * temporary execution record.
 */
#include "shared_bindings/field_program_provenance.h"

#include "common/execution/execution_record.h"

namespace tarn::bindings {

void pack_field_program_provenance(pybind11::dict& result,
                                   const std::optional<backend::FieldProgramSelection>& selection) {
    if (!selection) return;
    // The execution record names the four values as every other result reports them.
    backend::ExecutionRecord record;
    backend::fill_field_program_provenance(record, selection->artifact, selection->compiler);
    // A Python dict keeps insertion order, so these assignments fix the order of the keys; a key
    // already present would keep its earlier place.
    result["field_program_profile"] = record.field_program_profile;
    result["field_program_key"] = record.field_program_key;
    result["field_program_requirements"] = record.field_program_requirements;
    result["field_program_source_sha256"] = record.field_program_source_sha256;
}

}  // namespace tarn::bindings
