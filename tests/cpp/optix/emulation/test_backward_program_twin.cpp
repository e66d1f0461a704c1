// The backward program of scenes without optical turbid media, run in the
// twin (the program compiled for the host over Embree traversal) through the
// simulator's backward driver, against the CPU renderer on the same scene.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/geometry/constants.h"
#include "common/materials/registered_surface_ids.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_renderer.h"
#include "optix/programs/device_api.h"
#include "optix/scene/scene_manager.h"
#include "tests/cpp/optix/simulator/simulator_fixture.h"

namespace {

using namespace tarn;
namespace twin = optix::twin;

constexpr int32_t kSize = 6;

struct PlaneSetup {
    float sky = -1.0f;  // uniform sky radiance, none when negative
    int32_t repetitions = 1;
    bool block = false;  // a raised square shading part of the plane
    float temperature = 0.0f;  // thermal mode at 10 um with every face at this temperature when positive
};

// A Lambertian square of reflectance 0.5 filling a 10 x 10 tile, the sun
// (1000 per band) 30 degrees from the zenith, under an orthographic view.
template <class Scene>
void build_plane(Scene& s, const PlaneSetup& setup) {
    s.set_num_bands(1);
    // In thermal mode the first value is the emissivity: a black surface.
    s.upload_spectral_params({setup.temperature > 0.0f ? 1.0f : 0.5f, 1000.0f, setup.sky});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_instance(s.add_mesh({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {}, {{0, 1, 2}, {0, 2, 3}}, 0, {}),
                   0.0f, 0.0f, 0.0f, 1.0f);
    if (setup.block) {
        // Tilted, so paths bounce between it and the plane in every direction.
        s.add_instance(s.add_mesh({{2, 2, 1}, {6, 2, 3}, {6, 6, 3}, {2, 6, 1}}, {}, {{0, 1, 2}, {0, 2, 3}}, 0, {}),
                       0.0f, 0.0f, 0.0f, 1.0f);
    }
    if (setup.temperature > 0.0f) {
        s.set_thermal_mode(true, {10000.0f});
        s.material(0).params[2] = setup.temperature;
    }
    s.set_emitter(0, {0.5f, 0.0f, std::sqrt(3.0f) / 2.0f}, 1);
    if (setup.sky >= 0.0f) s.set_sky(2);
    if (setup.repetitions > 0) s.set_repetitive(setup.repetitions, 10.0f, 10.0f);
    backend::SensorData sensor;
    sensor.width = kSize;
    sensor.height = kSize;
    sensor.ortho_width = 8;
    sensor.ortho_height = 8;
    const float camera[16] = {1, 0, 0, 5, 0, 1, 0, 5, 0, 0, 1, 10, 0, 0, 0, 1};
    std::copy(camera, camera + 16, sensor.camera_to_world);
    s.set_sensor(sensor);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x1, false, 1, std::string(64, 'a')));
    s.build();
}

class BackwardProgramTwin : public test::SimulatorTest {
protected:
    void SetUp() override {
        SimulatorTest::SetUp();
        twin::clear_programs();
        optix::device::register_twin_programs();
        scene_ = std::make_unique<optix::SceneManager>(*context_);
    }
    void TearDown() override {
        library_.shuffle_launches(0);
        simulator_.reset();
        scene_.reset();
        twin::clear_programs();
        SimulatorTest::TearDown();
    }

    std::vector<float> device_image(int32_t spp, int32_t depth) {
        return simulator().simulate(*scene_, spp, depth, {}, {}).radiance;
    }
    static std::vector<float> cpu_image(const PlaneSetup& setup, int32_t spp, int32_t depth) {
        embree::EmbreeSceneManager cpu;
        build_plane(cpu, setup);
        requests::BackwardRequest request;
        request.spp = spp;
        request.max_depth = depth;
        request.num_threads = 1;
        return embree::render_backward(cpu, request).radiance;
    }

    std::unique_ptr<optix::SceneManager> scene_;
};

TEST_F(BackwardProgramTwin, SunlitLambertianPlaneGivesItsReflectedRadianceInEveryPixel) {
    build_plane(*scene_, {});
    const std::vector<float> image = device_image(4, 8);
    ASSERT_EQ(image.size(), static_cast<std::size_t>(kSize * kSize));
    const double expected = 0.5 / kPi * 1000.0 * std::sqrt(3.0) / 2.0;  // 137.83
    for (std::size_t i = 0; i < image.size(); ++i) EXPECT_NEAR(image[i], expected, 1e-5 * expected) << i;
}

// A raised square shades the plane and paths bounce between the two under a
// sky, with the roulette from the fifth event: each pixel is still the CPU's,
// whatever order the launch visits its indices in and however many rows a
// launch holds.
TEST_F(BackwardProgramTwin, UnderASkyEachPixelIsTheCpusInAnyLaunchShape) {
    const PlaneSetup setup{100.0f, 1, true};
    build_plane(*scene_, setup);
    const std::vector<float> cpu = cpu_image(setup, 20, 12);
    struct Shape {
        const char* name;
        unsigned long long shuffle;
        int64_t budget;
    };
    for (const Shape& shape : {Shape{"in order", 0, 0}, Shape{"shuffled", 7, 0}, Shape{"one row per launch", 3, kSize}}) {
        library_.shuffle_launches(shape.shuffle);
        simulator().set_path_budget_for_test(shape.budget);
        const std::vector<float> image = device_image(20, 12);
        ASSERT_EQ(image.size(), cpu.size()) << shape.name;
        for (std::size_t i = 0; i < image.size(); ++i)
            EXPECT_NEAR(image[i], cpu[i], 1e-5 * std::fabs(cpu[i])) << shape.name << " pixel " << i;
    }
}

// A black plane at 300 K seen at 10 um: the Planck radiance in every pixel.
TEST_F(BackwardProgramTwin, BlackPlaneAt300KelvinEmitsPlanckRadianceAt10Micrometres) {
    build_plane(*scene_, {-1.0f, 1, false, 300.0f});
    const std::vector<float> image = device_image(2, 4);
    ASSERT_EQ(image.size(), static_cast<std::size_t>(kSize * kSize));
    for (std::size_t i = 0; i < image.size(); ++i) EXPECT_NEAR(image[i], 9.9240e-3, 1e-4 * 9.9240e-3) << i;
}

}  // namespace
