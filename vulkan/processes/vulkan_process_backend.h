#pragma once
// What a process driver asks of every Vulkan backend: the execution record
// ("vulkan.slang.<process>") and the scene's material fields compiled before
// the field-program contract, which each process checks against its own
// shaders.

#include <string>

#include "common/process/process_backend.h"
#include "vulkan/passes/common/pass_execution.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

template <class Interface>
class VulkanProcessBackend : public Interface {
public:
    explicit VulkanProcessBackend(VulkanSceneManager& scene) : scene_(scene) {}

    backend::ExecutionRecord execution_record(backend::ExecutionWorkflow workflow, const char* process) override {
        return vulkan_execution_record(workflow, "vulkan.slang." + std::string(process));
    }
    const HostScene* process_scene() const override { return &scene_; }
    void prepare_field_program_contract() override { scene_.compile_material_fields(); }
    bool has_field_program_requirements() override { return scene_.field_program_requirements().has_value(); }

protected:
    VulkanSceneManager& scene_;
};

}  // namespace tarn::vulkan
