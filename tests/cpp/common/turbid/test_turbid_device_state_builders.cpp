// The host part of device-computed turbid states: identities as publish
// gives them, what each stage builds from its source, and refusals that
// leave the store as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../failure_message.h"
#include "common/turbid/turbid_identifiers.h"
#include "common/turbid/turbid_state_storage.h"
#include "turbid_store_fixtures.h"

namespace {

using namespace tarn::backend;
using tarn::test::add_resident;
using tarn::test::failure;
using tarn::test::make_candidate;
using tarn::test::make_resident;
using tarn::turbid::TurbidStateToken;
using tarn::turbid::TurbidWorkflowStage;

// Holds one resident, domain 5 with key 77, of two owners with three samples each. The state store
// starts empty, so what a test finds in it came from the builders it called.
struct Builders {
    TurbidDomainStorage domains;
    TurbidStateStorage states;

    Builders() { add_resident(domains, make_resident(5, 77, 2, 3)); }
    const TurbidDomainStorage::Resident& resident() const { return domains.resident(5); }
    // Two bands, 500 and 600 with widths 10 and 20. Each call names the same domain, so a second
    // call continues the stored state's identity instead of starting a new one.
    TurbidStateToken radiation(uint64_t workflow = 1) {
        return states.build_device_radiation(resident(), workflow, {500.0f, 600.0f}, {10.0f, 20.0f});
    }
};

TEST(TurbidDeviceStateBuilders, StagesReplaceTheDomainsStateUnderOneIdentifier) {
    Builders b;
    // Reads the next state identifier without taking it, before the first build does. The counter
    // is shared by the whole process, so a fixed number here would depend on which tests ran
    // earlier.
    const uint64_t fresh = tarn::turbid::turbid_identifier_spaces().state.load();
    const TurbidStateToken radiation = b.radiation();
    EXPECT_EQ(radiation.state_id, fresh);
    EXPECT_EQ(radiation.state_revision, 1u);
    EXPECT_EQ(radiation.stage, TurbidWorkflowStage::kRadiation);
    // The fingerprint stays zero until the physiology stage supplies one; the energy balance then
    // carries it on.
    EXPECT_EQ(radiation.scientific_fingerprint, 0u);
    EXPECT_EQ(radiation.sampling_revision, b.resident().accepted.sampling_revision);
    EXPECT_EQ(radiation.microclimate_revision, b.resident().request.description.microclimate_revision);
    const OwnedTurbidState& built = b.states.states.at(radiation.state_id);
    EXPECT_TRUE(built.device_resident);
    // Two owners times three samples give six identifiers and weights, copied in resident order.
    EXPECT_EQ(built.sample_ids, (std::vector<uint64_t>{1000, 1001, 1002, 1003, 1004, 1005}));
    EXPECT_EQ(built.sample_weights, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // The host arrays stay empty because a device-resident state has no values on this side, just
    // its identity and layout.
    EXPECT_TRUE(built.p_sun.empty() && built.sunlit.fields[0].empty() && built.spectrum.sunlit.empty());

    // The domain already has a state, so the identifier stays and the revision goes from 1 to 2.
    // The list {0, 1} gives one formulation per owner.
    const TurbidStateToken physiology = b.states.build_device_static_physiology(b.resident(), 2, radiation, {0, 1}, 99);
    EXPECT_EQ(physiology.state_id, radiation.state_id);
    EXPECT_EQ(physiology.state_revision, 2u);
    EXPECT_EQ(physiology.scientific_fingerprint, 99u);
    const TurbidStateToken energy = b.states.build_device_energy_balance(b.resident(), 3, physiology);
    EXPECT_EQ(energy.state_revision, 3u);
    EXPECT_EQ(energy.stage, TurbidWorkflowStage::kEnergyBalance);
    EXPECT_EQ(energy.scientific_fingerprint, 99u);
    ASSERT_EQ(b.states.states.size(), 1u);  // one state per domain
    // The energy balance call passed neither formulations nor bands. Both must come through from
    // the source state: the formulations from physiology, the widths from two stages back.
    const OwnedTurbidState& last = b.states.states.at(energy.state_id);
    EXPECT_EQ(last.token, energy);
    EXPECT_EQ(last.owner_formulations, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(last.spectrum.band_widths, (std::vector<float>{10.0f, 20.0f}));

    // A host state's identity carries on into a device one, and back.
    Builders mixed;
    const TurbidStateToken host = mixed.states.publish(mixed.resident(), make_candidate(6));
    const TurbidStateToken device = mixed.radiation();
    EXPECT_EQ((std::vector<uint64_t>{device.state_id, device.state_revision}),
              (std::vector<uint64_t>{host.state_id, 2}));
    // With the stored revision at the 64-bit maximum, adding one would wrap to 0, so the next
    // build has to throw before it writes.
    mixed.states.states.at(device.state_id).token.state_revision = ~uint64_t{0};
    const TurbidStateStorage before = mixed.states;
    EXPECT_EQ(failure([&] { mixed.radiation(); }), "overflow: Turbid state revision overflow");
    EXPECT_EQ(mixed.states.states.at(device.state_id).token, before.states.at(device.state_id).token);
}

TEST(TurbidDeviceStateBuilders, RefusalsChangeNothing) {
    Builders b;
    const TurbidStateToken radiation = b.radiation();
    // Differs from the stored token in its revision alone, 2 against 1, so it passes the stage
    // check and is refused at the lookup.
    TurbidStateToken outdated = radiation;
    outdated.state_revision += 1;
    // No state in this store has this identifier, while the stage is still one that physiology
    // accepts.
    TurbidStateToken unknown = radiation;
    unknown.state_id += 1000;
    // The store still holds a radiation state. Changing the stage in the token alone shows that
    // the stage check reads the token the caller hands in.
    TurbidStateToken energy_stage = radiation;
    energy_stage.stage = TurbidWorkflowStage::kEnergyBalance;
    const std::string stale =
        "Stale TurbidState token belongs to another scene/domain or revision. No fallback was performed.";
    // Some rows break two rules at once to pin the order of the checks. The first has workflow 0
    // and a token of the wrong stage, and the workflow message wins.
    const struct {
        const char* name;
        std::function<void()> build;
        std::string message;
    } rows[] = {
        {"zero workflow before the stage",
         [&] { b.states.build_device_static_physiology(b.resident(), 0, energy_stage, {0, 0}, 1); },
         "workflow revision must be non-zero"},
        {"no bands", [&] { b.states.build_device_radiation(b.resident(), 1, {}, {}); },
         "device radiation-stage TurbidState requires spectral bands"},
        {"decreasing bands", [&] { b.states.build_device_radiation(b.resident(), 1, {600, 500}, {1, 1}); },
         "Turbid radiation bands must be finite, increasing, and positive"},
        {"band count", [&] { b.states.build_device_radiation(b.resident(), 1, {500}, {1, 1}); },
         "Turbid radiation wavelength/band-width count mismatch"},
        {"physiology of another stage",
         [&] { b.states.build_device_static_physiology(b.resident(), 2, energy_stage, {0, 0}, 1); },
         "StaticPhysiology requires a radiation-stage token"},
        {"physiology of no state",
         [&] { b.states.build_device_static_physiology(b.resident(), 2, unknown, {0, 0}, 1); },
         stale},
        {"one formulation short", [&] { b.states.build_device_static_physiology(b.resident(), 2, radiation, {0}, 1); },
         "StaticPhysiology native owner identity is incomplete"},
        {"zero fingerprint", [&] { b.states.build_device_static_physiology(b.resident(), 2, radiation, {0, 0}, 0); },
         "StaticPhysiology native owner identity is incomplete"},
        {"energy balance of another stage",
         [&] { b.states.build_device_energy_balance(b.resident(), 3, energy_stage); },
         "EnergyBalance requires a static-physiology- or radiation-stage token"},
        {"energy balance of an old revision", [&] { b.states.build_device_energy_balance(b.resident(), 3, outdated); },
         stale},
    };
    // The rows share one store, so a refusal that changed it would also upset the rows after it.
    // Comparing the whole token catches a revision that was raised before the throw.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failure(row.build), row.message);
        ASSERT_EQ(b.states.states.size(), 1u);
        EXPECT_EQ(b.states.states.at(radiation.state_id).token, radiation);
    }
    // The same token at the stored revision passes.
    EXPECT_EQ(b.states.build_device_energy_balance(b.resident(), 3, radiation).state_revision, 2u);
}

}  // namespace
