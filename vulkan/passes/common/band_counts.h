#pragma once
// The counts a band-count refusal names, so that the caller sees which one is
// off: named_counts({{"num_bands", 3}, {"scene bands", 2}}) is
// " (num_bands 3, scene bands 2)".

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace tarn::vulkan {

inline std::string named_counts(std::initializer_list<std::pair<const char*, int64_t>> counts) {
    std::string text = " (";
    for (const auto& [name, value] : counts) {
        if (text.size() > 2) text += ", ";
        text += std::string(name) + " " + std::to_string(value);
    }
    return text + ")";
}

}  // namespace tarn::vulkan
