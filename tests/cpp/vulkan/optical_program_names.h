#pragma once
// Short names of the workflows and profiles the optical pipeline tests use.

#include "common/contract/field_program_names.h"

namespace vulkan_test {

using tarn::backend::FieldProgramProfile;
using tarn::backend::FieldWorkflowProgram;

constexpr auto kOptical = FieldWorkflowProgram::optical_surface;
constexpr auto kThermal = FieldWorkflowProgram::thermal_surface;
constexpr auto kConstant = FieldProgramProfile::constant;
constexpr auto kSampled = FieldProgramProfile::sampled;
constexpr auto kReconstructed = FieldProgramProfile::reconstructed;
constexpr auto kState = FieldProgramProfile::state;

}  // namespace vulkan_test
