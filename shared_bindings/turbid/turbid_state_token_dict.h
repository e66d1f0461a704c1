#pragma once
// The dictionary form of a turbid state token, exchanged with the host.

#include <pybind11/pybind11.h>

#include "common/turbid/turbid_state_token.h"

namespace tarn::bindings {

// Reads the thirteen token keys (other keys are ignored; a missing
// "scientific_fingerprint" is 0) and validates the token. Every integer must
// be a Python int (or convert through __index__/__int__) that fits 64 unsigned
// bits: a float is refused with the binding layer's cast error. A token whose
// "backend" names another module's backend is refused first, as a stale token.
turbid::TurbidStateToken parse_turbid_state_token(const pybind11::dict& token);

// The same reading, the backend check included, without the validation: for
// a request whose validator checks the token in its own order (the stage of a
// process's source token may come before the token's own fields).
turbid::TurbidStateToken read_turbid_state_token(const pybind11::dict& token);

// Adds the flat execution record of a turbid state result: "backend",
// "workflow", "executor" and "native" (True), in this order.
void add_turbid_state_execution(pybind11::dict& result, const char* backend, const char* workflow,
                                const char* executor);

// A new dictionary with the thirteen keys, the stage as its name; a reserved
// stage is refused.
pybind11::dict pack_turbid_state_token_fields(const turbid::TurbidStateToken& token);

// The thirteen keys, then the execution record of `backend` and `executor`
// with the workflow "turbid_state_residency": the token as the state units
// hand it out.
pybind11::dict pack_turbid_state_token(const turbid::TurbidStateToken& token, const char* backend,
                                       const char* executor);

}  // namespace tarn::bindings
