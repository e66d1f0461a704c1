#pragma once
// What a process driver asks of every CPU backend: the execution record
// ("embree.cpu.<process>") and the field-program contract of the built-in
// program against the scene, for the process's domain ("mesh", or null for
// the scene's own: "turbid" with optical turbid media, "mesh" otherwise).

#include <string>

#include "common/process/process_backend.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/shared/field_program_check.h"

namespace tarn::embree {

template <class Interface>
class CpuProcessBackend : public Interface {
public:
    CpuProcessBackend(const EmbreeSceneManager& scene, const char* domain) : scene_(scene), domain_(domain) {}

    backend::ExecutionRecord execution_record(backend::ExecutionWorkflow workflow, const char* process) override {
        return cpu_execution_record(workflow, ("embree.cpu." + std::string(process)).c_str());
    }
    const HostScene* process_scene() const override { return &scene_; }
    bool has_field_program_requirements() override { return scene_.field_program_requirements().has_value(); }
    backend::FieldProgramSelection check_field_program_contract() override {
        return embree::check_field_program_contract(scene_, /*raise_constant_to_state=*/false, domain_);
    }

protected:
    const EmbreeSceneManager& scene_;

private:
    const char* domain_;
};

}  // namespace tarn::embree
