// The backward programs on a real device: the sunlit Lambertian plane of the
// twin's tests through the module files nvcc made. Skipped without a GPU, an
// SDK build or the module files (TARN_OPTIX_MODULE_DIR).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/geometry/constants.h"
#include "optix/context/optix_context.h"
#include "optix/device/cuda_device.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"
#include "tests/cpp/vulkan/passes/backward/backward_scenes.h"

namespace {

TEST(BackwardProgramsOnDevice, SunlitLambertianPlaneGivesItsReflectedRadianceInEveryPixel) {
#if !defined(TARN_OPTIX_SDK)
    GTEST_SKIP() << "needs a build against an OptiX SDK (TARN_OPTIX_SDK_DIR)";
#else
    tarn::cuda::DeviceProperties device;
    const tarn::cuda::Status status = tarn::cuda::get_device_properties(&device, 0);
    if (status != tarn::cuda::kSuccess) GTEST_SKIP() << "needs a CUDA device: " << tarn::cuda::error_string(status);
    const char* modules = std::getenv("TARN_OPTIX_MODULE_DIR");
    if (modules == nullptr) GTEST_SKIP() << "needs the device programs' module files in TARN_OPTIX_MODULE_DIR";
    auto context = std::make_shared<tarn::OptiXContext>(0, "");
    tarn::optix::SceneManager s(*context);
    s.set_num_bands(1);
    s.upload_spectral_params({0.5f, 1000.0f});
    s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    s.add_instance(vulkan_test::add_rectangle(s, 0, 0, 10, 10, 0, 0), 0, 0, 0, 1);
    s.set_emitter(0, {0.5f, 0.0f, std::sqrt(3.0f) / 2.0f}, 1);
    s.set_repetitive(1, 10.0f, 10.0f);
    s.set_sensor(vulkan_test::nadir_camera(6, 6, 5, 5, 8, 8));
    vulkan_test::require_constant_optical_fields(s);
    s.build();
    tarn::optix::Simulator simulator(context, modules);
    const std::vector<float> image = simulator.simulate(s, 4, 8, {}, {}).radiance;
    ASSERT_EQ(image.size(), 36u);
    const double expected = 0.5 / tarn::kPi * 1000.0 * std::sqrt(3.0) / 2.0;
    // Within a few float ulps of the twin: the device's math library differs from the host's in the last bits.
    for (float v : image) EXPECT_NEAR(v, expected, 1e-5 * expected);
#endif
}

}  // namespace
