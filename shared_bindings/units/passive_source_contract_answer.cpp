/*
 * Evaluates the passive source contract once and reports its mode and radiance beside the backend
 * and executor names the caller supplied.
 */
#include "shared_bindings/units/passive_source_contract_answer.h"

#include "common/transport/passive_source.h"

namespace tarn::bindings {

pybind11::dict passive_source_contract_answer(const char* backend, const char* executor, int32_t mode,
                                              float reflected_solar, float thermal_exitance, float sif) {
    const backend::PassiveSourceEvaluation e =
        backend::evaluate_passive_source(mode, reflected_solar, thermal_exitance, sif);
    pybind11::dict out;
    out["backend"] = backend;
    out["workflow"] = "passive_source_evaluation";
    out["executor"] = executor;
    out["native"] = true;
    // The name comes from the evaluation's own mode, not from the argument, so it describes what
    // was evaluated.
    out["source_mode"] = backend::passive_source_mode_name(e.mode);
    out["radiance"] = static_cast<double>(e.radiance);
    return out;
}

}  // namespace tarn::bindings
