// The three turbid processes through the shared road on the twin against
// the CPU backend on the same canopy and the same committed domain:
// radiation, static physiology from it and energy balance from that give
// the CPU's tokens (but the process-wide state identifier) and its states,
// the device's arrays installed as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/turbid/processes/turbid_energy_balance_process.h"
#include "common/turbid/processes/turbid_radiation_process.h"
#include "common/turbid/processes/turbid_static_physiology_process.h"
#include "embree/processes/cpu_joint_process_backend.h"
#include "optix/device/cuda_emulation.h"
#include "optix/processes/optix_turbid_process_backend.h"
#include "tests/cpp/common/turbid/processes/turbid_process_requests.h"
#include "tests/cpp/optix/emulation/thermal_canopy_twin.h"
#include "tests/cpp/optix/turbid/optix_turbid_scene.h"

namespace {

using namespace tarn;
using backend::TurbidDomainStorage;

class TurbidProcessParity : public test::ThermalCanopyTwin {
protected:
    void SetUp() override {
        ThermalCanopyTwin::SetUp();
        cpu_.commit_turbid_domains(test::OptixTurbidScene::domain_store(2, 4, 64), {test::kFieldDomain});
        scene_->commit_turbid_domains(test::OptixTurbidScene::domain_store(2, 4, 64), {test::kFieldDomain});
    }
    // Every owner in the slab's medium, on the slab's instance.
    template <class Owners>
    static void into_the_slab(Owners& owners) {
        for (auto& o : owners) {
            o.transport_medium_id = 0;
            o.transport_instance_id = test::kCanopySlabInstance;
        }
    }
    // The three processes one after the other on `b`, each committed;
    // returns the three tokens.
    // The radiation process on `b`, committed.
    static turbid::TurbidStateToken radiate(backend::TurbidProcessBackend& b) {
        const TurbidDomainStorage::Resident& resident = b.turbid_domains().resident(test::kFieldDomain);
        backend::OwnedTurbidRadiationRequest radiation;
        test::fill_radiation_request(radiation, resident);
        into_the_slab(radiation.owners);
        radiation.set_view();
        backend::StagedTurbidRadiation r = backend::stage_turbid_radiation(b, resident, radiation);
        b.commit_staged_turbid_states(std::move(r.states), std::move(r.device));
        return r.token;
    }
    std::vector<turbid::TurbidStateToken> chain(backend::TurbidProcessBackend& b) const {
        const TurbidDomainStorage::Resident& resident = b.turbid_domains().resident(test::kFieldDomain);
        std::vector<turbid::TurbidStateToken> tokens{radiate(b)};

        backend::OwnedTurbidStaticPhysiologyRequest physiology;
        test::fill_static_physiology_request(physiology, resident, tokens.back());
        backend::StagedTurbidStaticPhysiology p = backend::stage_turbid_static_physiology(b, resident, physiology);
        tokens.push_back(p.token);
        b.commit_staged_turbid_states(std::move(p.states), std::move(p.device));

        backend::OwnedTurbidEnergyBalanceRequest energy;
        test::fill_energy_balance_request(energy, resident, tokens.back());
        into_the_slab(energy.owner_parameters);
        energy.set_view();
        backend::StagedTurbidEnergyBalance e = backend::stage_turbid_energy_balance(b, resident, energy);
        tokens.push_back(e.token);
        b.commit_staged_turbid_states(std::move(e.states), std::move(e.device));
        return tokens;
    }
};

// The largest relative difference of two value lists (absolute below 1).
double largest_difference(const std::vector<float>& a, const std::vector<float>& b) {
    EXPECT_EQ(a.size(), b.size());
    double largest = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::fabs(double{a[i]} - b[i]) / std::max(1.0, std::fabs(double{b[i]})));
    return largest;
}

TEST_F(TurbidProcessParity, TheChainGivesTheCpusTokensAndStates) {
    embree::CpuJointProcessBackend host(cpu_, "turbid");
    optix::OptixTurbidProcessBackend device(*scene_, &simulator());
    const std::vector<turbid::TurbidStateToken> expected = chain(host);
    const std::vector<turbid::TurbidStateToken> got = chain(device);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        turbid::TurbidStateToken same = got[k];
        same.state_id = expected[k].state_id;
        EXPECT_EQ(same, expected[k]);
    }
    const backend::OwnedTurbidState& a = scene_->turbid_residency().states.states.at(got.back().state_id);
    const backend::OwnedTurbidState& b = cpu_.turbid_residency().states.states.at(expected.back().state_id);
    double largest = largest_difference(a.p_sun, b.p_sun);
    for (std::size_t f = 0; f < backend::kTurbidStateFieldCount; ++f) {
        largest = std::max(largest, largest_difference(a.sunlit.fields[f], b.sunlit.fields[f]));
        largest = std::max(largest, largest_difference(a.shaded.fields[f], b.shaded.fields[f]));
    }
    EXPECT_EQ(a.sunlit.converged, b.sunlit.converged);
    EXPECT_EQ(a.shaded.converged, b.shaded.converged);
    EXPECT_LE(largest, 1e-6);
    // The arrays the device wrote the state into, installed as they are,
    // hold what packing the stored state would have uploaded.
    EXPECT_TRUE(test::installed_state_arrays(*scene_, a) == test::packed_state_arrays(a));
    EXPECT_EQ(scene_->turbid_residency().state_counters.upload_count, 0u);
    // Not a trivial state: leaves absorbed the sun and the longwave, and the
    // energy balance moved their temperatures away from where it started.
    const auto field = [&](backend::TurbidStateField f) { return a.sunlit.fields[static_cast<std::size_t>(f)]; };
    const std::vector<float> shortwave = field(backend::TurbidStateField::kAbsorbedSwTop);
    const std::vector<float> longwave = field(backend::TurbidStateField::kAbsorbedLwTop);
    const std::vector<float> temperature = field(backend::TurbidStateField::kTemperature);
    EXPECT_GT(*std::max_element(shortwave.begin(), shortwave.end()), 0.0f);
    EXPECT_GT(*std::min_element(longwave.begin(), longwave.end()), 0.0f);
    EXPECT_NE(*std::min_element(temperature.begin(), temperature.end()),
              *std::max_element(temperature.begin(), temperature.end()));
}

