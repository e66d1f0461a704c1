/*
 * Runs the energy balance and dynamic photosynthesis processes on a small layered scene and checks
 * two promises: a longwave pass that throws leaves the scene's thermal state untouched, and
 * results are bit-identical for one and eight threads. Both processes take their renderer as a
 * callable, so the tests pass in one that fixes the worker count and can throw on a chosen pass.
 * State is copied out of the scene before a run and compared with the scene afterwards.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "../../common/process/dynamic_photosynthesis_request_fixture.h"
#include "../../common/process/energy_balance_request_fixture.h"
#include "../../common/table_bytes.h"
#include "../scene_test_fixtures.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/dynamic_photosynthesis_process.h"
#include "embree/processes/energy_balance_process.h"

namespace {

using namespace tarn;
using embree::EmbreeSceneManager;
using embree::EnergyBalanceRender;

// Two elements for each of the three squares in make_layers. The energy balance request and the
// fields published by hand take their length from this, so it has to change together with the
// scene.
constexpr int32_t kElements = 6;

// Three stacked 4 m squares 0.25 m apart: every layer exchanges longwave with its neighbours.
void make_layers(EmbreeSceneManager& s) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.3f});
    s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, kNoSurfaceModelId);
    for (int k = 0; k < 3; ++k) s.add_instance(test::add_square_mesh(s, 0.25f * k, 2.0f, 0), 0, 0, 0, 1);
    s.build();
}

// The renderer with a fixed worker count that, when asked, throws on its n-th longwave pass.
EnergyBalanceRender renderer(int threads, int failing_longwave_pass = 0) {
    // The counter is shared because copying the returned callable would otherwise copy the count
    // too. Each call of renderer() starts a new count at zero.
    auto passes = std::make_shared<int>(0);
    return [=](const EmbreeSceneManager& scene, const requests::EnergyBalanceRequest& request) {
        // The band test comes first, so other passes are not counted. With 3, two longwave passes
        // render and the third throws before rendering; with the default 0 nothing throws, since
        // the count is already 1 at its first comparison.
        if (request.band_type == requests::kEnergyBalanceLongwave && ++*passes == failing_longwave_pass)
            throw std::runtime_error("longwave pass failed");
        // The request arrives const, so the worker count is set on a copy.
        requests::EnergyBalanceRequest threaded = request;
        threaded.num_threads = threads;
        return embree::render_energy_balance(scene, threaded);
    };
}

// Holds copies, not references, so that the values survive whatever the process writes to the
// scene in between.
struct ThermalState {
    std::vector<float> temperatures, emissivities;
    uint64_t revision;
    std::vector<FieldDescriptor> descriptors;
    ProcessStateFieldBindings bindings;

    explicit ThermalState(const EmbreeSceneManager& s)
        : temperatures(s.primitive_state().temperatures),
          emissivities(s.primitive_state().emissivities),
          revision(s.primitive_state().process_state_revision),
          descriptors(s.field_descriptors()),
          bindings(s.process_state_bindings()) {}

    void expect_in(const EmbreeSceneManager& s) const {
        EXPECT_EQ(s.primitive_state().temperatures, temperatures);
        EXPECT_EQ(s.primitive_state().emissivities, emissivities);
        EXPECT_EQ(s.primitive_state().process_state_revision, revision);
        EXPECT_TRUE(test::same_bytes(s.field_descriptors(), descriptors));
        EXPECT_EQ(s.process_state_bindings(), bindings);
    }
};

using Process = std::function<std::vector<float>(EmbreeSceneManager&, const EnergyBalanceRender&)>;

// Both tests use these same requests, so the failing call, the retry and each thread count solve
// identical input.
const test::EnergyBalanceRequestFixture kEnergyBalance(kElements);
const test::DynamicPhotosynthesisRequestFixture kDynamic;

// Each entry reduces its process to the returned temperatures, which lets one test body serve both
// result types.
const std::pair<const char*, Process> kProcesses[] = {
    {"energy balance",
     [](EmbreeSceneManager& s, const EnergyBalanceRender& r) {
         return embree::execute_energy_balance_process(s, kEnergyBalance.view(), r).temperature;
     }},
    {"dynamic photosynthesis",
     [](EmbreeSceneManager& s, const EnergyBalanceRender& r) {
         return embree::execute_photosynthesis_process_dynamic(s, kDynamic.view(), r).temperature;
     }},
};

// A pass that fails mid-loop (after emissivities and several temperature
// fields were published) leaves the scene's primitive thermal state, its
// state-field revision and the descriptor table exactly as before the call.
TEST(CoupledProcesses, AFailedLongwavePassLeavesTheSceneAsItWas) {
    for (const auto& [name, process] : kProcesses) {
        // Rollback has to work from a freshly built scene as well as from one with published
        // fields, where the earlier values must come back.
        for (const bool published_before : {false, true}) {
            EmbreeSceneManager s;
            make_layers(s);
            if (published_before) {
                s.set_primitive_emissivities(std::vector<float>(kElements, 0.5f));
                s.set_primitive_temperatures(std::vector<float>(kElements, 280.0f));
            }
            // Taken after the optional publication, so the fields set just above belong to the
            // state that must be restored.
            const ThermalState before(s);
            try {
                process(s, renderer(0, 3));
                ADD_FAILURE() << name << ": the failing pass was never reached";
            } catch (const std::runtime_error& e) {
                // The message tells the injected failure from a runtime_error that the process
                // might raise itself, for example while checking its request.
                EXPECT_STREQ(e.what(), "longwave pass failed") << name;
            }
            SCOPED_TRACE(name);
            before.expect_in(s);

            // Success publishes the request's emissivities and the returned temperatures.
            const std::vector<float> temperature = process(s, renderer(0));
            EXPECT_EQ(s.primitive_state().temperatures, temperature);
            // The revision has to rise by at least three, so a single publication at the end of
            // the run would not pass.
            EXPECT_GT(s.primitive_state().process_state_revision, before.revision + 2);
            EXPECT_NE(s.primitive_state().emissivities, before.emissivities);
        }
    }
}

// Member is deduced from the braced list, so the listed fields must all have one type; a field of
// another type needs its own check. The comparison is exact, with no tolerance.
template <class Result, class Member>
void expect_same(const Result& a, const Result& b, std::initializer_list<Member> members) {
    for (const Member m : members) EXPECT_EQ(a.*m, b.*m);
}

// Each (primitive, sample) of a render has its own random stream and each
// element of a solve is independent, so neither the render workers nor the
// OpenMP team change a bit.
TEST(CoupledProcesses, ResultsDoNotDependOnTheNumberOfThreads) {
    // The four runs share this scene, so each one after the first starts from fields that the
    // previous run published. Equality therefore also requires that a solve does not depend on
    // them.
    EmbreeSceneManager s;
    make_layers(s);
    const int previous = omp_get_max_threads();
    const auto with_threads = [&](int threads, auto&& run) {
        // Two counts are set: the OpenMP team here and the render workers through the renderer.
        // The earlier team size is put back before the result is returned.
        omp_set_num_threads(threads);
        auto result = run(renderer(threads));
        omp_set_num_threads(previous);
        return result;
    };
    const auto energy_balance = [&](const EnergyBalanceRender& r) {
        return embree::execute_energy_balance_process(s, kEnergyBalance.view(), r);
    };
    const backend::EnergyBalanceProcessResult e1 = with_threads(1, energy_balance),
                                              e8 = with_threads(8, energy_balance);
    using E = backend::EnergyBalanceProcessResult;
    expect_same(e1, e8,
                {&E::temperature, &E::absorbed_shortwave, &E::absorbed_longwave_top, &E::absorbed_longwave_bottom,
                 &E::net_radiation, &E::latent_heat, &E::history});
    EXPECT_EQ(e1.element_converged, e8.element_converged);
    // Convergence after more than two iterations shows that the compared results come from a real
    // iterative solve and not from an early exit.
    EXPECT_TRUE(e1.converged);
    EXPECT_GT(e1.iterations, 2);

    const auto dynamic = [&](const EnergyBalanceRender& r) {
        return embree::execute_photosynthesis_process_dynamic(s, kDynamic.view(), r);
    };
    const backend::DynamicPhotosynthesisProcessResult d1 = with_threads(1, dynamic), d8 = with_threads(8, dynamic);
    using D = backend::DynamicPhotosynthesisProcessResult;
    expect_same(d1, d8,
                {&D::temperature, &D::an, &D::gs, &D::phi_f, &D::an_sunlit, &D::an_shaded, &D::absorbed_longwave,
                 &D::latent_heat});
    EXPECT_TRUE(d1.converged);
}

}  // namespace
