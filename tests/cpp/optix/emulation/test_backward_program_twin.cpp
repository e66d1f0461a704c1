// The backward program of scenes without optical turbid media, run in the
// twin (the program compiled for the host over Embree traversal) through the
// simulator's backward driver, against the CPU renderer on the same scene.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/geometry/constants.h"
#include "common/materials/registered_surface_ids.h"
#include "common/transport/feature_unavailable.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_renderer.h"
#include "optix/programs/device_api.h"
#include "optix/scene/scene_manager.h"
#include "tests/cpp/embree/resident_source_fixture.h"
#include "tests/cpp/optix/simulator/simulator_fixture.h"
#include "tests/cpp/scenes/turbid_backward_scenes.h"

namespace {

using namespace tarn;
namespace twin = optix::twin;

constexpr int32_t kSize = 6;

struct PlaneSetup {
    float sky = -1.0f;  // uniform sky radiance, none when negative
    int32_t repetitions = 1;
    bool block = false;        // a raised square shading part of the plane
    float temperature = 0.0f;  // thermal mode at 10 um with every face at this temperature when positive
    int32_t bands = 1;         // band 0 as below, band 1 reflecting 0.3 of a sun of 800 and 0.6 of the sky
};

// A Lambertian square of reflectance 0.5 filling a 10 x 10 tile, the sun
// (1000) 30 degrees from the zenith, under an orthographic view.
template <class Scene>
void build_plane(Scene& s, const PlaneSetup& setup) {
    const int32_t bands = setup.bands;
    s.set_num_bands(bands);
    // Reflectances (in thermal mode emissivities: a black surface), the sun, the sky.
    std::vector<float> table;
    for (int32_t b = 0; b < bands; ++b) table.push_back(b > 0 ? 0.3f : setup.temperature > 0.0f ? 1.0f : 0.5f);
    for (int32_t b = 0; b < bands; ++b) table.push_back(b > 0 ? 800.0f : 1000.0f);
    for (int32_t b = 0; b < bands; ++b) table.push_back(b > 0 ? 0.6f * setup.sky : setup.sky);
    s.upload_spectral_params(table);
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
    s.set_emitter(0, {0.5f, 0.0f, std::sqrt(3.0f) / 2.0f}, bands);
    if (setup.sky >= 0.0f) s.set_sky(2 * bands);
    if (setup.repetitions > 0) s.set_repetitive(setup.repetitions, 10.0f, 10.0f);
    s.set_sensor(scene_test::nadir_camera(kSize, kSize, 5, 5, 8, 8));
    scene_test::require_constant_optical_fields(s);
    s.build();
}

// A slab of spherical leaves (reflectance and transmittance `leaf`, `length`
// long for the hotspot) from z 0 up to `lai` / 2 over a Lambertian soil of
// reflectance 0.2 filling the 10 x 10 tile; the sun (1000) 30 degrees from
// the zenith, a uniform sky of 50 when `sky`, an 8 x 8 nadir camera.
template <class Scene>
void build_turbid_slab(Scene& s, float lai, float leaf, bool sky, float length = 0.3f) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.2f, leaf, leaf, leaf, 1000.0f, 50.0f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, 1, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    s.set_optical_turbid_media({2.0f}, {0}, {1}, {length}, {-1, 0});
    s.add_instance(scene_test::add_rectangle(s, 0, 0, 10, 10, 0, 0), 0, 0, 0, 1);
    s.add_instance(scene_test::add_box(s, {0, 0, 0.001f}, {10, 10, lai / 2.0f}, 1), 0, 0, 0, 1);
    s.set_emitter(0, {0.5f, 0.0f, std::sqrt(3.0f) / 2.0f}, 4);
    if (sky) s.set_sky(5);
    s.set_repetitive(1000, 10.0f, 10.0f);
    s.set_sensor(scene_test::nadir_camera(8, 8, 5, 5, 10, 10));
    scene_test::require_turbid_fields(s);
    s.build();
}

