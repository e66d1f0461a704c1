#pragma once
// The names under which backend and workflow codes of an execution record are
// published to Python.

#include "common/execution/execution_record.h"

namespace tarn::backend {

// "optix", "vulkan" or "embree"; nullptr for any other code.
const char* execution_backend_name(ExecutionBackend backend) noexcept;

// The workflow's name; nullptr for the unassigned code 11 and codes above 18.
const char* execution_workflow_name(ExecutionWorkflow workflow) noexcept;

}  // namespace tarn::backend
