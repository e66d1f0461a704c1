#pragma once
// A check that the thread which started a call makes while the call's work
// runs (a render's workers, a device's submissions), at least every
// kCallerCheckInterval: the Python bindings look for Ctrl-C there. The check
// throws to stop the call; its work is then stopped or awaited and the
// exception reaches the caller. It is set on the calling thread for the scope
// of one call, so renderers need no parameter for it and other threads are
// unaffected. Calls that run many short
// parallel regions in turn use the "when due" form between and during them:
// its clock runs per thread across regions, so no region need outlast the
// interval for the call to be interruptible. A check must not end its thread
// (the C library's forced unwind): an OpenMP region that makes it cannot
// pass one. The Python check takes no interpreter lock once the interpreter
// ends, which would end the thread so (shared_bindings/execution/
// interpreter_exit.h).

#include <chrono>

namespace tarn::backend {

inline constexpr std::chrono::milliseconds kCallerCheckInterval{50};

class ScopedCallerCheck {
public:
    using Check = void (*)();
    explicit ScopedCallerCheck(Check check) noexcept;
    ~ScopedCallerCheck();
    ScopedCallerCheck(const ScopedCallerCheck&) = delete;
    ScopedCallerCheck& operator=(const ScopedCallerCheck&) = delete;

private:
    Check previous_;
};

// Runs this thread's check, if one is set; may throw.
void check_caller();

// Runs it if kCallerCheckInterval has passed since this thread last did (or
// since the check was set); may throw.
void check_caller_when_due();

// When this thread's next check falls due.
std::chrono::steady_clock::time_point caller_check_due() noexcept;

}  // namespace tarn::backend
