#pragma once
// The handle by which the host names one stored turbid field: the field's
// identifier and revision, its domain and the complete token of the state it
// was assembled from. A store accepts it only while the field and that state
// are still the stored ones.

#include <cstdint>

#include "common/turbid/turbid_state_token.h"

namespace tarn::backend {

struct TurbidFieldToken {
    uint64_t field_id = 0;
    uint64_t domain_id = 0;
    turbid::TurbidStateToken state;
    uint64_t field_revision = 0;
};

}  // namespace tarn::backend
