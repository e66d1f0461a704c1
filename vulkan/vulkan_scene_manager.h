#pragma once
// A scene on the Vulkan device. It keeps a reference to its context, which
// must outlive it, and the trace shader path beside which every shader file
// of the scene is looked up; constructing one opens no file.

#include <optional>
#include <string>

#include "common/contract/field_program_requirements.h"

namespace tarn::vulkan {

class VulkanContext;

class VulkanSceneManager {
public:
    VulkanSceneManager(VulkanContext& context, std::string trace_shader)
        : context_(context), trace_shader_(std::move(trace_shader)) {}
    VulkanSceneManager(const VulkanSceneManager&) = delete;
    VulkanSceneManager& operator=(const VulkanSceneManager&) = delete;

    VulkanContext& context() const noexcept { return context_; }
    const std::string& trace_shader() const noexcept { return trace_shader_; }

    // The host compiler's record, replaced whole on each call.
    void set_field_program_requirements(const backend::FieldProgramRequirements& requirements) {
        field_program_requirements_ = requirements;
    }
    const std::optional<backend::FieldProgramRequirements>& field_program_requirements() const noexcept {
        return field_program_requirements_;
    }

private:
    VulkanContext& context_;
    std::string trace_shader_;
    std::optional<backend::FieldProgramRequirements> field_program_requirements_;
};

}  // namespace tarn::vulkan
