/*
 * Maps workflows and profiles to their text names and back, through two tables indexed by
 * enumeration value. Printing and parsing read the same tables, so a printed name parses back to
 * the value it came from.
 */
#include "common/contract/field_program_names.h"

namespace tarn::backend {

namespace {

// Indexed by enumeration value.
constexpr const char* kWorkflowNames[] = {nullptr,           "optical_surface", "optical_flux", "lidar",
                                          "thermal_surface", "energy_balance",  "sif"};
constexpr const char* kProfileNames[] = {"constant", "sampled", "reconstructed", "state"};

// The counts follow the tables, but is_named_field_workflow_program in the header holds its own
// upper bound of 6, so a new workflow needs both extended.
constexpr std::uint8_t kWorkflowCount = sizeof(kWorkflowNames) / sizeof(kWorkflowNames[0]);
constexpr std::uint8_t kProfileCount = sizeof(kProfileNames) / sizeof(kProfileNames[0]);

}  // namespace

const char* field_workflow_program_name(FieldWorkflowProgram workflow) noexcept {
    const auto v = static_cast<std::uint8_t>(workflow);
    return v >= 1 && v < kWorkflowCount ? kWorkflowNames[v] : "unknown";
}

const char* field_program_profile_name(FieldProgramProfile profile) noexcept {
    const auto v = static_cast<std::uint8_t>(profile);
    return v < kProfileCount ? kProfileNames[v] : "unknown";
}

std::optional<FieldWorkflowProgram> parse_field_workflow_program(std::string_view name) noexcept {
    // Entry 0 is a null pointer, and comparing a string_view with it would be undefined behaviour.
    for (std::uint8_t v = 1; v < kWorkflowCount; ++v) {
        if (name == kWorkflowNames[v]) return static_cast<FieldWorkflowProgram>(v);
    }
    return std::nullopt;
}

std::optional<FieldProgramProfile> parse_field_program_profile(std::string_view name) noexcept {
    for (std::uint8_t v = 0; v < kProfileCount; ++v) {
        if (name == kProfileNames[v]) return static_cast<FieldProgramProfile>(v);
    }
    return std::nullopt;
}

}  // namespace tarn::backend
