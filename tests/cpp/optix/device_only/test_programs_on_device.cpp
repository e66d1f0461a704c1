// On a GPU: the microwave and LiDAR programs of the module files nvcc made,
// through the driver's OptiX library: a bare soil at nadir gives the surface
// unit's rows under the atmosphere (within 1e-5), and a plane head on at
// 10 m the direct return the CPU gives. Skipped without a GPU or an SDK
// build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/materials/registered_surface_ids.h"
#include "common/microwave/soil_response.h"
#include "common/requests/array_view.h"
#include "common/requests/lidar_request.h"
#include "optix/context/optix_context.h"
#include "optix/device/cuda_device.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"
#include "tests/cpp/optix/device_only/device_programs_run.h"

namespace {

using namespace tarn;

// A registered Lambertian square of reflectance 0.5 at z = 0 under a nadir
// orthographic sensor at z = 10.
void build_square(optix::SceneManager& s) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.5f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_mesh({{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}}, {}, {{0, 1, 2}, {0, 2, 3}}, 0, {});
    backend::SensorData sensor;
    sensor.width = 2;
    sensor.height = 2;
    sensor.ortho_width = 1;
    sensor.ortho_height = 1;
    const float camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1};
    std::copy(camera, camera + 16, sensor.camera_to_world);
    s.set_sensor(sensor);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "lidar", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x1, false, 1, std::string(64, 'a')));
    s.build();
}

TEST(ProgramsOnDevice, BareSoilAtNadirAndPlaneHeadOn) {
    const char* modules = nullptr;
    const std::string missing = test::device_programs_unavailable(
        modules, "the microwave programs over a bare soil and the LiDAR programs over a plane against the CPU");
    if (!missing.empty()) GTEST_SKIP() << missing;
    auto context = std::make_shared<OptiXContext>(0, "");
    optix::Simulator simulator(context, modules);
    optix::SceneManager scene(*context);
    build_square(scene);

    const float soil_values[12] = {0.4f, 0.3f, 0.25f, 0.3f, 1.0f, 2.0f, 0.1f, 295.0f, 290.0f, 1.0f, 0.01f, 0.05f};
    optix::MicrowaveParams p;
    p.n_channels = 2;
    p.spp = 2;
    p.max_depth = 2;
    p.atm_tau = 0.1f;
    optix::MwMaterialInput soil;
    soil.type = 1;
    std::copy(soil_values, soil_values + 12, soil.values);
    p.materials = {soil};
    p.material_map = {0};
    const std::vector<float> film = simulator.simulate_microwave(scene, p);
    const microwave::SoilParameters s = microwave::load_soil_parameters(microwave::vector_view(soil_values, 12));
    float row[4];
    const float nadir = 1.0f;
    microwave::evaluate_microwave_soil(p.frequency, s, &nadir, 1, false, row);
    const double t = std::exp(-0.1), sky = 2.725 * t + p.air_temperature * (1.0 - t);
    ASSERT_EQ(film.size(), 8u);
    for (int k = 0; k < 8; ++k) {
        const double expected = (row[k % 2] + row[2 + k % 2] * sky) * t + p.air_temperature * (1.0 - t);
        EXPECT_NEAR(film[k], expected, 1e-5 * expected) << k;
    }

    std::vector<float> origin{0, 0, 10}, direction{0, 0, -1};
    std::vector<double> time{0.0};
    requests::LidarRequest r;
    r.pulse_origins = requests::vector_view(origin.data(), 3);
    r.pulse_directions = requests::vector_view(direction.data(), 3);
    r.pulse_times = requests::vector_view(time.data(), 1);
    r.num_pulses = 1;
    r.direct_mode = true;
    const lidar::LidarResult lidar = simulator.simulate_lidar(scene, r);
    ASSERT_EQ(lidar.num_returns, 1);
    EXPECT_NEAR(lidar.points[0][6], 10.0f, 1e-5f);
    EXPECT_NEAR(lidar.points[0][3], 1.5915e-4f, 1e-9f);
}

}  // namespace
