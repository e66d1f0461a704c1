#pragma once
// The values a refusal names beside its rule, so that the caller sees which
// argument is off and by how much: named_values({{"fov", 0.0}, {"min_range",
// 2.5}}) is " (fov 0, min_range 2.5)", each number as printf's %g writes it
// (number_text). Counts and ids keep every digit through named_counts
// (band_count.h).

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

namespace tarn::backend {

inline std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

inline std::string named_values(std::initializer_list<std::pair<const char*, double>> values) {
    std::string text = " (";
    for (const auto& [name, value] : values) {
        if (text.size() > 2) text += ", ";
        text += std::string(name) + " " + number_text(value);
    }
    return text + ")";
}

}  // namespace tarn::backend
