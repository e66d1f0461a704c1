// The microwave programs in the twin against the Vulkan wavefront pass on
// lavapipe, ray for ray: the OptiX pixels' rays (their streams' first two
// draws on the sensor) handed to the pass, over a soil, a vegetation volume
// and a trunk. The pass reads its soil and trunk rows from tables made by the
// surface unit at cosine nodes; the nadir rays meet those surfaces at the
// node cosine 1, so both sides see the same quantities. The cases draw no
// random numbers on the way (passive without scattering, active), since the
// pass seeds each ray's stream its own way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/microwave/soil_response.h"
#include "common/microwave/trunk_emission.h"
#include "common/sampling/pcg32.h"
#include "common/sensors/acquisition_geometry.h"
#include "optix/simulator/microwave_params.h"
#include "tests/cpp/optix/emulation/twin_program_fixture.h"
#include "tests/cpp/vulkan/lavapipe_device.h"
#include "tests/cpp/vulkan/scene_fixture.h"
#include "tests/cpp/vulkan/turbid_scenes.h"
#include "vulkan/passes/microwave/microwave_wavefront.h"

namespace {

using namespace tarn;

constexpr float kFrequency = 1.4e9f;
constexpr float kAir = 290.0f;
constexpr float kAtmosphere = 0.05f;
constexpr int32_t kWidth = 6, kHeight = 2;
const float kSoil[12] = {0.4f, 0.3f, 0.25f, 0.3f, 1.0f, 2.0f, 0.1f, 295.0f, 290.0f, 1.0f, 0.01f, 0.05f};
// Radius, length, water content, temperature, axis.
const float kTrunk[7] = {0.2f, 5.0f, 0.8f, 293.0f, 0.0f, 0.0f, 1.0f};
constexpr float kExtinction = 0.2f, kVegetationTemperature = 297.0f;

// Soil (material 0) under a vegetation volume (1) beside a flat trunk
// block (2), as either module's scene manager builds it.
template <class Scene, class Place>
void build_microwave_scene(Scene& s, const Place& place) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.5f});
    vulkan_test::add_lambertian_materials(s, 3);
    place(vulkan_test::add_box(s, {-30, -30, -0.1f}, {30, 30, 0}, 0));
    place(vulkan_test::add_box(s, {-5, -5, 2}, {5, 5, 6}, 1));
    place(vulkan_test::add_box(s, {10, -3, 0.5f}, {15, 3, 1}, 2));
}

// An orthographic nadir sensor 30 m x 4 m over the three.
backend::SensorData nadir_sensor() {
    backend::SensorData sensor;
    sensor.width = kWidth;
    sensor.height = kHeight;
    sensor.ortho_width = 30;
    sensor.ortho_height = 4;
    const float cam[16] = {1, 0, 0, 2.5f, 0, 1, 0, 0, 0, 0, 1, 20, 0, 0, 0, 1};
    std::copy(cam, cam + 16, sensor.camera_to_world);
    return sensor;
}

