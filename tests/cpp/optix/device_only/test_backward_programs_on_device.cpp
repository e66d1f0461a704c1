// On a GPU: a backward image through the module files nvcc made, over the
// sunlit Lambertian plane of the twin's tests, where the CPU gives every
// pixel the reflected radiance rho / pi * E * cos(30 degrees): each pixel
// within 1e-5 of it. Skipped without a GPU or an SDK build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/geometry/constants.h"
#include "optix/context/optix_context.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"
#include "tests/cpp/optix/device_only/device_programs_run.h"
#include "tests/cpp/scenes/backward_scenes.h"

namespace {

TEST(BackwardProgramsOnDevice, SunlitLambertianPlaneGivesItsReflectedRadianceInEveryPixel) {
    const char* modules = nullptr;
    const std::string missing = tarn::test::device_programs_unavailable(
        modules, "that a backward image of a sunlit Lambertian plane gives every pixel its reflected radiance");
    if (!missing.empty()) GTEST_SKIP() << missing;
    auto context = std::make_shared<tarn::OptiXContext>(0, "");
    tarn::optix::SceneManager s(*context);
    s.set_num_bands(1);
    s.upload_spectral_params({0.5f, 1000.0f});
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_instance(scene_test::add_rectangle(s, 0, 0, 10, 10, 0, 0), 0, 0, 0, 1);
    s.set_emitter(0, {0.5f, 0.0f, std::sqrt(3.0f) / 2.0f}, 1);
    s.set_repetitive(1, 10.0f, 10.0f);
    s.set_sensor(scene_test::nadir_camera(6, 6, 5, 5, 8, 8));
    scene_test::require_constant_optical_fields(s);
    s.build();
    tarn::optix::Simulator simulator(context, modules);
    const std::vector<float> image = simulator.simulate(s, 4, 8, {}, {}).radiance;
    ASSERT_EQ(image.size(), 36u);
    const double expected = 0.5 / tarn::kPi * 1000.0 * std::sqrt(3.0) / 2.0;
    // Within a few float ulps of the twin: the device's math library differs from the host's in the last bits.
    for (float v : image) EXPECT_NEAR(v, expected, 1e-5 * expected);
}

}  // namespace
