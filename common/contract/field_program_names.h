#pragma once
// Workflows and evaluation profiles of compiled field programs, and the text
// names under which the host compiler names them and artifact keys print them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarn::backend {

// Value 0 is never accepted from the host.
enum class FieldWorkflowProgram : std::uint8_t {
    none = 0,
    optical_surface = 1,
    optical_flux = 2,
    lidar = 3,
    thermal_surface = 4,
    energy_balance = 5,
    sif = 6,
};

// Ordered: a higher profile covers every lower one.
enum class FieldProgramProfile : std::uint8_t {
    constant = 0,       // no texture is bound
    sampled = 1,        // textures bound, none needs spectral reconstruction
    reconstructed = 2,  // some bound texture is Rgb2Spec
    state = 3,          // fields published by processes take part
};

// "unknown" for none and for values without a name.
const char* field_workflow_program_name(FieldWorkflowProgram workflow) noexcept;
const char* field_program_profile_name(FieldProgramProfile profile) noexcept;

// Exact, case-sensitive inverse of the names above; "unknown" names nothing.
std::optional<FieldWorkflowProgram> parse_field_workflow_program(std::string_view name) noexcept;
std::optional<FieldProgramProfile> parse_field_program_profile(std::string_view name) noexcept;

inline bool is_named_field_workflow_program(FieldWorkflowProgram workflow) noexcept {
    const auto v = static_cast<std::uint8_t>(workflow);
    return v >= 1 && v <= 6;
}

}  // namespace tarn::backend
