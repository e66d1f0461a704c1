#pragma once
// The refusal of a temperature hotter than the hottest that emits
// (closures/thermal_closure.h), which every run that emits from a
// temperature applies to the temperatures it reads, before any work: such a
// temperature would emit nothing, or more than the float range holds.

#include <cstddef>
#include <string>

#include "common/closures/thermal_closure.h"

namespace tarn::validation {

// std::invalid_argument "<what> is <t> K, above 1e+09 K, the hottest
// temperature that emits".
[[noreturn]] void refuse_hotter_than_emits(const std::string& what, float temperature);

// Refuses the first of `count` values hotter than emits; `what(i)` names
// value i in the message.
template <class Name>
void require_emitting_temperatures(const float* values, std::size_t count, Name&& what) {
    for (std::size_t i = 0; i < count; ++i)
        if (hotter_than_emits(values[i])) refuse_hotter_than_emits(what(i), values[i]);
}

}  // namespace tarn::validation
