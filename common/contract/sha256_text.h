#pragma once
// The textual form in which SHA-256 identities cross the field-program
// contract: exactly 64 hexadecimal digits, either case.

#include <string_view>

namespace tarn::backend {

inline bool is_sha256_text(std::string_view text) noexcept {
    if (text.size() != 64) return false;
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool lower = c >= 'a' && c <= 'f';
        const bool upper = c >= 'A' && c <= 'F';
        if (!digit && !lower && !upper) return false;
    }
    return true;
}

}  // namespace tarn::backend
