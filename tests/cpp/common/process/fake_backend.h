#pragma once
// The part every fake process backend shares: executors named
// "fake.<process>", no scene of its own, and no field-program requirements,
// so no contract runs.

#include <stdexcept>
#include <string>

#include "common/process/process_backend.h"

namespace tarn::test {

template <class Interface>
struct FakeBackend : Interface {
    backend::ExecutionRecord execution_record(backend::ExecutionWorkflow workflow, const char* process) override {
        backend::ExecutionRecord r;
        r.workflow = workflow;
        r.executor = std::string("fake.") + process;
        return r;
    }
    const HostScene* process_scene() const override { return nullptr; }
    bool has_field_program_requirements() override { return false; }
    backend::FieldProgramSelection check_field_program_contract() override {
        throw std::logic_error("no requirements, no contract");
    }
};

}  // namespace tarn::test
