#pragma once
// The host's scene relations dictionary into a validated native record.

#include <pybind11/pybind11.h>

#include "common/turbid/turbid_scene_relations.h"

namespace tarn::bindings {

// Reads every key (only a part's "shift", "bounds_min" and "bounds_max" are
// optional, zero when absent), checks the array shapes (ValueError) and
// validates the relations. The content hash stays 0 until committed.
backend::TurbidSceneRelations parse_turbid_scene_relations(const pybind11::dict& relations);

}  // namespace tarn::bindings
