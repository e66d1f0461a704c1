#include <gtest/gtest.h>

#include <string>

#include "../../failure_message.h"
#include "../../process/fake_process_backend.h"
#include "common/turbid/processes/turbid_energy_balance_process.h"
#include "common/turbid/processes/turbid_radiation_process.h"
#include "common/turbid/processes/turbid_static_physiology_process.h"
#include "turbid_process_requests.h"

namespace {

using namespace tarn;
using test::FakeProcessBackend;
using turbid::TurbidWorkflowStage;

enum class Process { kRadiation, kStaticPhysiology, kEnergyBalance };

// Runs `process` on the fake's domain through its driver; returns the token
// the packaging saw, state_id 0 when it was not reached.
turbid::TurbidStateToken run(Process process, FakeProcessBackend& fake, int interrupt_at) {
    turbid::TurbidStateToken packaged;
    const auto package = [&packaged](const auto&, const auto& staged, const auto&) { packaged = staged.token; };
    const backend::ProcessStepRunner runner = test::interrupting_runner(interrupt_at);
    const uint64_t domain = FakeProcessBackend::kDomain;
    // The radiation state the other two start from, whatever the fake's faults.
    turbid::TurbidStateToken source;
    if (const auto it = fake.states.domain_index.find(domain); it != fake.states.domain_index.end())
        source = fake.states.states.at(it->second).token;
    switch (process) {
        case Process::kRadiation:
            backend::run_turbid_radiation_process(
                fake, domain, {[](const auto& resident, auto& r) { test::fill_radiation_request(r, resident); }, runner,
                               package});
            break;
        case Process::kStaticPhysiology:
            backend::run_turbid_static_physiology_process(
                fake, domain,
                {[&](const auto& resident, auto& r) { test::fill_static_physiology_request(r, resident, source); },
                 runner, package});
            break;
        case Process::kEnergyBalance:
            backend::run_turbid_energy_balance_process(
                fake, domain,
                {[&](const auto& resident, auto& r) { test::fill_energy_balance_request(r, resident, source); },
                 runner, package});
            break;
    }
    return packaged;
}

struct Case {
    const char* name;
    Process process;
    int failing_pass;
    int interrupt_at;
    bool refuse_commit;
    const char* error;  // none: the run commits
    TurbidWorkflowStage stage;
};

// Static physiology traces nothing; the energy balance traces once per pass
// and runs a kernel after each trace.
const Case kCases[] = {
    {"radiation", Process::kRadiation, 0, 0, false, nullptr, TurbidWorkflowStage::kRadiation},
    {"radiation pass fails", Process::kRadiation, 1, 0, false, "pass failed", {}},
    {"radiation interrupted", Process::kRadiation, 0, 1, false, "interrupted", {}},
    {"radiation commit refused", Process::kRadiation, 0, 0, true, "commit refused", {}},
    {"static physiology", Process::kStaticPhysiology, 0, 0, false, nullptr, TurbidWorkflowStage::kStaticPhysiology},
    {"static physiology interrupted", Process::kStaticPhysiology, 0, 1, false, "interrupted", {}},
    {"static physiology commit refused", Process::kStaticPhysiology, 0, 0, true, "commit refused", {}},
    {"energy balance", Process::kEnergyBalance, 0, 0, false, nullptr, TurbidWorkflowStage::kEnergyBalance},
    {"energy balance second pass fails", Process::kEnergyBalance, 2, 0, false, "pass failed", {}},
    {"energy balance interrupted in a kernel", Process::kEnergyBalance, 0, 4, false, "interrupted", {}},
    {"energy balance commit refused", Process::kEnergyBalance, 0, 0, true, "commit refused", {}},
};

// A failed run leaves the store as it was; a run that gets through commits
// the state its packaging saw as the domain's current one.
TEST(TurbidProcessDrivers, CommitWholeOrLeaveTheStoreAsItWas) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeProcessBackend fake;
        if (c.process != Process::kRadiation) run(Process::kRadiation, fake, 0);
        const FakeProcessBackend::Snapshot before = fake.snapshot();
        // The fake counts passes from the first run on.
        fake.failing_pass = c.failing_pass == 0 ? 0 : fake.passes + c.failing_pass;
        fake.refuse_commit = c.refuse_commit;
        if (c.error != nullptr) {
            EXPECT_EQ(test::runtime_failure([&] { run(c.process, fake, c.interrupt_at); }), c.error);
            EXPECT_EQ(fake.snapshot(), before);
            continue;
        }
        const int commits = fake.commits;
        const turbid::TurbidStateToken packaged = run(c.process, fake, c.interrupt_at);
        EXPECT_EQ(fake.commits, commits + 1);
        EXPECT_EQ(packaged.stage, c.stage);
        EXPECT_EQ(fake.states.domain_index.at(FakeProcessBackend::kDomain), packaged.state_id);
        EXPECT_EQ(fake.states.states.at(packaged.state_id).token.state_revision, packaged.state_revision);
    }
}

}  // namespace
