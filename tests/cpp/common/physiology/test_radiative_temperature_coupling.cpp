#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "common/physiology/radiative_temperature_coupling.h"

namespace {

using namespace tarn::physiology;

struct Solved {
    std::vector<float> temperature;
    std::vector<uint8_t> converged;
};

// An element solve whose answer lies `step(call)` above the current field for
// every element, with its own convergence flags.
struct ScriptedSolve {
    float (*step)(int call);
    std::vector<uint8_t> flags;
    int calls = 0;

    Solved operator()(const std::vector<float>& t) {
        const float s = step(++calls);
        Solved r{t, flags};
        for (float& x : r.temperature) x += s;
        return r;
    }
};

struct Coupled {
    RadiativeTemperatureCouplingResult<Solved> state;
    int longwave = 0, published = 0;
};

Coupled couple(const CouplingSettings& settings, ScriptedSolve& solve, std::vector<float> start) {
    Coupled run;
    run.state.temperature = std::move(start);
    couple_radiative_temperatures(
        settings, run.state, [&](const std::vector<float>&) { ++run.longwave; }, solve,
        [](const std::vector<float>& t) {
            return Solved{t, std::vector<uint8_t>(t.size(), 0)};
        },
        [&](const std::vector<float>&) { ++run.published; });
    return run;
}

// The loop stops on a closure residual at the tolerance, the final flag asks
// for one below it: damping 0.5 turns the closure's 2 K step into exactly 1 K.
TEST(RadiativeTemperatureCoupling, ResidualAtTheToleranceStopsTheLoopButIsNotConverged) {
    const uint8_t active[] = {1, 1};
    ScriptedSolve solve{[](int call) { return call == 1 ? 0.1f : 2.0f; }, {1, 1}};
    const Coupled run = couple({active, 10, 1.0f, 0.5f}, solve, {300.0f, 310.0f});
    EXPECT_EQ(run.state.iterations, 1);
    EXPECT_EQ(run.state.temperature, (std::vector<float>{300.05f, 310.05f}));
    EXPECT_EQ(run.state.history, (std::vector<float>{1.0f}));
    EXPECT_EQ(run.state.final_max_temperature_change, 1.0f);
    EXPECT_FALSE(run.state.converged);
    EXPECT_EQ(run.longwave, 3);  // iteration, closure check, final closure
    EXPECT_EQ(run.published, 1);
    EXPECT_EQ(run.state.element_converged, (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(run.state.element_result.converged, (std::vector<uint8_t>{0, 0}));  // the diagnostic evaluation
}

TEST(RadiativeTemperatureCoupling, InactiveElementsNeitherMoveNorCount) {
    const uint8_t active[] = {1, 0};
    // The inactive element's own solve neither converges nor matters.
    ScriptedSolve solve{[](int call) { return call == 1 ? 4.0f : 0.0f; }, {1, 0}};
    const Coupled run = couple({active, 10, 1e-3f, 1.0f}, solve, {300.0f, 280.0f});
    EXPECT_EQ(run.state.temperature, (std::vector<float>{304.0f, 280.0f}));
    EXPECT_EQ(run.state.history, (std::vector<float>{4.0f, 0.0f}));
    EXPECT_TRUE(run.state.converged);
}

TEST(RadiativeTemperatureCoupling, IterationLimitAndLengthChecks) {
    const uint8_t active[] = {1};
    ScriptedSolve drifting{[](int) { return 1.0f; }, {1}};
    const Coupled run = couple({active, 3, 1e-3f, 1.0f}, drifting, {300.0f});
    EXPECT_EQ(run.state.iterations, 3);
    EXPECT_EQ(run.state.history, (std::vector<float>{1.0f, 1.0f, 1.0f}));  // the last is the final residual
    EXPECT_FALSE(run.state.converged);

    ScriptedSolve short_flags{[](int) { return 0.0f; }, {}};
    try {
        couple({active, 3, 1e-3f, 1.0f}, short_flags, {300.0f});
        FAIL() << "no length check";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "native closure result length does not match elements");
    }
}

}  // namespace
