#pragma once
// Calls still running when the interpreter ends. When its main thread ends,
// the interpreter lets the other threads (daemon threads) run on, and ends
// one that takes its lock after the end has begun by the C library's forced
// unwind (common/execution/forced_unwind.h). No call should meet that
// unwind: an OpenMP region or the test twin's launch cannot pass it at all,
// a catch that keeps it aborts the process, and the frames it passes take
// the interpreter lock back, which ends the thread again. So a module ends
// its calls first: an exit hook, which runs before the end begins, tells
// every call on another thread to stop, as Ctrl-C does, and waits (with the
// lock released) until each has returned into the interpreter, up to
// kExitWait. A call stopped so raises SystemExit, which ends its thread
// quietly; a call begun after the hook is refused the same way. A thread
// still inside a call when the hook gives up never takes the lock again:
// it waits there for the process to end.
//
// Every place a call releases the interpreter lock for native work does so
// through ReleasedInterpreter, and every place its work takes the lock
// back (a look for Ctrl-C, a progress callable) through
// AcquiredInterpreter, so that the hook knows every call it must wait for
// and none of them takes the lock once the hook has run.

#include <Python.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <exception>

namespace tarn::bindings {

inline constexpr std::chrono::seconds kExitWait{10};

// A call stopped because the interpreter ends: SystemExit in Python.
class InterpreterEnding : public std::exception {
public:
    const char* what() const noexcept override;
};

// Whether the interpreter ends for this thread: the exit hook has run (or
// the interpreter's end has begun) and this is not the thread ending it.
bool interpreter_ending() noexcept;

// Registers the module's exit hook and the translation of
// InterpreterEnding; once per module, at start-up.
void stop_calls_at_exit();

// The interpreter lock released for native work, taken back at the end of
// the scope. Construct it with the lock held; throws InterpreterEnding
// (the lock still held) when the interpreter ends.
class ReleasedInterpreter {
public:
    ReleasedInterpreter();
    ~ReleasedInterpreter();
    ReleasedInterpreter(const ReleasedInterpreter&) = delete;
    ReleasedInterpreter& operator=(const ReleasedInterpreter&) = delete;

private:
    PyThreadState* state_;
};

namespace detail {
// Throws InterpreterEnding when the interpreter ends.
struct InterpreterOpen {
    InterpreterOpen();
};
}  // namespace detail

// The interpreter lock taken for the scope (held already or not); throws
// InterpreterEnding instead when the interpreter ends.
class AcquiredInterpreter : detail::InterpreterOpen {
public:
    AcquiredInterpreter() = default;
    AcquiredInterpreter(const AcquiredInterpreter&) = delete;
    AcquiredInterpreter& operator=(const AcquiredInterpreter&) = delete;

private:
    pybind11::gil_scoped_acquire lock_;
};

}  // namespace tarn::bindings
