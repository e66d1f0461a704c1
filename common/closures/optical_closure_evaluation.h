#pragma once
// One compiled optical property row evaluated through the field tables.

#include "common/closures/optical_closure.h"
#include "common/fields/field_context.h"
#include "common/fields/field_table_view.h"
#include "common/materials/material_records.h"

namespace tarn {

// Evaluates the handles the row's closure kind needs at the context's band
// and wavelength; any value missing or out of its range gives the invalid
// closure.
OpticalClosure evaluate_optical_closure(const FieldTableView& view, const CompiledOpticalProperty& property,
                                        const FieldContext& context);

}  // namespace tarn
