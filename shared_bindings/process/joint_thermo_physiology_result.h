#pragma once
// The result dictionary of a joint thermo-physiology run, packed from the
// validated staged state before it is committed. Shared by the backends:
// each names itself and its executor.

#include <pybind11/pybind11.h>

#include <optional>

#include "common/contract/field_program_selection.h"
#include "common/process/joint_thermo_physiology_request.h"
#include "common/process/joint_thermo_physiology_state.h"

namespace tarn::bindings {

// "backend", "workflow" ("joint_thermo_physiology"), "executor", "native",
// the field-program provenance when the contract ran, "turbid_state_tokens"
// (domain id -> token dict with the execution record), a copy of every
// per-element vector, the loop's diagnostics, and the mean absorbed longwave
// of the mesh and of the turbid owner elements (0.0 for a group without
// elements). A token of a reserved stage is ValueError
// "reserved Turbid workflow stage".
pybind11::dict pack_joint_thermo_physiology_result(const backend::OwnedJointThermoPhysiologyRequest& request,
                                                   const backend::JointThermoPhysiologyState& state,
                                                   const std::optional<backend::FieldProgramSelection>& contract,
                                                   const char* backend_name, const char* executor);

}  // namespace tarn::bindings
