/*
 * Runs the coupled energy-balance and dynamic-photosynthesis processes, and the scene coupling
 * they rest on, against fakes whose answers can be worked out by hand. The fake scene answers
 * longwave traces with constants and records what is published to it, while the fake elements
 * relax temperature linearly, so the loop has a known fixed point. The first two tests call the
 * coupling functions directly and the later ones go through a whole process. The failure test
 * depends on call counters, in the scene and at namespace scope, that must start from 0 for each
 * case.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/execution/caller_check.h"
#include "common/process/dynamic_photosynthesis_process.h"
#include "common/process/energy_balance_process.h"
#include "common/process/scene_coupling.h"
#include "dynamic_photosynthesis_request_fixture.h"
#include "energy_balance_request_fixture.h"
#include "fake_backend.h"

namespace {

using namespace tarn;
using backend::EnergyBalanceElementResult;
using backend::ProcessTraceCall;
using backend::ProcessTraceFaces;

// A scene whose published thermal state is two vectors. Its longwave traces
// answer `top` and `bottom` on every face; it can fail its n-th longwave
// trace, and refuse its n-th temperature publication before changing
// anything, as a scene's setters do.
struct FakeScene final : backend::CoupledProcessScene {
    int32_t primitives;
    float top = 10.0f, bottom = 4.0f;
    // Length of both trace vectors, normally the primitive count. It is separate from `primitives`
    // so that a test can make a trace answer with the wrong length.
    std::size_t answer_length;
    // Ordinals, counted from 1, of the call that throws. The counters are raised before they are
    // compared, so 0 never matches and stands for no failure.
    int failing_trace = 0, refused_publication = 0;
    int traces = 0, publications = 0, restores = 0;
    std::vector<float> temperatures, emissivities;
    // Temperatures first, emissivities second; the restore reads them back in the same order.
    std::pair<std::vector<float>, std::vector<float>> snapshot;

    explicit FakeScene(int32_t n) : primitives(n), answer_length(static_cast<std::size_t>(n)) {}

    int32_t n_primitives() override { return primitives; }
    ProcessTraceFaces trace(const ProcessTraceCall& call) override {
        // Both requests carry their own shortwave, so a shortwave trace would mean that a process
        // had ignored it. Throwing makes that visible, where a constant answer would hide it.
        if (call.shortwave) throw std::logic_error("the requests give their shortwave");
        if (++traces == failing_trace) throw std::runtime_error("longwave trace failed");
        return {std::vector<float>(answer_length, top), std::vector<float>(answer_length, bottom)};
    }
    void publish_primitive_temperatures(const std::vector<float>& t) override {
        // A refused call still counts in `publications`, but it throws ahead of the assignment, so
        // the field published before it stays in place.
        if (++publications == refused_publication) throw std::invalid_argument("temperature publication refused");
        temperatures = t;
    }
    void publish_primitive_emissivities(const std::vector<float>& e) override { emissivities = e; }
    void snapshot_primitive_thermal_state() override { snapshot = {temperatures, emissivities}; }
    // Copies out of the snapshot and leaves it intact. The counter lets a test tell a real restore
    // from state that was never touched.
    void restore_primitive_thermal_state() noexcept override {
        temperatures = snapshot.first;
        emissivities = snapshot.second;
        ++restores;
    }
};

using test::FakeBackend;

// Every element relaxes toward 300 K plus a fifth of what it absorbs: the
// coupled field is that fixed point.
float relaxed(float t, float absorbed) { return 0.5f * t + 150.0f + 0.1f * absorbed; }
// Setting t = 0.5 t + 150 + 0.1 a and solving for t gives 300 + 0.2 a. For a = 100 that is 320,
// and relaxed(320, 100) = 160 + 150 + 10 = 320 again. Change the two functions together.
float fixed_point(float absorbed) { return 300.0f + 0.2f * absorbed; }

// Stands in for the surface solver: each element depends on its own inputs only, so any coupling
// between temperature and longwave comes from the process under test.
struct FakeEnergyBalance final : FakeBackend<backend::EnergyBalanceElements> {
    void prepare_energy_balance_elements(const backend::EnergyBalanceProcessRequestView&) override {}
    EnergyBalanceElementResult energy_balance_elements(const std::vector<float>& t, const std::vector<float>& sw,
                                                       const std::vector<float>& lw, bool solve) override {
        EnergyBalanceElementResult r;
        for (std::size_t i = 0; i < t.size(); ++i) {
            // Without `solve` the temperatures pass through unchanged and only the radiation sum
            // is evaluated for the given field.
            r.temperature.push_back(solve ? relaxed(t[i], sw[i] + lw[i]) : t[i]);
            r.net_radiation.push_back(sw[i] + lw[i]);
            r.converged.push_back(1);
        }
        // The tests do not check these three fluxes; zeros of the right length keep the result
        // complete.
        r.sensible_heat = r.latent_heat = r.emitted_longwave = std::vector<float>(t.size(), 0.0f);
        return r;
    }
};

// Leaves relax as the surfaces do, on the shortwave they absorb; their
// assimilation is the PAR they are given.
struct FakeLeaves final : FakeBackend<backend::PlantElementKernels> {
    void solve_physiology_elements(const backend::PhysiologyRequestView& p, backend::PhysiologyResult& r) override {
        // The results are written by index and never grown, so the caller must have sized them
        // beforehand; the length of `converged` sets the element count.
        for (std::size_t i = 0; i < r.converged.size(); ++i) {
            const float t = p.temperature.data[i], absorbed = p.absorbed_shortwave.data[i] + p.absorbed_longwave.data[i];
            r.temperature[i] = p.solve_temperature ? relaxed(t, absorbed) : t;
            // An empty `an` is skipped, since writing by index into it would run past its end.
            if (!r.an.empty()) r.an[i] = p.apar.data[i];
            r.converged[i] = 1;
        }
    }
    void absorbed_par_elements(const backend::AbsorbedParRequestView&, backend::AbsorbedParResult&) override {}
    void static_photosynthesis_elements(const backend::PhotosynthesisProcessRequestView&,
                                        backend::PhotosynthesisProcessResult&) override {}
};

// A longwave trace answers arriving irradiance: the emissivity absorbs it on
// top, and on the bottom of two-sided elements only.
TEST(SceneCoupling, LongwaveIsScaledByEmissivityAndOneSidedBottomsDropIt) {
    FakeScene scene(4);
    const std::vector<float> emissivity{0.5f, 1.0f, 1.0f, 1.0f}, sidedness{2.0f, 1.0f, 2.0f, 1.0f};
    const backend::LongwaveCoupling lw{4, 100.0f, emissivity.data(), sidedness.data()};
    std::vector<float> top, bottom, total;
    backend::update_absorbed_longwave(scene, lw, {300, 301, 302, 303}, {top, bottom, total});
    // The scene answers 10 on top and 4 below. Element 0 has emissivity 0.5 and two sides, so it
    // absorbs 5 and 2, in total 7; element 1 is one-sided and keeps 10 from the top but nothing
    // from its bottom.
    EXPECT_EQ(top, (std::vector<float>{5, 10, 10, 10}));
    EXPECT_EQ(bottom, (std::vector<float>{2, 0, 4, 0}));
    EXPECT_EQ(total, (std::vector<float>{7, 10, 14, 10}));
    // The update also publishes the field it was given, so the scene holds the temperatures that
    // belong to this longwave.
    EXPECT_EQ(scene.temperatures, (std::vector<float>{300, 301, 302, 303}));

    // One value per face for four elements: the update has to refuse it, because scaling by
    // element would read past the end of the answer.
    scene.answer_length = 1;
    try {
        backend::update_absorbed_longwave(scene, lw, {0, 0, 0, 0}, {top, bottom, total});
        ADD_FAILURE() << "a short trace was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "native longwave result length does not match elements");
    }
}

// Damping moves the field part way toward the step's answer and publishes
// it; all-inactive fields stop at once.
TEST(SceneCoupling, LoopDampsPublishesAndStops) {
    const std::vector<float> ones(4, 1.0f);
    // Emissivity and sidedness share the vector of ones, which makes every element fully absorbing
    // and one-sided.
    const backend::LongwaveCoupling lw{4, 100.0f, ones.data(), ones.data()};
    // Builds a step that answers the same target whatever field it is given, with every element
    // converged. Only the damping and the active flags then decide where the field ends.
    const auto step_to = [](float target) {
        return [target](const std::vector<float>& t) {
            return EnergyBalanceElementResult{std::vector<float>(t.size(), target), {}, {}, {}, {},
                                              std::vector<uint8_t>(t.size(), 1)};
        };
    };
    const std::vector<uint8_t> all(4, 1), none(4, 0);
    struct Case {
        const uint8_t* active;
        int32_t max_iterations;
        float damping;
        float expected;
        int32_t iterations;
        bool converged;
    };
    // From 300 toward 310, damping 1 lands on 310, while damping 0.5 lands on 300 + 0.5 * 10 =
    // 305, still 5 short of the step's answer and therefore not converged. With no active element
    // the field stays at 300 and the loop ends after 1 of its 5 allowed iterations.
    for (const Case& c : {Case{all.data(), 1, 1.0f, 310.0f, 1, true}, Case{all.data(), 1, 0.5f, 305.0f, 1, false},
                          Case{none.data(), 5, 1.0f, 300.0f, 1, true}}) {
        FakeScene scene(4);
        scene.top = scene.bottom = 1.0f;
        physiology::RadiativeTemperatureCouplingResult<EnergyBalanceElementResult> state;
        state.temperature.assign(4, 300.0f);
        backend::couple_in_scene(scene, lw, {c.active, c.max_iterations, 1e-3f, c.damping}, state, step_to(310.0f),
                                 step_to(310.0f));
        EXPECT_EQ(state.temperature, std::vector<float>(4, c.expected)) << c.damping;
        EXPECT_EQ(state.iterations, c.iterations);
        EXPECT_EQ(state.converged, c.converged) << c.damping;
        // The scene must hold the damped field that the state returns, not the raw answer of the
        // step.
        EXPECT_EQ(scene.temperatures, state.temperature);
        EXPECT_EQ(state.absorbed_longwave, std::vector<float>(4, 1.0f));  // one-sided: the top only
    }
}

constexpr int32_t kSurfaces = 4;
// Built once and shared as a constant by the tests. Shortwave is filled in for both faces because
// the fake scene refuses shortwave traces.
const test::EnergyBalanceRequestFixture kSurfaceRequest = [] {
    test::EnergyBalanceRequestFixture r(kSurfaces);
    r.shortwave_top.assign(kSurfaces, 200.0f);
    r.shortwave_bottom.assign(kSurfaces, 20.0f);
    return r;
}();
const test::DynamicPhotosynthesisRequestFixture kLeafRequest;

// A coupled process on the fake scene; the temperatures it returns.
using CoupledProcess = std::function<std::vector<float>(FakeScene&)>;
// Puts both processes behind one signature so that the failure cases run on each. The elements are
// created anew in every call, and only the scene outlives it for inspection.
const std::pair<const char*, CoupledProcess> kCoupledProcesses[] = {
    {"energy balance",
     [](FakeScene& scene) {
         FakeEnergyBalance elements;
         return backend::execute_energy_balance_process(scene, elements, kSurfaceRequest.view()).temperature;
     }},
    {"dynamic photosynthesis",
     [](FakeScene& scene) {
         FakeLeaves leaves;
         return backend::execute_photosynthesis_process_dynamic(scene, leaves, kLeafRequest.view()).temperature;
     }},
};

// The check is a free function without arguments, so its counter and its target live at namespace
// scope. Both have to be set before each run, or a count left from the previous case would shift
// the interruption.
int checks = 0;
int interrupt_at = 0;
void interrupting_check() {
    if (++checks == interrupt_at) throw std::runtime_error("interrupted");
}

// Each failure half-way through the coupling loop, after the emissivities
// and several temperature fields were published, leaves the scene's
// published state as the process found it.
TEST(CoupledProcessDrivers, AFailureHalfWayLeavesThePublishedStateAsItWas) {
    struct Case {
        const char* name;
        int failing_trace, refused_publication, interrupting_check;
        const char* message;
    };
    // The ordinals lie above 1 so that the loop has already changed the scene when the failure
    // strikes. Each case sets one ordinal and leaves the others at 0, which keeps the causes
    // apart.
    const Case cases[] = {
        {"a longwave trace fails", 3, 0, 0, "longwave trace failed"},
        {"a publication is refused", 0, 4, 0, "temperature publication refused"},
        {"the caller interrupts", 0, 0, 3, "interrupted"},
    };
    for (const auto& [process_name, process] : kCoupledProcesses) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(process_name) + ": " + c.name);
            // The name is a C string; turning one side into std::string compares the text instead
            // of the pointers. The scene must have as many primitives as the request has elements.
            const int32_t n = process_name == std::string("energy balance") ? kSurfaces : test::kLeaves;
            FakeScene scene(n);
            scene.temperatures.assign(n, 280.0f);
            scene.emissivities.assign(n, 0.5f);
            scene.failing_trace = c.failing_trace;
            scene.refused_publication = c.refused_publication;
            checks = 0;
            interrupt_at = c.interrupting_check;
            // Installed for this pass of the loop only, so the check is gone before the next case
            // resets the counters.
            const backend::ScopedCallerCheck check(&interrupting_check);
            try {
                process(scene);
                ADD_FAILURE() << "the failure was never reached";
            } catch (const std::exception& e) {
                // The original exception must come through with its own message, even though the
                // state is restored on the way out.
                EXPECT_STREQ(e.what(), c.message);
            }
            // Shows that the failure came after publishing had begun; otherwise the two
            // comparisons below would hold trivially. The refused call is included in this count.
            EXPECT_GE(scene.publications, 2);
            EXPECT_EQ(scene.temperatures, std::vector<float>(n, 280.0f));
            EXPECT_EQ(scene.emissivities, std::vector<float>(n, 0.5f));
            EXPECT_EQ(scene.restores, 1);
        }
    }
}

// Success keeps the published emissivities and the coupled field, which is
// the elements' fixed point under what they absorb.
TEST(CoupledProcessDrivers, EnergyBalanceSettlesAtTheFixedPointAndKeepsItPublished) {
    FakeScene scene(kSurfaces);
    FakeEnergyBalance elements;
    const backend::EnergyBalanceProcessResult out =
        backend::execute_energy_balance_process(scene, elements, kSurfaceRequest.view());
    EXPECT_TRUE(out.converged);
    EXPECT_GT(out.iterations, 1);
    EXPECT_EQ(out.execution.executor, "fake.energy_balance_process");
    EXPECT_EQ(scene.temperatures, out.temperature);
    EXPECT_EQ(scene.emissivities, kSurfaceRequest.emissivity);
    // A restore here would throw away the coupled field that success is meant to keep.
    EXPECT_EQ(scene.restores, 0);
    for (int32_t i = 0; i < kSurfaces; ++i) {
        EXPECT_FLOAT_EQ(out.absorbed_longwave[i], 0.95f * 10.0f + 0.95f * 4.0f);  // two-sided
        // The loop stops within a tolerance of the fixed point and not exactly on it, hence the
        // margin of 0.01.
        EXPECT_NEAR(out.temperature[i], fixed_point(out.absorbed_shortwave[i] + out.absorbed_longwave[i]), 0.01f);
    }
}

// The leaves settle the same way; the sunlit and shaded parts blend into
// each active leaf's results and an inactive leaf reports none.
TEST(CoupledProcessDrivers, DynamicPhotosynthesisSettlesAndBlendsSunlitAndShadedParts) {
    FakeScene scene(test::kLeaves);
    FakeLeaves leaves;
    const backend::DynamicPhotosynthesisProcessResult out =
        backend::execute_photosynthesis_process_dynamic(scene, leaves, kLeafRequest.view());
    EXPECT_TRUE(out.converged);
    EXPECT_EQ(out.execution.executor, "fake.photosynthesis_process_dynamic");
    EXPECT_EQ(scene.temperatures, out.temperature);
    EXPECT_EQ(scene.emissivities, kLeafRequest.emissivity);
    for (int32_t i = 0; i < test::kLeaves; ++i) {
        if (kLeafRequest.active[i] == 0) {
            EXPECT_EQ(out.an[i], 0.0f);
            EXPECT_EQ(out.element_converged[i], 0);
            EXPECT_EQ(out.temperature[i], kLeafRequest.initial[i]);
            continue;
        }
        const float absorbed = kLeafRequest.shortwave[i] + out.absorbed_longwave[i];
        EXPECT_NEAR(out.temperature[i], fixed_point(absorbed), 0.01f) << i;
        // The fake leaves return their PAR as assimilation, so the blend can be read off directly:
        // 1100 * 0.6 + 150 * 0.4 = 660 + 60 = 720.
        EXPECT_FLOAT_EQ(out.an[i], 1100.0f * 0.6f + 150.0f * 0.4f) << i;
    }
}

}  // namespace
