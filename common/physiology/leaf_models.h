#pragma once
// The leaf model a formulation code selects: 0 the SCOPE-type model, any
// other code the Jmax model.

#include "common/physiology/device_math.h"
#include "common/physiology/leaf_jmax_model.h"
#include "common/physiology/leaf_model_records.h"
#include "common/physiology/leaf_scope_model.h"

namespace tarn::physiology {

// A failed SCOPE-type solve gives NaN outputs with converged 0; callers carry
// them on as they are, so the host sees which ones failed.
TARN_HOST_DEVICE inline LeafPhysiologyOutputs solve_leaf(const LeafInputs& in) {
    return in.formulation == static_cast<uint8_t>(LeafFormulation::scope) ? solve_leaf_scope(in) : solve_leaf_jmax(in);
}

}  // namespace tarn::physiology
