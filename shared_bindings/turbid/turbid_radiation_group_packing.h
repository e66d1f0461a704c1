#pragma once
// The per-owner summaries of a turbid radiation state as the host reads them.

#include <pybind11/pybind11.h>

#include <vector>

#include "common/turbid/processes/turbid_radiation_state.h"

namespace tarn::bindings {

// One dictionary per group, in group order: "instance_id", "model_id",
// "leaf_area", "support", "p_sun", then "absorbed_sw_direct",
// "absorbed_sw_diffuse" and "absorbed_sw_expected" as lists of one float
// per band.
pybind11::list pack_turbid_radiation_groups(const std::vector<backend::TurbidRadiationGroupResult>& groups);

}  // namespace tarn::bindings
