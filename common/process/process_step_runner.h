#pragma once
// How a process driver runs its long step (the passes and kernels that stage
// a result): a binding's runner releases the interpreter lock and honours
// Ctrl-C around it; a C++ caller runs it in place. Everything before and
// after the step (request conversion, packaging, commit) runs on the caller's
// terms.

#include <functional>

namespace tarn::backend {

using ProcessStepRunner = std::function<void(const std::function<void()>& step)>;

inline void run_step_in_place(const std::function<void()>& step) { step(); }

}  // namespace tarn::backend
