#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../../failure_message.h"
#include "../../process/fake_process_backend.h"
#include "common/geometry/constants.h"
#include "common/turbid/processes/turbid_energy_balance_process.h"
#include "common/turbid/processes/turbid_energy_balance_state.h"
#include "turbid_process_requests.h"

namespace {

using namespace tarn;
using backend::OwnedTurbidEnergyBalanceRequest;
using backend::TurbidLeafRRTResult;
using F = backend::TurbidStateField;

constexpr double kSigma = 5.670374419e-8;

// What the coupling handed the transport in each pass, and the incident
// longwave it gets back: `top` and `bottom` on every sample.
struct RecordingRRT {
    struct Call {
        bool thermal = false, sun = true;
        int32_t bands = 0, samples = 0, rays = 0, depth = 0;
        float sky = 0.0f;
        std::vector<int32_t> medium_ids, instance_ids, active_offsets, active_media;
        std::vector<float> reflectance, back_reflectance, transmittance, instance_radiance, instance_emissivity;
    };
    std::vector<Call> calls;
    float top = 200.0f, bottom = 150.0f;
    std::size_t short_by = 0;

    // Over one optical turbid medium and three scene instances.
    std::function<TurbidLeafRRTResult(const requests::LeafRRTRequest&)> function() {
        return [this](const requests::LeafRRTRequest& q) {
            const auto n = static_cast<std::size_t>(q.n_leaf_samples());
            const auto copy = [](const auto& a) { return std::vector(a.data, a.data + a.size); };
            Call c;
            c.thermal = q.thermal_mode;
            c.sun = q.sun_irradiance.given();
            c.bands = q.n_bands;
            c.samples = q.n_leaf_samples();
            c.rays = q.rays_per_sample;
            c.depth = q.max_depth;
            c.sky = q.sky_diffuse_radiance.data[0];
            c.medium_ids = copy(q.medium_ids);
            c.instance_ids = copy(q.instance_ids);
            c.active_offsets = copy(q.active_medium_offsets);
            c.active_media = copy(q.active_medium_ids);
            c.reflectance = copy(q.medium_reflectance);
            c.back_reflectance = copy(q.medium_back_reflectance);
            c.transmittance = copy(q.medium_transmittance);
            c.instance_radiance = copy(q.instance_lw_radiance);
            c.instance_emissivity = copy(q.instance_emissivity);
            EXPECT_EQ(c.reflectance.size(), 1u);
            EXPECT_EQ(c.instance_radiance.size(), 3u);
            calls.push_back(c);
            TurbidLeafRRTResult r;
            r.absorbed_top.assign(n - short_by, top);
            r.absorbed_bottom.assign(n - short_by, bottom);
            return r;
        };
    }
};

// A built scene of one optical turbid medium and three instances, the
// owners of the domain on instances 0 and 1 and none on instance 2; a domain
// of two owners of two samples (weights 1 to 4) and its radiation state: 0 K
// everywhere (as the radiation stage leaves it), sunlit leaves absorbing
// 300 W m-2 of shortwave and shaded ones 100.
struct Fixture {
    test::FakeProcessBackend scene;
    backend::TurbidDomainStorage::Resident resident = test::make_resident(1, 10, 2, 2);
    backend::TurbidStateStorage store;
    turbid::TurbidStateToken token;
    OwnedTurbidEnergyBalanceRequest request;
    RecordingRRT rrt;

