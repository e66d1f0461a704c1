#pragma once
// The mesh SIF source assembly's answer: per element and emission band
// (element-major) the fluorescence leaving the face the normal points to and
// the opposite face.

#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::backend {

struct MeshSifSourceAssemblyResult {
    std::vector<float> normal_source;   // [element, emission band]
    std::vector<float> reverse_source;  // [element, emission band]
    ExecutionRecord execution;
};

}  // namespace tarn::backend
