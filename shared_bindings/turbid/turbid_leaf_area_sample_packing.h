#pragma once
// A turbid sample set handed to Python as a dictionary of new arrays.

#include <pybind11/pybind11.h>

#include "common/turbid/turbid_accepted_samples.h"

namespace tarn::bindings {

// Keys in order: "semantics", the three revisions, then per sample
// "sample_id", "position" [n, 3], "normal" [n, 3], "weight", "instance_id",
// "model_id", "medium_id", "property_ids" [n, 4], then "owner_offsets" and
// "candidates_tested".
pybind11::dict pack_turbid_leaf_area_samples(const turbid::TurbidLeafAreaSampleSet& set);

}  // namespace tarn::bindings