// Every device step of the energy balance failing in turn (each allocation,
// copy and launch from the first on: the staging's, the transport's and the
// kernels'): a std::runtime_error naming its step (the staging's copies
// under their own names, in order), the stores as they were, nothing left
// allocated, and the next run clean.
TEST_F(TurbidProcessParity, EachFailedDeviceStepLeavesTheStoresAndTheNextRunClean) {
    optix::OptixTurbidProcessBackend device(*scene_, &simulator());
    chain(device);  // the simulator's arrays grown
    const turbid::TurbidStateToken source = radiate(device);
    const TurbidDomainStorage::Resident& resident = scene_->turbid_residency().domains.resident(test::kFieldDomain);
    const auto energy_balance = [&] {
        backend::OwnedTurbidEnergyBalanceRequest energy;
        test::fill_energy_balance_request(energy, resident, source);
        into_the_slab(energy.owner_parameters);
        energy.max_iterations = 2;
        energy.set_view();
        return backend::stage_turbid_energy_balance(device, resident, energy);
    };
    const std::size_t baseline = (energy_balance(), cuda::emulation::live_allocations());
    const struct {
        const char* kind;
        void (*arm)(uint32_t);
    } kinds[] = {{"allocation", [](uint32_t k) { cuda::emulation::fail_allocation(k); }},
                 {"copy", [](uint32_t k) { cuda::emulation::fail_copy(k); }},
                 {"launch", [](uint32_t k) { cuda::emulation::fail_launch(k); }}};
    constexpr const char* kStaging = "OptiX resident Turbid radiation: ";
    const std::vector<std::string> staging_copies = {"EB temperature-sunlit seed", "EB temperature-shaded seed",
                                                     "EB instance emissivity upload", "EB instance source seed",
                                                     "EB RRT top copy", "EB RRT bottom copy"};
    for (const auto& kind : kinds) {
        uint32_t failures = 0;
        std::vector<std::string> named;  // the staging's steps that failed, first occurrence each
        for (uint32_t k = 1; k < 400; ++k) {
            SCOPED_TRACE(std::string(kind.kind) + " " + std::to_string(k));
            const backend::TurbidStateStorage before = scene_->turbid_residency().states;
            kind.arm(k);
            try {
                energy_balance();
            } catch (const std::runtime_error& e) {
                ++failures;
                // The staging's own steps go through its check, the kernel files' and the transport's through theirs.
                const std::string what = e.what();
                const bool staging = what.rfind(kStaging, 0) == 0;
                EXPECT_TRUE(kind.kind == std::string("launch") ? what.find("launch") != std::string::npos
                                                               : what.find("CUDA") != std::string::npos || staging)
                    << what;
                if (staging) {
                    const std::size_t from = std::strlen(kStaging);
                    const std::string step = what.substr(from, what.find(" failed: ") - from);
                    if (std::find(named.begin(), named.end(), step) == named.end()) named.push_back(step);
                }
                // Nothing made for the run is left; a cache the simulator renews per run may be gone.
                EXPECT_LE(cuda::emulation::live_allocations(), baseline);
                EXPECT_EQ(scene_->turbid_residency().states.states.at(source.state_id).token, source);
                EXPECT_EQ(scene_->turbid_residency().states.states.size(), before.states.size());
                continue;
            }
            kind.arm(0);  // the k-th step is past the last: the run went through, the arming unspent
            break;
        }
        EXPECT_GT(failures, 0u) << kind.kind;
        if (kind.kind == std::string("copy")) {
            std::vector<std::string> seen;
            for (const std::string& step : named)
                if (std::find(staging_copies.begin(), staging_copies.end(), step) != staging_copies.end())
                    seen.push_back(step);
            EXPECT_EQ(seen, staging_copies);
        }
        backend::StagedTurbidEnergyBalance clean = energy_balance();
        EXPECT_EQ(clean.token.state_revision, source.state_revision + 1);
        EXPECT_EQ(cuda::emulation::live_allocations(), baseline);
    }
}

}  // namespace
