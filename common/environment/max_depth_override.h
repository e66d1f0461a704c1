#pragma once
// TARN_MAX_DEPTH: a positive integer in the environment replaces the maximum
// path depth of every backend's backward, forward and flux drivers.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace tarn::backend {

// Returns the override, or `max_depth` when the variable is missing or is not
// a whole decimal integer in 1 .. 2^31 - 1 (never wrapped, and no prefix of
// a text taken: "1e3" and "7abc" are ignored like "abc"; surrounding blanks
// are allowed). `tag` names the renderer in the printed line, as in
// "[CPU bwd] TARN_MAX_DEPTH=7".
inline int apply_max_depth_override(int max_depth, const char* tag) {
    const char* text = std::getenv("TARN_MAX_DEPTH");
    if (text == nullptr || *text == '\0') return max_depth;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\n')) ++end;
    if (end == text || *end != '\0' || errno == ERANGE || value <= 0 || value > INT_MAX) return max_depth;
    std::printf("[%s] TARN_MAX_DEPTH=%d\n", tag, static_cast<int>(value));
    std::fflush(stdout);
    return static_cast<int>(value);
}

}  // namespace tarn::backend
