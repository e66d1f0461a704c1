/*
 * Builds the refusal text in one place, so both throwing functions share prefix and closing
 * sentence and differ only in the remedy appended after them.
 */
#include "common/contract/field_program_mismatch.h"

#include <stdexcept>

namespace tarn::backend {

namespace {

std::string mismatch_text(const std::string& detail) {
    return "Field program requirement mismatch: " + detail + ". No fallback was performed.";
}

}  // namespace

void throw_field_program_requirement_mismatch(const std::string& detail) {
    throw std::runtime_error(mismatch_text(detail));
}

void throw_field_program_requirement_mismatch_with_remedy(const std::string& detail, const std::string& remedy) {
    throw std::runtime_error(mismatch_text(detail) + " " + remedy);
}

}  // namespace tarn::backend