    Fixture() {
        scene.media = 1;
        scene.instances = 3;
        scene.leaf_pass = rrt.function();
        backend::TurbidStateCandidate c = test::make_candidate(4);
        for (auto* side : {&c.sunlit, &c.shaded}) (*side)[F::kTemperature].assign(4, 0.0f);
        c.sunlit[F::kAbsorbedSwDirect].assign(4, 300.0f);
        c.shaded[F::kAbsorbedSwDirect].assign(4, 100.0f);
        token = store.publish(resident, std::move(c));
        test::fill_energy_balance_request(request, resident, token);
    }
    const backend::OwnedTurbidState& source() const { return store.states.at(token.state_id); }
    backend::TurbidStateCandidate run() {
        return backend::execute_turbid_energy_balance(scene, resident, request, source());
    }
};

TEST(TurbidEnergyBalanceProcess, InactiveOwnersKeepTheAirTemperatureAndEmitFromIt) {
    Fixture f;
    f.request.owner_parameters[0].active = 0;
    f.request.owner_parameters[1].active = 0;
    f.request.owner_parameters[1].emissivity = 0.9f;
    f.request.owner_parameters[1].transport_medium_id = 0;  // the first owner of a medium sets its optics
    const backend::TurbidStateCandidate s = f.run();

    // One coupling pass settles nothing-to-solve, then the final pass.
    ASSERT_EQ(f.rrt.calls.size(), 2u);
    for (std::size_t k = 0; k < 4; ++k) {
        const float eps = k < 2 ? 0.95f : 0.9f;
        for (const auto* side : {&s.sunlit, &s.shaded}) {
            EXPECT_EQ((*side)[F::kTemperature][k], 300.0f);
            EXPECT_EQ((*side)[F::kSensibleHeat][k], 0.0f);
            EXPECT_EQ((*side)[F::kLatentHeat][k], 0.0f);
            EXPECT_EQ((*side)[F::kEmittedLongwave][k], 0.0f);
            EXPECT_EQ((*side)[F::kAbsorbedLwTop][k], (200.0f + 150.0f) * eps);
            EXPECT_EQ(side->converged[k], 1);
        }
    }
    for (const RecordingRRT::Call& c : f.rrt.calls) {
        EXPECT_TRUE(c.thermal);
        EXPECT_FALSE(c.sun);
        EXPECT_EQ(c.bands, 1);
        EXPECT_EQ(c.sky, 100.0f);
        EXPECT_EQ((std::vector<int32_t>{c.rays, c.depth}), (std::vector<int32_t>{8, 4}));
        EXPECT_EQ(c.medium_ids, (std::vector<int32_t>{0, 0, 0, 0}));
        EXPECT_EQ(c.instance_ids, (std::vector<int32_t>{0, 0, 1, 1}));
        EXPECT_EQ(c.active_offsets, (std::vector<int32_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(c.active_media, c.medium_ids);
        EXPECT_FLOAT_EQ(c.reflectance[0], 0.05f);
        EXPECT_FLOAT_EQ(c.back_reflectance[0], 0.05f);
        EXPECT_EQ(c.transmittance[0], 0.0f);
        EXPECT_EQ(c.instance_emissivity, (std::vector<float>{0.95f, 0.9f, 0.98f}));
        // Owners emit at their leaves' temperature; the free instance as a grey body in air at 300 K.
        const double black = kSigma * std::pow(300.0, 4) / kPiDouble;
        EXPECT_NEAR(c.instance_radiance[0], 0.95 * black, 1e-3);
        EXPECT_NEAR(c.instance_radiance[1], 0.9 * black, 1e-3);
        EXPECT_NEAR(c.instance_radiance[2], 143.276, 1e-3);
    }
}

// From 0 K, with a latent term: every temperature ends finite and in range,
// and a converged sample closes its budget at its final temperature within
// what the pass tolerance leaves open (a slope of at most 50 W m-2 K-1 here).
// An owner's instance radiates the leaf-area mean of its samples' emission,
// each the Stefan-Boltzmann law of its branches mixed by its sunlit
// probability, per steradian; a sample whose temperatures do not both emit
// (0 K or below, NaN) adds none but counts its leaf area, and one at the
// hottest that emits adds the law's value.
TEST(TurbidEnergyBalanceProcess, AnOwnerRadiatesTheLeafAreaMeanOfItsSamplesThatEmit) {
    struct Samples {
        std::vector<float> w, p, sun, shade;
        float weight(uint64_t k) const { return w[k]; }
        float p_sun(uint64_t k) const { return p[k]; }
        float sunlit(uint64_t k) const { return sun[k]; }
        float shaded(uint64_t k) const { return shade[k]; }
    };
    const Samples s{{1.0f, 3.0f, 2.0f, 4.0f},
                    {0.5f, 1.0f, 0.0f, 0.5f},
                    {300.0f, 1e9f, std::nanf(""), -300.0f},
                    {290.0f, 1e9f, 300.0f, 300.0f}};
    const double first = 0.5 * std::pow(300.0, 4) + 0.5 * std::pow(290.0, 4);
    const double expected = 0.9 * kSigma * (1.0 * first + 3.0 * 1e36) / 10.0 / kPiDouble;
    EXPECT_NEAR(backend::turbid_owner_emission(0, 4, s, 0.9f), expected, expected * 1e-6);
}

TEST(TurbidEnergyBalanceProcess, ActiveLeavesSettleWhereTheirBudgetsClose) {
    Fixture f;
    f.request.owner_parameters[1].ground_heat = 5.0f;
    f.request.owner_parameters[1].ground_heat_fraction = 0.1f;
    const backend::TurbidStateCandidate s = f.run();
    EXPECT_LE(f.rrt.calls.size(), f.request.max_iterations + 1u);
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& o = f.request.owner_parameters[k / 2];
        for (const auto* side : {&s.sunlit, &s.shaded}) {
            const float t = (*side)[F::kTemperature][k];
            EXPECT_TRUE(std::isfinite(t) && t >= 200.0f && t <= 350.0f) << t;
            ASSERT_EQ(side->converged[k], 1) << k;
            const double r = (*side)[F::kAbsorbedLwTop][k] + (*side)[F::kAbsorbedSwDirect][k];
            const double e = (*side)[F::kEmittedLongwave][k], h = (*side)[F::kSensibleHeat][k];
            const double le = (*side)[F::kLatentHeat][k];
            EXPECT_NEAR(e, o.emissivity * 2.0 * kSigma * std::pow(t, 4), 1e-2);
            EXPECT_NEAR(h, 20.0 * (t - 300.0), 1e-2);
            EXPECT_NEAR(r - e - h - le - (o.ground_heat_fraction * (r - e) + o.ground_heat), 0.0,
                        50.0 * f.request.convergence_tolerance);
        }
        EXPECT_GT(s.sunlit[F::kTemperature][k], s.shaded[F::kTemperature][k]);
    }
}

TEST(TurbidEnergyBalanceProcess, LeavesPinnedAtTheRangeNeverCountAsConverged) {
    Fixture f;
    f.request.max_iterations = 6;
    f.rrt.top = 30000.0f;
    const backend::TurbidStateCandidate s = f.run();
    EXPECT_EQ(f.rrt.calls.size(), 7u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(s.sunlit.converged[k], 0);
        EXPECT_LE(s.sunlit[F::kTemperature][k], 350.0f);
    }
}

TEST(TurbidEnergyBalanceProcess, RefusesWhatItCannotCouple) {
    {
        Fixture f;
        f.scene.built = false;
        EXPECT_EQ(test::runtime_failure([&] { f.run(); }),
                  "Fake Turbid energy balance requires a built optical scene. No fallback was performed.");
        EXPECT_TRUE(f.rrt.calls.empty());
    }
    {
        Fixture f;
        f.store.states.at(f.token.state_id).device_resident = true;
        EXPECT_EQ(test::runtime_failure([&] { f.run(); }),
                  "Device-authoritative TurbidState requires a backend-resident energy-balance driver. No host sample "
                  "download or fallback was performed.");
        EXPECT_TRUE(f.rrt.calls.empty());
    }
    {
        Fixture f;
        f.rrt.short_by = 1;
        EXPECT_EQ(test::failure([&] { f.run(); }), "native Turbid leaf-RRT result shape mismatch");
    }
}

// A state gone NaN is refused by name, and the scene's store is not touched.
TEST(TurbidEnergyBalanceProcess, ANonFiniteStateIsRefused) {
    Fixture f;
    f.scene.states = f.store;
    test::add_resident(f.scene.domains, f.resident);
    f.rrt.top = std::nanf("");
    EXPECT_EQ(test::runtime_failure([&] { backend::stage_turbid_energy_balance(f.scene, f.resident, f.request); }),
              "Fake Turbid energy balance produced a non-finite state. No fallback was performed.");
    EXPECT_EQ(f.scene.states.states.at(f.token.state_id).token, f.token);
}

// The iteration control over passes that report scripted outcomes: it stops
// after the first solving pass that settled every sample within the
// tolerance (a NaN change never does), else after the budget, then runs one
// radiation step and the closing pass.
TEST(TurbidEnergyBalanceProcess, TheControlStopsAtTheFirstSettledPassOrTheBudget) {
    struct Script final : backend::TurbidCouplingPasses {
        std::vector<backend::TurbidCouplingOutcome> outcomes;
        std::string* log;
        std::size_t solved = 0;
        void radiation_step() override { *log += "r"; }
        backend::TurbidCouplingOutcome solve() override {
            *log += "s";
            return outcomes[std::min(solved++, outcomes.size() - 1)];
        }
        void close() override { *log += "c"; }
        void finish() override { *log += "f"; }
    };
    const float nan = std::nanf("");
    struct Row {
        uint32_t budget;
        std::vector<backend::TurbidCouplingOutcome> outcomes;
        std::string log;
    };
    const std::vector<Row> rows = {
        {3, {{true, 0.01f}}, "rsrcf"},                 // the change equals the tolerance
        {3, {{true, 0.02f}, {true, 0.0f}}, "rsrsrcf"},
        {3, {{false, 0.0f}}, "rsrsrsrcf"},             // a sample not converged
        {3, {{true, nan}}, "rsrsrsrcf"},
        {1, {{false, 0.0f}}, "rsrcf"},
    };
    for (const Row& row : rows) {
        Fixture f;
        f.request.max_iterations = row.budget;
        f.request.convergence_tolerance = 0.01f;
        f.request.set_view();
        std::string log;
        f.scene.coupling = [&](backend::TurbidEnergyBalanceCoupling&) {
            auto s = std::make_unique<Script>();
            s->outcomes = row.outcomes;
            s->log = &log;
            return s;
        };
        f.run();
        EXPECT_EQ(log, row.log) << row.log;
    }
}

}  // namespace
