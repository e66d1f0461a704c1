#pragma once
// The runner a process driver takes for its staging step when Python calls
// it: the interpreter lock released and Ctrl-C honoured around the step.

#include <functional>

#include "shared_bindings/execution/released_render.h"

namespace tarn::bindings {

inline void run_process_step_released(const std::function<void()>& step) { run_released(step); }

}  // namespace tarn::bindings
