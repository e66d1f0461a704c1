#pragma once
// What a process driver asks of every OptiX backend: the execution record
// ("optix.cuda.<process>", native) and the field-program contract of the
// process's CUDA kernels against the scene (none without a scene): the
// scene's native record checked against the compiler's, then an artifact of
// program key 128 with the process's own source identity.

#include <string>

#include "common/contract/field_program_mismatch.h"
#include "common/process/process_backend.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/drivers/driver_identity.h"

namespace tarn::optix {

// The fixed source identities of the processes' kernels (SHA-256, hex).
inline constexpr const char* kPlantElementsSourceSha256 =
    "5b1f0c2e8d4a7f93c6e2b8a1d0f4e7c3a9b2d6f1e8c4a7b3d0e9f2c6a1b5d8e4";
inline constexpr const char* kEnergyBalanceProcessSourceSha256 =
    "c84e2a9f1d7b3e605a2c9f8e1b4d7a30e6c2f9b8d1a4e7c3b0f6d9a2e5c8b1f4";
inline constexpr const char* kSifFinalizationSourceSha256 =
    "2e9d7c4b1a8f5e3d0c6b9a2f7e4d1c8b5a3f0e9d6c2b7a4f1e8d5c3b0a9f6e2d";
inline constexpr std::int32_t kProcessProgramKey = 128;

backend::ExecutionRecord optix_process_record(backend::ExecutionWorkflow workflow, const char* process);

template <class Interface>
class OptixProcessBackend : public Interface {
public:
    OptixProcessBackend(const SceneManager* scene, const char* source_identity)
        : scene_(scene), source_identity_(source_identity) {}

    backend::ExecutionRecord execution_record(backend::ExecutionWorkflow workflow, const char* process) override {
        return optix_process_record(workflow, process);
    }
    const HostScene* process_scene() const override { return scene_; }
    bool has_field_program_requirements() override {
        return scene_ != nullptr && scene_->field_program_requirements().has_value();
    }
    backend::FieldProgramSelection check_field_program_contract() override {
        if (scene_ == nullptr)
            backend::throw_field_program_requirement_mismatch("native scene has no compiler Field requirements");
        backend::FieldProgramRequirements compiler = begin_identity_check(*scene_);
        backend::NativeArtifact artifact = finish_identity_check(
            compiler, !scene_->optical_turbid_media().empty(), compiler.profile, kProcessProgramKey, source_identity_);
        return {std::move(compiler), std::move(artifact)};
    }

protected:
    const SceneManager* scene_;

private:
    std::string source_identity_;
};

}  // namespace tarn::optix
