#include "common/contract/field_program_mismatch.h"

#include <stdexcept>

namespace tarn::backend {

void throw_field_program_requirement_mismatch(const std::string& detail) {
    throw std::runtime_error("Field program requirement mismatch: " + detail + ". No fallback was performed.");
}

}  // namespace tarn::backend
