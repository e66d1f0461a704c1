#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../../failure_message.h"
#include "../fake_process_backend.h"
#include "../joint_request_fixture.h"
#include "common/process/joint/joint_thermo_physiology_process.h"

namespace {

using namespace tarn;
using test::FakeProcessBackend;
using turbid::TurbidWorkflowStage;

struct Case {
    const char* name;
    int failing_pass;  // the leaf pass, from 1, that throws
    int interrupt_at;  // the caller check, from 1, that stops the run
    uint8_t fault;     // the armed validation fault + 1
    bool refuse_commit;
    const char* error;  // how the message starts; none: the run commits
};

// Every radiation stage traces the mesh pass, then the domain's.
const Case kCases[] = {
    {"commits", 0, 0, 0, false, nullptr},
    {"a pass fails half-way", 2, 0, 0, false, "pass failed"},
    {"interrupted", 0, 3, 0, false, "interrupted"},
    {"validation refuses", 0, 0, 1, false, "native joint result failed pre-commit validation"},
    {"commit refused", 0, 0, 0, true, "commit refused"},
};

// A joint run over mesh and turbid elements installs its state and the
// domain's new static-physiology state whole, or leaves the scene as it was;
// the armed validation fault is spent by every run that stages.
TEST(JointThermoPhysiologyProcess, CommitsWholeOrLeavesTheSceneAsItWas) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeProcessBackend fake;
        fake.states.publish(fake.domains.resident(FakeProcessBackend::kDomain), test::make_candidate(4));
        const FakeProcessBackend::Snapshot before = fake.snapshot();
        fake.failing_pass = c.failing_pass;
        fake.pending_fault = c.fault;
        fake.refuse_commit = c.refuse_commit;
        uint64_t packaged = 0;
        const backend::JointThermoPhysiologySteps steps{
            [] { return test::joint_turbid_request(FakeProcessBackend::kDomain); },
            test::interrupting_runner(c.interrupt_at),
            [&packaged](const auto&, const backend::JointThermoPhysiologyState& state, const auto&) {
                EXPECT_EQ(state.converged, 1);
                packaged = state.state_id;
            }};
        if (c.error != nullptr) {
            EXPECT_EQ(test::runtime_failure([&] { backend::run_joint_thermo_physiology_process(fake, steps); })
                          .rfind(c.error, 0),
                      0u);
            EXPECT_EQ(fake.snapshot(), before);
            continue;
        }
        backend::run_joint_thermo_physiology_process(fake, steps);
        EXPECT_EQ(fake.commits, 1);
        EXPECT_NE(packaged, 0u);
        EXPECT_EQ(fake.joint.state_id, packaged);
        const uint64_t state = fake.states.domain_index.at(FakeProcessBackend::kDomain);
        EXPECT_EQ(fake.states.states.at(state).token.stage, TurbidWorkflowStage::kStaticPhysiology);
    }
}

// The fault is spent by a run that stages, whatever follows, and not by one
// that fails before.
TEST(JointThermoPhysiologyProcess, TheArmedFaultIsSpentByTheRunThatStages) {
    for (const int failing_pass : {0, 1}) {
        FakeProcessBackend fake;
        fake.states.publish(fake.domains.resident(FakeProcessBackend::kDomain), test::make_candidate(4));
        fake.pending_fault = 1;
        fake.failing_pass = failing_pass;
        const backend::JointThermoPhysiologySteps steps{
            [] { return test::joint_turbid_request(FakeProcessBackend::kDomain); }, backend::run_step_in_place,
            [](const auto&, const auto&, const auto&) {}};
        EXPECT_NE(test::runtime_failure([&] { backend::run_joint_thermo_physiology_process(fake, steps); }), "");
        EXPECT_EQ(fake.pending_fault, failing_pass == 0 ? 0 : 1);
    }
}

}  // namespace
