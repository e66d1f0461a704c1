#pragma once
// The values a refusal names beside its rule, so that the caller sees which
// argument is off and by how much: named_values({{"fov", 0.0}, {"min_range",
// 2.5}}) is " (fov 0, min_range 2.5)", each number as printf's %g writes it.
// Counts and ids keep every digit through named_counts (band_count.h).

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

namespace tarn::backend {

inline std::string named_values(std::initializer_list<std::pair<const char*, double>> values) {
    std::string text = " (";
    for (const auto& [name, value] : values) {
        char number[32];
        std::snprintf(number, sizeof number, "%g", value);
        if (text.size() > 2) text += ", ";
        text += std::string(name) + " " + number;
    }
    return text + ")";
}

}  // namespace tarn::backend
