#pragma once
// A backend of the turbid and joint process drivers with no transport at
// all: its own domain and state stores, two triangles, a leaf pass of fixed
// results (or a test's in its place), sample kernels in order on the calling
// thread, and the faults a real backend can meet (a pass that throws, a
// refused commit). Its passes and kernels make the caller check first, as a
// real backend's do.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "../turbid/turbid_store_fixtures.h"
#include "fake_backend.h"
#include "common/execution/caller_check.h"
#include "common/process/process_step_runner.h"
#include "common/process/joint/joint_process_backend.h"
#include "common/turbid/processes/turbid_energy_balance_coupling.h"
#include "common/turbid/processes/turbid_static_physiology_state.h"

namespace tarn::test {

class FakeProcessBackend final : public FakeBackend<backend::JointProcessBackend> {
public:
    static constexpr uint64_t kDomain = 7;

    backend::TurbidDomainStorage domains;
    backend::TurbidStateStorage states;        // the scene's store
    backend::JointThermoPhysiologyState joint;  // the scene's joint state
    bool built = true;
    std::size_t media = 2, instances = 2;  // optical turbid media, scene instances
    std::function<backend::TurbidLeafRRTResult(const requests::LeafRRTRequest&)> leaf_pass;  // none: fixed results
    // The energy balance's passes; none: the host's.
    std::function<std::unique_ptr<backend::TurbidCouplingPasses>(backend::TurbidEnergyBalanceCoupling&)> coupling;
    uint8_t pending_fault = 0;
    int failing_pass = 0;  // the leaf pass, from 1, that throws; 0 for none
    bool refuse_commit = false;
    mutable int passes = 0;
    int commits = 0;

    // A resident domain of two owners with two samples each.
    FakeProcessBackend() { add_resident(domains, make_resident(kDomain, 70, 2, 2)); }

    const char* backend_name() const override { return "Fake"; }
    const char* joint_process_label() const override { return "Fake joint process"; }
    bool is_built() const override { return built; }
    std::size_t optical_turbid_media() const override { return media; }
    std::size_t instance_count() const override { return instances; }
    const backend::TurbidDomainStorage& turbid_domains() const override { return domains; }
    const backend::TurbidStateStorage& turbid_states() const override { return states; }

    // Shortwave: 2 on the upper face and 1 on the lower in every band, no
    // direct part, every sample sunlit. Longwave: 330 and 300.
    backend::TurbidLeafRRTResult trace_leaf_rrt(const requests::LeafRRTRequest& q) const override {
        backend::check_caller();
        if (++passes == failing_pass) throw std::runtime_error("pass failed");
        if (leaf_pass) return leaf_pass(q);
        const auto samples = static_cast<std::size_t>(q.n_leaf_samples());
        const std::size_t cells = samples * static_cast<std::size_t>(q.n_bands);
        backend::TurbidLeafRRTResult r;
        r.absorbed_top.assign(cells, q.thermal_mode ? 330.0f : 2.0f);
        r.absorbed_bottom.assign(cells, q.thermal_mode ? 300.0f : 1.0f);
        r.direct_top.assign(cells, 0.0f);
        r.direct_bottom.assign(cells, 0.0f);
        r.sunlit_probability.assign(samples, 1.0f);
        return r;
    }
    void run_static_physiology_kernel(backend::TurbidStaticPhysiologyAssembly& a) const override {
        backend::check_caller();
        backend::run_turbid_static_physiology_in_order(a);
    }
    void run_coupling_kernel(backend::TurbidEnergyBalanceCoupling& c,
                             backend::TurbidCouplingKernel kernel) const override {
        backend::check_caller();
        for (std::size_t k = 0; k < c.n; ++k) {
            if (kernel == backend::TurbidCouplingKernel::kSolve)
                backend::solve_turbid_coupling_sample(c, k);
            else
                backend::close_turbid_coupling_sample(c, k);
        }
    }
    std::unique_ptr<backend::TurbidCouplingPasses> coupling_passes(
        backend::TurbidEnergyBalanceCoupling& c) const override {
        return coupling ? coupling(c) : backend::JointProcessBackend::coupling_passes(c);
    }
    void commit_turbid_states(backend::TurbidStateStorage&& staged) override {
        if (refuse_commit) throw std::runtime_error("commit refused");
        states = std::move(staged);
        ++commits;
    }

    // Triangles of areas 0.5 and 2 on instances 0 and 1.
    int32_t primitive_count() const override { return 2; }
    std::vector<backend::PrimitiveGeometry> primitive_geometry() const override {
        std::vector<backend::PrimitiveGeometry> g(2);
        for (int32_t p = 0; p < 2; ++p) {
            const float size = p == 0 ? 1.0f : 2.0f;
            const float z = static_cast<float>(p);
            const float vertices[3][3] = {{0, 0, z}, {size, 0, z}, {0, size, z}};
            for (int v = 0; v < 3; ++v)
                for (int a = 0; a < 3; ++a) g[p].vertices[v][a] = vertices[v][a];
            g[p].area = 0.5f * size * size;
            g[p].instance_id = g[p].primitive_id = p;
        }
        return g;
    }
    std::vector<float> primitive_areas() const override { return {0.5f, 2.0f}; }
    uint8_t take_joint_validation_fault() override { return std::exchange(pending_fault, uint8_t{0}); }
    void commit_joint_thermo_physiology(backend::StagedJointThermoPhysiology&& staged) override {
        if (refuse_commit) throw std::runtime_error("commit refused");
        if (staged.turbid_token.state_id != 0) states = std::move(staged.storage);
        joint = std::move(staged.state);
        ++commits;
    }

    // What a failed run must leave as it was: every stored state's stage and
    // revision, which state each domain has, the joint state and the commits.
    using StateStages = std::map<uint64_t, std::pair<turbid::TurbidWorkflowStage, uint64_t>>;
    using Snapshot = std::pair<StateStages, std::vector<uint64_t>>;
    Snapshot snapshot() const {
        Snapshot s;
        for (const auto& [id, state] : states.states) s.first[id] = {state.token.stage, state.token.state_revision};
        for (const auto& [domain, id] : states.domain_index) s.second.insert(s.second.end(), {domain, id});
        s.second.insert(s.second.end(), {joint.state_id, static_cast<uint64_t>(commits)});
        return s;
    }
};

// The check a run's caller sets: it stops the run at the n-th check it makes.
struct InterruptedRun : std::runtime_error {
    InterruptedRun() : std::runtime_error("interrupted") {}
};
inline int g_checks_before_interrupt = 0;
inline void interrupt_at_count() {
    if (--g_checks_before_interrupt == 0) throw InterruptedRun();
}

// A runner for the drivers' staging that interrupts it at its n-th caller
// check (0: never), as Ctrl-C does through a binding's runner.
inline backend::ProcessStepRunner interrupting_runner(int n) {
    return [n](const std::function<void()>& step) {
        if (n == 0) return step();
        g_checks_before_interrupt = n;
        const backend::ScopedCallerCheck check(&interrupt_at_count);
        step();
    };
}

}  // namespace tarn::test
