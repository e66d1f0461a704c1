#pragma once
// The dictionary form of a turbid field token, exchanged with the host: the
// field's identifier, domain and revision, the thirteen keys of its source
// state's token, the fixed orientation layout and the flat execution record.

#include <pybind11/pybind11.h>

#include "common/turbid/turbid_field_token.h"

namespace tarn::bindings {

// Reads the fifteen token keys, every one required (a missing key is the
// dict's KeyError, "scientific_fingerprint" included); other keys are
// ignored. "domain_id" names the field's domain and the state's alike. The
// state token is validated; whether the field exists is left to the store.
backend::TurbidFieldToken parse_turbid_field_token(const pybind11::dict& token);

// The 21 keys, with "workflow" "turbid_field_assembly" and the caller's
// backend and executor; a reserved stage is refused.
pybind11::dict pack_turbid_field_token(const backend::TurbidFieldToken& token, const char* backend,
                                       const char* executor);

}  // namespace tarn::bindings
