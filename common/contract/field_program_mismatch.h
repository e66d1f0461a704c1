#pragma once
// The single way the field-program contract refuses: one runtime error whose
// text says no other program was tried in its place.

#include <string>

namespace tarn::backend {

// Throws std::runtime_error "Field program requirement mismatch: " + detail +
// ". No fallback was performed.".
[[noreturn]] void throw_field_program_requirement_mismatch(const std::string& detail);

// The same, followed by " " + remedy: what the caller can do about it.
[[noreturn]] void throw_field_program_requirement_mismatch_with_remedy(const std::string& detail,
                                                                       const std::string& remedy);

}  // namespace tarn::backend
