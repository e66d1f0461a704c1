#include "shared_bindings/execution/interpreter_exit.h"

#include <pythread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace py = pybind11;

namespace tarn::bindings {
namespace {

// Set by the exit hook; after it, calls on other threads stop.
std::atomic<bool> g_hook_ran{false};
// The thread that ends the interpreter: the main thread, or the hook's.
std::atomic<unsigned long> g_ending_thread{0};

// Calls between a ReleasedInterpreter's release and its return; of those,
// the ones taking the lock back; and whether the hook stopped waiting for
// them (those not returning yet never will).
std::mutex g_calls_mutex;
std::condition_variable g_calls_changed;
int64_t g_calls = 0;
int64_t g_returning = 0;
bool g_gave_up = false;

bool on_ending_thread() noexcept { return PyThread_get_thread_ident() == g_ending_thread.load(); }

// Where a thread that may no longer enter the interpreter stays: the
// process ends around it.
[[noreturn]] void wait_for_process_end() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void end_calls() {
    g_ending_thread.store(PyThread_get_thread_ident());
    g_hook_ran.store(true);
    PyThreadState* state = PyEval_SaveThread();
    {
        std::unique_lock<std::mutex> lock(g_calls_mutex);
        if (!g_calls_changed.wait_for(lock, kExitWait, [] { return g_calls == 0; })) {
            g_gave_up = true;
            // Those already taking the lock back get it before the end.
            g_calls_changed.wait(lock, [] { return g_returning == 0; });
        }
    }
    PyEval_RestoreThread(state);
}

}  // namespace

const char* InterpreterEnding::what() const noexcept { return "the interpreter is ending: the call was stopped"; }

bool interpreter_ending() noexcept { return (g_hook_ran.load() || Py_IsFinalizing() != 0) && !on_ending_thread(); }

void stop_calls_at_exit() {
    g_ending_thread.store(py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>());
    py::module_::import("atexit").attr("register")(py::cpp_function(&end_calls));
    py::register_local_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const InterpreterEnding& e) {
            PyErr_SetString(PyExc_SystemExit, e.what());
        }
    });
}

ReleasedInterpreter::ReleasedInterpreter() {
    if (interpreter_ending()) throw InterpreterEnding();
    {
        const std::lock_guard<std::mutex> lock(g_calls_mutex);
        ++g_calls;
    }
    state_ = PyEval_SaveThread();
}

ReleasedInterpreter::~ReleasedInterpreter() {
    std::unique_lock<std::mutex> lock(g_calls_mutex);
    if ((g_gave_up || Py_IsFinalizing() != 0) && !on_ending_thread()) {
        lock.unlock();
        wait_for_process_end();
    }
    ++g_returning;
    lock.unlock();
    PyEval_RestoreThread(state_);
    lock.lock();
    --g_returning;
    --g_calls;
    lock.unlock();
    g_calls_changed.notify_all();
}

detail::InterpreterOpen::InterpreterOpen() {
    if (interpreter_ending()) throw InterpreterEnding();
}

}  // namespace tarn::bindings
