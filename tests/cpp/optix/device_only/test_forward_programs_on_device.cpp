// On a GPU: forward photons through the module files nvcc made, over the
// sunlit Lambertian plane of the twin's photon tests, where the CPU and the
// twin give the closed form: every photon hits the plane once, half of the
// sun is absorbed (the grid) and half leaves (the albedo, the escaped
// energy), each within 1e-4 of the incoming energy. Skipped without a GPU or
// an SDK build.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "common/requests/forward_request.h"
#include "common/results/forward_result.h"
#include "optix/context/optix_context.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"
#include "tests/cpp/optix/device_only/device_programs_run.h"
#include "tests/cpp/scenes/photon_scenes.h"

namespace {

double total(const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

TEST(ForwardProgramsOnDevice, LambertianPlaneAbsorbsAndReflectsHalfTheSunAsTheCpuDoes) {
    const char* modules = nullptr;
    const std::string missing = tarn::test::device_programs_unavailable(
        modules, "that forward photons over a Lambertian plane absorb and reflect half the sun, as on the CPU");
    if (!missing.empty()) GTEST_SKIP() << missing;
    auto context = std::make_shared<tarn::OptiXContext>(0, "");
    tarn::optix::SceneManager s(*context);
    scene_test::build_periodic_plane(s);
    const float layers[3] = {-1.0f, 3.0f, 6.0f};
    tarn::requests::ForwardRequest r;
    r.nx = 2;
    r.ny = 2;
    r.num_photons = 4000;
    r.num_bands = 1;
    r.layer_heights = layers;
    r.layer_height_count = 3;
    r.rr_depth = 5;
    tarn::optix::Simulator simulator(context, modules);
    const tarn::results::ForwardResult f = simulator.simulate_forward(s, r, false, {});
    const double incoming = scene_test::periodic_plane_incoming();
    EXPECT_NEAR(total(f.grid), 0.5 * incoming, 1e-4 * incoming);
    EXPECT_NEAR(total(f.albedo), 0.5 * incoming, 1e-4 * incoming);
    EXPECT_NEAR(total(f.escaped), 0.5 * incoming, 1e-4 * incoming);
}

}  // namespace