// The OptiX simulator with the twin's programs and the scene.
class MicrowaveTwin : public test::TwinProgramTest {
public:
    void build() {
        start({"__raygen__passive_mw", "__raygen__active_mw"});
        build_microwave_scene(*scene_, [](int32_t) {});
        scene_->set_sensor(nadir_sensor());
        scene_->set_field_program_requirements(backend::compiler_field_program_requirements(
            "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x1, false, 1, std::string(64, 'a')));
        scene_->build();
    }
    // Pixels in the order of `seed`'s shuffle (0: in order).
    void shuffle_launches(unsigned long long seed) { library_.shuffle_launches(seed); }
    std::vector<float> run(bool active, float albedo, int32_t max_depth) {
        optix::MicrowaveParams p;
        p.frequency = kFrequency;
        p.n_channels = active ? 4 : 2;
        p.spp = 1;
        p.max_depth = max_depth;
        p.air_temperature = kAir;
        p.atm_tau = kAtmosphere;
        optix::MwMaterialInput soil, vegetation, trunk;
        soil.type = 1;
        std::copy(kSoil, kSoil + 12, soil.values);
        vegetation.type = 2;
        vegetation.values[0] = kExtinction;
        vegetation.values[1] = albedo;
        vegetation.values[2] = kVegetationTemperature;
        trunk.type = 3;
        std::copy(kTrunk, kTrunk + 7, trunk.values);
        p.materials = {soil, vegetation, trunk};
        p.material_map = {0, 1, 2};
        return active ? simulator().simulate_active_microwave(*scene_, p) : simulator().simulate_microwave(*scene_, p);
    }
};

class MicrowaveWavefrontParity : public vulkan_test::LavapipeTest {
protected:
    void SetUp() override {
        LavapipeTest::SetUp();
        twin_.build();
    }
    void TearDown() override {
        twin_.stop();
        LavapipeTest::TearDown();
    }

    // Each pixel's ray as the programs draw it from the driver's streams.
    static void pixel_rays(vulkan::MicrowaveWavefrontRequest& r) {
        const backend::SensorData sensor = nadir_sensor();
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const optix::PcgState seed = optix::microwave_pixel_seed(static_cast<uint64_t>(y * kWidth + x));
                RNG rng;
                rng.state = seed.state;
                rng.inc = seed.increment;
                const float u1 = rng.next_float(), u2 = rng.next_float();
                float3 o, d;
                ASSERT_TRUE(sensor::optical_backward_acquisition_geometry_dispatch(sensor.type, sensor, x, y, u1, u2,
                                                                                  o, d));
                r.origins.insert(r.origins.end(), {o.x, o.y, o.z, 0.0f});
                r.directions.insert(r.directions.end(), {d.x, d.y, d.z, 0.0f});
            }
    }

    // The surface unit's rows at the pass's cosine nodes.
    static vulkan::MicrowaveWavefrontRequest request(bool active, float albedo, int32_t max_depth) {
        constexpr int kNodes = 5;
        vulkan::MicrowaveWavefrontRequest r;
        r.active_mode = active;
        r.max_depth = max_depth;
        r.air_temperature = kAir;
        r.atmosphere_tau = kAtmosphere;
        r.soil_count = r.vegetation_count = r.trunk_count = 1;
        r.response_table_size = kNodes;
        r.material_map = {0, 1, 2};
        std::vector<float> cosines;
        for (int i = 0; i < kNodes; ++i) cosines.push_back(static_cast<float>(i) / (kNodes - 1));
        const microwave::SoilParameters soil = microwave::load_soil_parameters(microwave::vector_view(kSoil, 12));
        const microwave::MwTrunkParams trunk = microwave::load_trunk_parameters(microwave::vector_view(kTrunk, 7));
        for (auto* table : {&r.passive_soil_table, &r.active_soil_table, &r.trunk_response_table})
            table->resize(4 * kNodes);
        microwave::evaluate_microwave_soil(kFrequency, soil, cosines.data(), kNodes, false, r.passive_soil_table.data());
        microwave::evaluate_microwave_soil(kFrequency, soil, cosines.data(), kNodes, true, r.active_soil_table.data());
        microwave::evaluate_microwave_trunk(kFrequency, trunk, cosines.data(), kNodes, r.trunk_response_table.data());
        r.smooth_soil_table.assign(2 * kNodes, 0.0f);
        r.dihedral_ground_table.assign(2 * kNodes, 0.0f);
        r.trunk_dihedral_scattering.assign(vulkan::kTrunkDihedralValues, 0.0f);
        r.vegetation_parameters = {kExtinction, albedo, kVegetationTemperature, 0, 0, 0, 0, 0};
        r.trunk_parameters = {kTrunk[0], kTrunk[1], kTrunk[2], kTrunk[3], kTrunk[4], kTrunk[5], kTrunk[6], 0};
        r.lut_info.assign(16, 0u);  // isotropic vegetation
        pixel_rays(r);
        return r;
    }

    MicrowaveTwin twin_;
};

TEST_F(MicrowaveWavefrontParity, PixelRaysGiveThePassResults) {
    vulkan::VulkanSceneManager pass(context(), vulkan_test::module_trace_shader());
    pass.set_thermal_mode(false, {905.0f});
    build_microwave_scene(pass, [&](int32_t mesh) { pass.add_instance(mesh, 0, 0, 0, 1); });
    pass.build();
    const struct {
        bool active;
        float albedo;
        int32_t max_depth;
    } cases[] = {{false, 0.0f, 2}, {true, 0.4f, 1}, {false, 0.0f, 1}};
    // Alternate channel counts: each call is then the first of its shape and
    // starts every pixel's stream from its seed (a call of the same shape
    // continues them). Each pixel draws from its own stream, so the order
    // the launch takes the pixels in changes nothing.
    twin_.shuffle_launches(5);
    for (const auto& c : cases) {
        const std::vector<float> expected = pass.run_microwave_wavefront(request(c.active, c.albedo, c.max_depth));
        const std::vector<float> film = twin_.run(c.active, c.albedo, c.max_depth);
        const int channels = c.active ? 4 : 2;
        ASSERT_EQ(film.size(), static_cast<std::size_t>(kWidth * kHeight * channels));
        for (int pixel = 0; pixel < kWidth * kHeight; ++pixel)
            for (int k = 0; k < channels; ++k) {
                const float want = expected[4 * pixel + k];
                EXPECT_NEAR(film[channels * pixel + k], want, 1e-4f * std::fabs(want) + 1e-12f)
                    << (c.active ? "active" : "passive") << " depth " << c.max_depth << " pixel " << pixel << " "
                    << k;
            }
    }
}

}  // namespace
