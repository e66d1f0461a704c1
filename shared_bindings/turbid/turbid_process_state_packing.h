#pragma once
// The per-owner summaries of a turbid process state as the host reads them.

#include <pybind11/pybind11.h>

#include <vector>

#include "common/turbid/turbid_host_aggregation.h"

namespace tarn::bindings {

// One dictionary per group, in group order: "instance_id", "model_id",
// "leaf_area", "support", "converged", then "fields", which maps each field's
// name to its "mean", "sunlit_mean", "shaded_mean", "second_moment" and
// "variance" (a repeated field keeps its last moments). A field code past
// the last field is ValueError "unknown Turbid state field".
pybind11::list package_turbid_process_state(const std::vector<backend::TurbidAggregationGroup>& groups);

}  // namespace tarn::bindings
