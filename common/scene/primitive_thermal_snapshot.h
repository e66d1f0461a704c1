#pragma once
// A scene's primitive thermal state as a process finds it (the shared state,
// common/state_fields/primitive_thermal_rollback.h), with the revision and
// staleness of the field tables compiled from it, which scenes that compile
// at the next upload cache.

#include <cstdint>

#include "common/state_fields/primitive_thermal_rollback.h"

namespace tarn {

struct PrimitiveThermalSnapshot {
    PrimitiveThermalState state;
    uint64_t compiled_revision = 0;
    bool fields_dirty = true;
};

}  // namespace tarn
