#pragma once
// The CPU scene's primitive thermal snapshot and its rollback: the shared
// forms (common/state_fields/primitive_thermal_rollback.h).

#include "common/state_fields/primitive_thermal_rollback.h"

namespace tarn::embree {

class EmbreeSceneManager;

using PrimitiveThermalSnapshot = PrimitiveThermalState;
using PrimitiveThermalRollback = tarn::PrimitiveThermalRollback<EmbreeSceneManager>;

}  // namespace tarn::embree
