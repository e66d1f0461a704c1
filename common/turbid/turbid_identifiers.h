#pragma once
// The process-wide identifier spaces of turbid domains, states and fields.
// Identifiers are never reused while the module is loaded, so a stale handle
// can never name a later object. 0 (unset) and all ones (none) are never
// issued.

#include <atomic>
#include <cstdint>

namespace tarn::turbid {

inline constexpr uint64_t kTurbidNoIdentifier = ~0ull;

// Holds the next identifier to issue.
using TurbidIdentifierCounter = std::atomic<uint64_t>;
static_assert(TurbidIdentifierCounter::is_always_lock_free, "identifier spaces must be lock-free");

struct TurbidIdentifierSpaces {
    TurbidIdentifierCounter state{1};
    TurbidIdentifierCounter field{1};
    TurbidIdentifierCounter domain{1};
};

// The spaces shared by every scene manager of the module.
TurbidIdentifierSpaces& turbid_identifier_spaces();

// Issues the counter's next identifier. Throws std::overflow_error once the
// space is exhausted; the counter then stays at all ones.
uint64_t next_turbid_identifier(TurbidIdentifierCounter& counter);

// The allocator run on a private counter standing at the last identifier:
// it hands that one out, then refuses for good. Never touches the spaces
// above.
struct TurbidIdentifierExhaustionProbe {
    uint64_t last_id = 0;
    bool first_exhausted = false;
    bool second_exhausted = false;
    bool reused = false;  // the counter moved off all ones
};
TurbidIdentifierExhaustionProbe probe_turbid_identifier_exhaustion();

}  // namespace tarn::turbid
