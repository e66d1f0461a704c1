#include "common/turbid/turbid_commit_stages.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace tarn::backend {
namespace {

// Every literal stage that a caller of fail_commit_if passes.
constexpr std::string_view kNamedStages[] = {
    // domain builds and extensions, then the domain commit
    "packaging", "derived_prune_stage", "table_stage", "table_replace", "removal",
    // state builds and the turbid processes, then the state commit
    "state_packaging", "state_table_stage", "state_table_replace", "state_removal",
    // field builds, then the field commit
    "field_packaging", "thermal_source_packaging", "sif_source_packaging", "field_assembly",
    "field_observation_source", "field_table_stage", "field_table_replace", "field_removal",
    // the joint thermo-physiology commit
    "joint_before_publish",
};

// Buffer steps, numbered within one commit from 1 (turbid_buffer_steps.cpp,
// turbid_field_residency.cpp).
constexpr std::string_view kNumberedStages[] = {
    "allocation:", "upload:", "state_allocation:", "state_upload:", "field_allocation:", "field_upload:",
};

// A step number as std::to_string writes a count from 1: decimal digits
// without a leading zero, no more than a 64-bit count holds.
bool is_step_number(std::string_view digits) {
    if (digits.empty() || digits.front() == '0') return false;
    uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<uint64_t>(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

}  // namespace

bool is_turbid_commit_stage(std::string_view stage) {
    for (const std::string_view named : kNamedStages) {
        if (stage == named) return true;
    }
    for (const std::string_view prefix : kNumberedStages) {
        if (stage.substr(0, prefix.size()) == prefix && is_step_number(stage.substr(prefix.size()))) return true;
    }
    return false;
}

void require_turbid_commit_stage(const std::string& stage) {
    if (stage.empty() || is_turbid_commit_stage(stage)) return;
    constexpr std::size_t kShown = 64;
    const std::string shown = stage.size() > kShown ? stage.substr(0, kShown) + "..." : stage;
    throw std::invalid_argument("stage '" + shown +
                                "' is no turbid commit checkpoint: name a stage such as \"packaging\" or "
                                "\"allocation:1\", or pass \"\" to disarm");
}

}  // namespace tarn::backend
