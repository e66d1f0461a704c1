/*
 * Issues identifiers from atomic counters by compare-and-exchange, so concurrent callers get
 * distinct values without a lock. A separate probe runs the same allocator on a local counter to
 * show how it behaves at the end of the space.
 */
#include "common/turbid/turbid_identifiers.h"

#include <stdexcept>

namespace tarn::turbid {

TurbidIdentifierSpaces& turbid_identifier_spaces() {
    // Constant-initialised: usable from any static initialiser.
    static TurbidIdentifierSpaces spaces;
    return spaces;
}

uint64_t next_turbid_identifier(TurbidIdentifierCounter& counter) {
    uint64_t v = counter.load(std::memory_order_seq_cst);
    while (true) {
        // v - 1 wraps for 0, so one comparison refuses both reserved values.
        if (v - 1 > kTurbidNoIdentifier - 2) {
            throw std::overflow_error("TurbidDomain identifier space is permanently exhausted");
        }
        // On failure the exchange reloads v, so the exhaustion test runs again on the fresh value
        // before the next attempt.
        if (counter.compare_exchange_weak(v, v + 1, std::memory_order_seq_cst)) return v;
    }
}

namespace {

bool exhausted(TurbidIdentifierCounter& counter) {
    try {
        next_turbid_identifier(counter);
    } catch (const std::overflow_error&) {
        return true;
    }
    return false;
}

}  // namespace

TurbidIdentifierExhaustionProbe probe_turbid_identifier_exhaustion() {
    TurbidIdentifierCounter counter{kTurbidNoIdentifier - 1};
    TurbidIdentifierExhaustionProbe probe;
    probe.last_id = next_turbid_identifier(counter);
    probe.first_exhausted = exhausted(counter);
    probe.second_exhausted = exhausted(counter);
    // Refusals throw before the exchange, so the counter should still read all ones.
    probe.reused = counter.load() != kTurbidNoIdentifier;
    return probe;
}

}  // namespace tarn::turbid
