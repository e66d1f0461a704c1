#pragma once
// A check that the thread which started a render makes while the render's
// workers run, at least every kCallerCheckInterval: the Python bindings look
// for Ctrl-C there. The check throws to stop the render; the workers are then
// stopped and joined and the exception reaches the caller. It is set on the
// calling thread for the scope of one call, so renderers need no parameter
// for it and other threads are unaffected.

#include <chrono>

namespace tarn::embree {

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

}  // namespace tarn::embree
