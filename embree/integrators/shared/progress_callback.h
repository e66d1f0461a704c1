#pragma once
// The renderers report progress through the backends' shared callback type.

#include "common/execution/progress_callback.h"

namespace tarn::embree {

using backend::ProgressCallback;

}  // namespace tarn::embree
