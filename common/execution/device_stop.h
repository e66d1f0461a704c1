#pragma once
// Ctrl-C while a device runs a call's work. The device's walks through the
// tiles of a periodic scene read a stop word in memory the host writes
// (common/sampling/walk_stop.h). While the host waits for the work it makes
// the caller check (caller_check.h) when due; on a stop it keeps the
// exception and raises the word, so that those walks end at their next look
// and the work soon after, waits for the work to end, and then lets the stop
// go on. Every device module waits this way. A thread being ended while it
// waits (the C library's forced unwind, which must pass on) raises the word
// and waits for the work too, so that the work never outlives the memory the
// unwind frees.

#include <atomic>
#include <cstdint>
#include <exception>

#include "common/execution/forced_unwind.h"

namespace tarn::backend {

class DeviceStop {
public:
    // The word the device's walks read; null until the module has one.
    void set_word(std::atomic<std::uint32_t>* word) noexcept { word_ = word; }

    // Before a piece of work: the word lowered, no stop kept.
    void begin() noexcept;

    // The caller check when due; a stop is kept and raises the word. Throws
    // only a forced unwind (the word raised first), so a host that runs the
    // device's work on its own thread may look from inside that work.
    void look();

    // Looks until `finished()`, a poll of the work that may itself wait a
    // short while, is true; then rethrows a stop kept meanwhile.
    template <class Finished>
    void wait(Finished&& finished) {
        try {
            while (!finished()) look();
        } catch (...) {
            if (!handling_forced_unwind()) throw;  // a failed poll: no work left to wait for
            raise();
            unwinding_ = true;
            try {
                while (!finished()) {
                }
            } catch (...) {
            }
            throw;
        }
        rethrow();
    }

    // Rethrows a kept stop, once.
    void rethrow();

    // Whether a stop is kept (or the thread is being ended): the caller is
    // not checked again, so a poll may wait its longest.
    bool stopping() const noexcept { return stopped_ || unwinding_; }

private:
    void raise() noexcept;

    std::atomic<std::uint32_t>* word_ = nullptr;
    std::exception_ptr stopped_;
    bool unwinding_ = false;
};

}  // namespace tarn::backend