class BackwardProgramTwin : public test::SimulatorTest {
protected:
    void SetUp() override {
        SimulatorTest::SetUp();
        read_built_module_files();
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

double mean(const std::vector<float>& v) {
    double sum = 0.0;
    for (float x : v) sum += x;
    return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
}

// At least 99 % of the device's pixels within 1e-4 of the CPU's.
void expect_mostly_cpus_pixels(const backend::ImageResult& image, const std::vector<float>& expected) {
    ASSERT_EQ(image.native_error_flags, 0);
    ASSERT_EQ(image.radiance.size(), expected.size());
    int close = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        close += std::fabs(image.radiance[i] - expected[i]) <= 1e-4 * std::fabs(expected[i]);
    EXPECT_GE(close, static_cast<int>(std::ceil(0.99 * static_cast<double>(expected.size()))));
}

// The CPU's image of `cpu`, one thread.
std::vector<float> cpu_pixels(const embree::EmbreeSceneManager& cpu, int32_t spp, int32_t depth) {
    requests::BackwardRequest request;
    request.spp = spp;
    request.max_depth = depth;
    request.num_threads = 1;
    return embree::render_backward(cpu, request).radiance;
}

// Leaf area 3 of leaves reflecting and transmitting 0.45 over soil 0.2,
// under sun and sky: the device's pixels are the CPU's (the same streams
// and paths), and the means agree within their errors.
TEST_F(BackwardProgramTwin, TurbidSlabPixelsAreTheCpus) {
    build_turbid_slab(*scene_, 3.0f, 0.45f, true);
    embree::EmbreeSceneManager cpu;
    build_turbid_slab(cpu, 3.0f, 0.45f, true);
    requests::BackwardRequest request;
    request.spp = 16;
    request.max_depth = 16;
    request.num_threads = 1;
    request.products.standard_error = true;
    const backend::ImageResult expected = embree::render_backward(cpu, request);
    const backend::ImageResult image = simulator().simulate(*scene_, 16, 16, {}, request.products);
    ASSERT_EQ(image.native_error_flags, 0);
    ASSERT_EQ(image.radiance.size(), expected.radiance.size());
    int close = 0;
    double variance = 0.0;
    for (std::size_t i = 0; i < image.radiance.size(); ++i) {
        close += std::fabs(image.radiance[i] - expected.radiance[i]) <= 1e-4 * std::fabs(expected.radiance[i]);
        variance += static_cast<double>(image.standard_error[i]) * image.standard_error[i] +
                    static_cast<double>(expected.standard_error[i]) * expected.standard_error[i];
    }
    EXPECT_GE(close, static_cast<int>(std::ceil(0.99 * static_cast<double>(image.radiance.size()))));
    const double se = std::sqrt(variance) / static_cast<double>(image.radiance.size());
    EXPECT_NEAR(mean(image.radiance), mean(expected.radiance), 4.0 * se);
    EXPECT_GT(mean(image.radiance), 0.0);
}

// Two overlapping leaf boxes of different leaves (the denser one reflects
// less) that reach below a Lambertian ground, the taller one made first or
// second: paths scattered off the ground start inside both, and the order
// their media are listed in (nearest boundary first on both backends)
// chooses the collider, so the device's pixels are the CPU's either way.
template <class Scene>
void build_overlapping_boxes(Scene& s, bool near_first) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.3f, 0.45f, 0.45f, 0.45f, 0.1f, 0.1f, 0.1f, 1000.0f, 50.0f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, 1, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    s.add_material(MaterialType::RegisteredSurface, 4, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    s.set_optical_turbid_media({0.5f, 2.0f}, {0, 0}, {1, 1}, {0.0f, 0.0f}, {-1, 0, 1});
    s.add_instance(scene_test::add_rectangle(s, 0, 0, 10, 10, 0, 0), 0, 0, 0, 1);
    const auto tall = [&] { s.add_instance(scene_test::add_box(s, {1, 1, -0.5f}, {9, 9, 1.5f}, 1), 0, 0, 0, 1); };
    const auto low = [&] { s.add_instance(scene_test::add_box(s, {2, 2, -1.0f}, {8, 8, 0.8f}, 2), 0, 0, 0, 1); };
    if (near_first) {
        tall();
        low();
    } else {
        low();
        tall();
    }
    s.set_emitter(0, {0.5f, 0.0f, std::sqrt(3.0f) / 2.0f}, 7);
    s.set_sky(8);
    s.set_repetitive(1000, 10.0f, 10.0f);
    s.set_sensor(scene_test::nadir_camera(8, 8, 5, 5, 10, 10));
    scene_test::require_turbid_fields(s);
    s.build();
}

TEST_F(BackwardProgramTwin, OverlappingMediaChooseTheCpusCollider) {
    for (const bool near_first : {true, false}) {
        SCOPED_TRACE(near_first);
        scene_ = std::make_unique<optix::SceneManager>(*context_);
        build_overlapping_boxes(*scene_, near_first);
        embree::EmbreeSceneManager cpu;
        build_overlapping_boxes(cpu, near_first);
        expect_mostly_cpus_pixels(simulator().simulate(*scene_, 16, 8, {}, {}), cpu_pixels(cpu, 16, 8));
    }
}

// Black leaves without hotspot over a white soil: a camera ray reaches the
// soil with the view's gap probability exp(-LAI / 2) and then sees the
// sun's transmittance exp(-LAI / 2 / cos 30), the sunlit probability at
// that cumulative leaf area.
TEST_F(BackwardProgramTwin, SunlitProbabilityUnderBlackLeaves) {
    for (const auto& [lai, sunlit] : {std::pair{1.0f, 0.56138}, std::pair{2.0f, 0.31515}}) {
        optix::SceneManager s(*context_);
        build_turbid_slab(s, lai, 0.0f, false, 0.0f);
        s.update_spectral_params(0, {1.0f});  // a white soil
        const int32_t spp = 64;
        const std::vector<float> image = simulator().simulate(s, spp, 4, {}, {}).radiance;
        const double view = std::exp(-0.5 * lai);
        const double scale = 1000.0 * std::sqrt(3.0) / 2.0 / kPi;  // the soil's radiance in full sun
        const double n = static_cast<double>(image.size()) * spp;
        const double estimate = mean(image) / scale / view;
        const double sigma = sunlit * std::sqrt(view * (1.0 - view) / n) / view;
        EXPECT_NEAR(estimate, sunlit, 4.0 * sigma) << lai;
    }
}

TEST_F(BackwardProgramTwin, SunlitLambertianPlaneGivesItsReflectedRadianceInEveryPixel) {
    build_plane(*scene_, {});
    const std::vector<float> image = device_image(4, 8);
    ASSERT_EQ(image.size(), static_cast<std::size_t>(kSize * kSize));
    const double expected = 0.5 / kPi * 1000.0 * std::sqrt(3.0) / 2.0;  // 137.83
    for (std::size_t i = 0; i < image.size(); ++i) EXPECT_NEAR(image[i], expected, 1e-5 * expected) << i;
}

// Only the sun's direction counts: (1, 0, 1) is the 45 degree sun, moved on
// the built scene or given anew.
TEST_F(BackwardProgramTwin, ASunDirectionOfAnyLengthIsItsUnitVector) {
    build_plane(*scene_, {});
    const double expected = 0.5 / kPi * 1000.0 * std::sqrt(0.5);
    scene_->update_emitter_direction({0.25f, 0.0f, 0.25f});
    const std::vector<float> moved = device_image(4, 8);
    scene_->set_emitter(0, {1.0f, 0.0f, 1.0f}, 1);
    scene_->build();
    const std::vector<float> given = device_image(4, 8);
    ASSERT_EQ(moved.size(), given.size());
    for (std::size_t i = 0; i < moved.size(); ++i) {
        EXPECT_NEAR(moved[i], expected, 1e-5 * expected) << i;
        EXPECT_NEAR(given[i], expected, 1e-5 * expected) << i;
    }
}

// A raised square shades the plane and paths bounce between the two under a
// sky in two bands, with the roulette from the fifth event: each pixel is
// still the CPU's, whatever order the launch visits its indices in and
// however many rows a launch holds.
TEST_F(BackwardProgramTwin, UnderASkyEachPixelIsTheCpusInAnyLaunchShape) {
    const PlaneSetup setup{100.0f, 1, true, 0.0f, 2};
    build_plane(*scene_, setup);
    const std::vector<float> cpu = cpu_image(setup, 20, 12);
    struct Shape {
        const char* name;
        unsigned long long shuffle;
        int64_t budget;
    };
    for (const Shape& shape :
         {Shape{"in order", 0, 0}, Shape{"shuffled", 7, 0}, Shape{"one row per launch", 3, kSize}}) {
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

// A ninth nested crown leaves no room in the active set: the device's
// samples end on the CPU's failure flag and the image carries it alone.
TEST_F(BackwardProgramTwin, TransportFaultsRaiseTheCpusFlags) {
    scene_test::build_crown_stack(*scene_, 9, true);
    embree::EmbreeSceneManager cpu;
    scene_test::build_crown_stack(cpu, 9, true);
    requests::BackwardRequest request;
    request.spp = 4;
    request.max_depth = 8;
    request.num_threads = 1;
    const int32_t expected = embree::render_backward(cpu, request).native_error_flags;
    ASSERT_NE(expected, 0);
    const backend::ImageResult image = simulator().simulate(*scene_, 4, 8, {}, {});
    EXPECT_EQ(image.native_error_flags, expected);
    EXPECT_TRUE(image.radiance.empty());
}

// A scattering water layer over a floor: paths start on its boundary and
// collide in it, so the boundary filter decides where each ray stops. The
// pixels are the CPU's in whatever order the traversal offers candidates to
// that filter and however many rows a launch holds.
TEST_F(BackwardProgramTwin, WaterLayerPixelsAreTheCpusForAnyCandidateOrder) {
    scene_test::build_water_layer(*scene_, 0.3f, 0.5f, 0.01f, 1000.0f, 20.0f, true);
    embree::EmbreeSceneManager cpu;
    scene_test::build_water_layer(cpu, 0.3f, 0.5f, 0.01f, 1000.0f, 20.0f, true);
    requests::BackwardRequest request;
    request.spp = 16;
    request.max_depth = 12;
    request.num_threads = 1;
    const std::vector<float> expected = embree::render_backward(cpu, request).radiance;
    struct Order {
        const char* name;
        twin::CandidateOrder order;
        int64_t budget;
    };
    for (const Order& o : {Order{"traversal order", twin::CandidateOrder::embree, 0},
                           Order{"reversed", twin::CandidateOrder::reversed, 0},
                           Order{"shuffled, one row per launch", twin::CandidateOrder::shuffled, 4}}) {
        twin::set_candidate_order(o.order, 11);
        simulator().set_path_budget_for_test(o.budget);
        const backend::ImageResult image = simulator().simulate(*scene_, 16, 12, {}, {});
        ASSERT_EQ(image.native_error_flags, 0) << o.name;
        ASSERT_EQ(image.radiance.size(), expected.size()) << o.name;
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(image.radiance[i], expected[i], 1e-4 * std::fabs(expected[i])) << o.name << " pixel " << i;
    }
}

// The leaf slab over a ground whose reflectance is a texture on the mesh's
// coordinates: the device reads the texture where the CPU does.
TEST_F(BackwardProgramTwin, TexturedGroundUnderTheSlabGivesTheCpusPixels) {
    scene_test::build_leaf_slab_on_textured_ground(*scene_);
    embree::EmbreeSceneManager cpu;
    scene_test::build_leaf_slab_on_textured_ground(cpu);
    requests::BackwardRequest request;
    request.spp = 8;
    request.max_depth = 8;
    request.num_threads = 1;
    const std::vector<float> expected = embree::render_backward(cpu, request).radiance;
    const std::vector<float> image = simulator().simulate(*scene_, 8, 8, {}, {}).radiance;
    ASSERT_EQ(image.size(), expected.size());
    int close = 0;
    for (std::size_t i = 0; i < image.size(); ++i)
        close += std::fabs(image[i] - expected[i]) <= 1e-4 * std::fabs(expected[i]);
    EXPECT_GE(close, static_cast<int>(std::ceil(0.99 * static_cast<double>(image.size()))));
}

// Leaves emitting from their instance's state: thermal light from the
// instances' temperatures and emissivity, and SIF from the instances'
// spectra refined by their source grids (with the direct part on the camera
// ray): the device's pixels are the CPU's.
TEST_F(BackwardProgramTwin, InstanceStateEmissionPixelsAreTheCpus) {
    using scene_test::CanopyLight;
    using scene_test::LeafEmission;
    struct Case {
        const char* name;
        CanopyLight light;
        LeafEmission emission;
    };
    const Case cases[] = {{"thermal state", CanopyLight::thermal, LeafEmission::instance_state},
                          {"SIF source grids", CanopyLight::sif_only, LeafEmission::source_grids}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_ = std::make_unique<optix::SceneManager>(*context_);
        scene_test::build_leaf_slab(*scene_, false, c.light, c.emission);
        embree::EmbreeSceneManager cpu;
        scene_test::build_leaf_slab(cpu, false, c.light, c.emission);
        const backend::ImageResult image = simulator().simulate(*scene_, 16, 4, {}, {});
        expect_mostly_cpus_pixels(image, cpu_pixels(cpu, 16, 4));
        EXPECT_GT(mean(image.radiance), 0.0);
    }
}

// Leaves emitting from a resident thermal source field rather than their
// instance's state: the device reads the field where the CPU does, so its
// pixels are the CPU's. With two owners on the slab (the second's leaves
// cooler), the first part's owner serves it, as on the CPU.
TEST_F(BackwardProgramTwin, ResidentSourceFieldPixelsAreTheCpus) {
    test::SourceStateValues values;
    values.temperature = [](std::size_t i) { return i < 512 ? 300.0f : 250.0f; };
    for (const int owners : {1, 2}) {
        SCOPED_TRACE(owners);
        scene_ = std::make_unique<optix::SceneManager>(*context_);
        optix::SceneManager& s = *scene_;
        test::build_resident_source_slab(s, owners);
        test::publish_thermal_source(s, {10000.0f}, {1.0f}, values);
        embree::EmbreeSceneManager cpu;
        test::build_resident_source_slab(cpu, owners);
        test::publish_thermal_source(cpu, {10000.0f}, {1.0f}, values);
        const backend::ImageResult image = simulator().simulate(s, 16, 4, {}, {});
        expect_mostly_cpus_pixels(image, cpu_pixels(cpu, 16, 4));
        EXPECT_GT(mean(image.radiance), 0.0);
    }
}

// The CPU filters mipmapped trilinear textures by the footprint of a
// pixel's neighbour rays, which the programs do not trace: such a scene is
// refused rather than read at level 0.
TEST_F(BackwardProgramTwin, FootprintFilteredTexturesAreRefused) {
    scene_test::build_textured_plane(*scene_);
    EXPECT_THROW(simulator().simulate(*scene_, 1, 4, {}, {}), backend::FeatureUnavailable);
}

}  // namespace
