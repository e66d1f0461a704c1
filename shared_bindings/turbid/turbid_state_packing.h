#pragma once
// Turbid state aggregations and diagnostics as Python dictionaries.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "common/turbid/turbid_host_aggregation.h"
#include "common/turbid/turbid_state_residency.h"
#include "common/turbid/turbid_state_samples.h"

namespace tarn::bindings {

// "mean", "sunlit_mean", "shaded_mean", "second_moment", "variance" (floats)
// added to `d`.
void add_turbid_field_moments(pybind11::dict& d, const backend::TurbidFieldMoments& moments);

// One dict per group, in order: "instance_id", "model_id", "leaf_area",
// "support", "converged", "p_sun" and "fields" (field key -> moments, in
// request order).
pybind11::list pack_turbid_aggregation_groups(const std::vector<backend::TurbidAggregationGroup>& groups);

// "sample_id" (uint64), "p_sun" (float32), then per field its key with
// "sunlit" and "shaded" (float32); all one entry per requested identifier.
pybind11::dict pack_turbid_state_samples(const std::vector<uint64_t>& sample_ids,
                                         const backend::TurbidStateSampleValuesByField& values);

// "states" (one dict per state), the eight counters, the catalog's snapshot
// hash and resource count; no execution keys.
pybind11::dict pack_turbid_state_residency(const backend::TurbidStateResidencyDiagnostics& report);

}  // namespace tarn::bindings
