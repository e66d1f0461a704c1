#pragma once
// The joint thermo-physiology request dictionary as an owned, validated
// request; the same on every backend.

#include <pybind11/pybind11.h>

#include "common/process/joint_thermo_physiology_request.h"

namespace tarn::bindings {

// Every key is required and read in a fixed order: a missing key is the
// dictionary's KeyError, an array that is not one-dimensional (or of the
// element count) a ValueError naming its key, a refused scalar the binding
// library's cast error. Then the request is validated.
backend::OwnedJointThermoPhysiologyRequest parse_joint_thermo_physiology_request(const pybind11::dict& request);

}  // namespace tarn::bindings
