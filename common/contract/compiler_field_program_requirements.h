#pragma once
// The host compiler's requirement record as handed to a scene's
// set_field_program_requirements, converted from its call arguments.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/contract/field_program_requirements.h"

namespace tarn::backend {

// Checks the three text arguments, workflow and profile by exact name and the
// identity as 64 hexadecimal digits (either case), and refuses through
// throw_field_program_requirement_mismatch before anything is built; the bit
// sets, footprint flag and version are taken as given. A caller stores the
// result only on success, so a refused call keeps the earlier record.
FieldProgramRequirements compiler_field_program_requirements(
    std::string_view workflow, std::string_view profile, std::uint64_t value_types, std::uint64_t representations,
    std::uint64_t mappings, std::uint64_t filters, std::uint64_t wraps, std::uint64_t quantities,
    std::uint64_t models, std::uint64_t domains, bool requires_footprint, std::uint32_t semantic_version,
    const std::string& identity_sha256);

}  // namespace tarn::backend
