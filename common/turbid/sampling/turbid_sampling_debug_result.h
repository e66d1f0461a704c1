#pragma once
// The accepted leaf-area samples of one sampling run and who produced them.

#include <cstdint>
#include <string>

#include "common/execution/execution_record.h"
#include "common/turbid/turbid_accepted_samples.h"

namespace tarn::backend {

struct TurbidSamplingDebugResult : turbid::TurbidLeafAreaSampleSet {
    struct PrivateExecutionIdentity {
        ExecutionBackend backend = ExecutionBackend::embree;
        std::string executor;
        bool native = false;
    };
    PrivateExecutionIdentity identity;
};

}  // namespace tarn::backend
