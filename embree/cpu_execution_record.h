#pragma once
// The provenance record every CPU executor starts its result with.

#include "common/execution/execution_record.h"

namespace tarn::embree {

inline backend::ExecutionRecord cpu_execution_record(backend::ExecutionWorkflow workflow, const char* executor) {
    backend::ExecutionRecord r;
    r.backend = backend::ExecutionBackend::embree;
    r.workflow = workflow;
    r.executor = executor;
    r.native = true;
    return r;
}

}  // namespace tarn::embree
