// Backward images of scenes with turbid media: thread-count independence,
// transport failures, leaf emission and homogeneous media against closed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>

#include "../../thermal_canopy_fixture.h"
#include "../../resident_source_fixture.h"
#include "../../turbid_slab_fixture.h"
#include "common/contract/compiler_field_program_requirements.h"
#include "common/illumination/planck_radiance.h"
#include "common/transport/backward_turbid_path.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_context.h"
#include "embree/integrators/backward/backward_renderer.h"

namespace {

using namespace tarn;
using embree::EmbreeSceneManager;
using embree::ImageResult;

void set_nadir_sensor(EmbreeSceneManager& s, int32_t width, int32_t height, float extent, float centre = 0.0f) {
    backend::SensorData sensor;
    sensor.width = width;
    sensor.height = height;
    sensor.ortho_width = sensor.ortho_height = extent;
    const float cam[16] = {1, 0, 0, centre, 0, 1, 0, centre, 0, 0, 1, 10, 0, 0, 0, 1};
    std::copy(cam, cam + 16, sensor.camera_to_world);
    s.set_sensor(sensor);
}

void set_requirements(EmbreeSceneManager& s, const char* workflow, uint32_t models) {
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        workflow, "constant", 0, 0, 0, 0, 0, 0, models, 0x3, false, 1, std::string(64, 'a')));
}

double mean(const std::vector<float>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// Standard error of the image mean from the per-pixel standard errors.
double mean_error(const ImageResult& r) {
    double sum = 0.0;
    for (float se : r.standard_error) sum += static_cast<double>(se) * se;
    return std::sqrt(sum) / static_cast<double>(r.standard_error.size());
}

TEST(BackwardTurbidSample, ImagesDoNotDependOnTheThreadCount) {
    // Translucent leaves with hotspot correlation over a periodic tile with
    // panels inside the canopy, an oblique sun and a sky: every event kind.
    EmbreeSceneManager s;
    test::make_thermal_canopy(s);
    s.set_optical_turbid_media({1.0f}, {0}, {1}, {0.1f}, {-1, 0, -1});
    s.set_emitter(0, {0.5f, 0.3f, 0.8124038f}, 10);
    set_nadir_sensor(s, 12, 10, 9.0f);
    s.build();
    const requests::ProductRequest request{true, true, true, 2};
    const ImageResult one = embree::render_backward(s, test::backward_request(4, 8, 1, 1, request));
    const ImageResult eight = embree::render_backward(s, test::backward_request(4, 8, 1, 8, request));
    ASSERT_EQ(one.native_error_flags, 0);
    EXPECT_EQ(one.radiance, eight.radiance);
    EXPECT_EQ(one.standard_error, eight.standard_error);
    EXPECT_EQ(one.event_aov, eight.event_aov);
    EXPECT_EQ(one.scattering_order, eight.scattering_order);
    // Sun on surfaces, sun on leaves and the sky all reach the sensor, and the planes add up.
    const std::size_t n = one.radiance.size();
    for (int plane : {0, 1, 2}) {
        const auto begin = one.event_aov.begin() + static_cast<std::ptrdiff_t>(plane * n);
        EXPECT_GT(std::accumulate(begin, begin + static_cast<std::ptrdiff_t>(n), 0.0), 0.0) << "plane " << plane;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double planes = static_cast<double>(one.event_aov[i]) + one.event_aov[n + i] + one.event_aov[2 * n + i] +
                              one.event_aov[3 * n + i];
        EXPECT_NEAR(planes, one.radiance[i], 1e-4 * std::max(1.0f, one.radiance[i]));
    }
}

TEST(BackwardTurbidSample, BoundaryQueryOverflowReturnsTheFlagAndNoProducts) {
    EmbreeSceneManager s;
    s.set_num_bands(1);
    s.upload_spectral_params({0.5f, 1000.0f});
    test::add_slab_media(s, {{0.01f}});
    for (int k = 0; k < 129; ++k) test::add_slab(s, {-5, -5, 0.02f * k}, {5, 5, 0.02f * k + 0.01f}, 0);
    s.set_emitter(0, {0, 0, 1}, 1);
    set_nadir_sensor(s, 3, 2, 1.0f);
    set_requirements(s, "optical_surface", 0x1);
    s.build();
    const ImageResult r = embree::render_backward(s, test::backward_request(2, 4, 5, 2, {true, true, true, 0}));
    EXPECT_EQ(r.native_error_flags, 1);
    EXPECT_EQ(r.radiance, std::vector<float>(6, 0.0f));
    EXPECT_TRUE(r.standard_error.empty() && r.event_aov.empty() && r.scattering_order.empty());
    EXPECT_EQ(r.scattering_order_count, 0);
    EXPECT_EQ(r.execution.dispatch_seconds, -1.0);
}

// A 1 m slab of black, dense leaves (optical depth 10 along the vertical)
// over nothing, in thermal mode at 10 um; leaves at 290 K with emissivity 1
// by their material.
int32_t make_emitting_canopy(EmbreeSceneManager& s) {
    s.set_num_bands(1);
    s.upload_spectral_params({1.0f});
    s.set_thermal_mode(true, {10000.0f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.material(0).params[2] = 290.0f;
    s.set_optical_turbid_media({20.0f}, {0}, {1}, {0.0f}, {0});
    const int32_t slab = s.add_instance(test::add_box_mesh(s, {-5, -5, 0}, {5, 5, 1}, 0), 0, 0, 0, 1);
    s.set_emitter(0, {0, 0, 1}, 0);
    set_nadir_sensor(s, 4, 4, 2.0f);
    set_requirements(s, "thermal_surface", 0x4);
    s.build();
    return slab;
}

TEST(BackwardTurbidSample, LeafEmissionFromMaterialAndInstanceState) {
    EmbreeSceneManager s;
    make_emitting_canopy(s);
    const double escape = std::exp(-10.0);  // camera rays through the slab without a collision: within 1e-4
    const auto render = [&] {
        return embree::render_backward(s, test::backward_request(64, 4, 5, 4, {true, false, false, 0}));
    };

    ImageResult r = render();
    ASSERT_EQ(r.native_error_flags, 0);
    EXPECT_NEAR(mean(r.radiance), planck_radiance(10000.0f, 290.0f), 1e-4 * planck_radiance(10000.0f, 290.0f));

    // Sunlit 310 K, shaded 300 K, emissivity 0.9: the sunlit share is the sun's
    // transmittance from the collision depth z, exp(-10 z), so over collisions
    // at density 10 exp(-10 z) it averages 1/2 and the shaded share 1/2 - escape.
    s.set_instance_turbid_thermal_state({310.0f}, {300.0f}, {0.25f}, {0.9f});
    r = render();
    const double expected = 0.9 * (0.5 * planck_radiance(10000.0f, 310.0f) +
                                   (0.5 - escape) * planck_radiance(10000.0f, 300.0f));
    EXPECT_NEAR(mean(r.radiance), expected, 4.0 * mean_error(r));
    EXPECT_LT(mean_error(r), 3e-3 * expected);  // far below what the sunlit share moves

}

TEST(BackwardTurbidSample, APathSteppedPastTheTileWallReentersTheTile) {
    EmbreeSceneManager s;
    test::make_thermal_canopy(s);  // slab from 0.5 to 2.5 m across a 10 m tile
    set_nadir_sensor(s, 2, 2, 1.0f);
    const embree::BackwardContext c = embree::make_backward_context(s.rays("simulating an image"), 4, 5, {});
    transport::BackwardTurbidPath<embree::EmbreeTransportQuery> path;
    path.walk = embree::EmbreeTurbidWalk(c.query, c.tables, transport::kBackwardWalk, {10.0001f, 5.0f, 1.0f},
                                         {1.0f, 0.0f, 0.0f});
    path.walk.move_back_into_tile();
    EXPECT_NEAR(path.walk.origin.x, 0.0001f, 1e-6f);
    ASSERT_EQ(path.walk.active.count, 1);
    EXPECT_EQ(path.walk.active.instance_ids[0], test::kCanopySlabInstance);
    // A path that used up its wraps is left where it is.
    path.walk.origin = {10.5f, 5.0f, 1.0f};
    path.walk.active = {};
    path.walk.wraps = s.repetition().num_repetitions;
    path.walk.move_back_into_tile();
    EXPECT_EQ(path.walk.origin.x, 10.5f);
    EXPECT_EQ(path.walk.active.count, 0);
}

TEST(BackwardTurbidSample, InstanceFluorescenceOnlyInSifOnlyMode) {
    EmbreeSceneManager s;
    make_emitting_canopy(s);
    const auto render = [&] { return embree::render_backward(s, test::backward_request(16, 4, 5, 2, {})); };
    // Reflective and thermal images hold no fluorescence, as at surfaces.
    for (const bool thermal : {false, true}) {
        s.set_thermal_mode(thermal, {10000.0f});
        s.clear_instance_sif_spectra();
        const ImageResult without = render();
        s.set_instance_sif_spectra({0.05f}, 1);
        const ImageResult with = render();
        ASSERT_EQ(with.native_error_flags, 0);
        EXPECT_GT(mean(with.radiance), 0.0) << thermal;
        EXPECT_EQ(with.radiance, without.radiance) << thermal;
    }
    s.update_spectral_params(0, {0.0f});  // leaves reflect nothing
    s.set_sif_only_mode(true);
    const ImageResult r = render();
    ASSERT_EQ(r.native_error_flags, 0);
    EXPECT_NEAR(mean(r.radiance), 0.05, 0.05 * 1e-4);  // every ray but exp(-10) collides
}

// A periodic 10 m tile: a black ground under a 1 m slab (z 0.5 to 1.5) of
// black spherical leaves of leaf area index `lai`, both at 0 K, bands at
// `wavelengths`, a sun; a 16 x 16 nadir camera over the tile. Returns the
// slab's instance.
int32_t make_black_leaf_slab(EmbreeSceneManager& s, float lai, const std::vector<float>& wavelengths) {
    const auto bands = static_cast<int32_t>(wavelengths.size());
    s.set_num_bands(bands);
    std::vector<float> table(wavelengths.size(), 0.0f);  // reflectance
    table.insert(table.end(), wavelengths.size(), 1000.0f);  // sun
    s.upload_spectral_params(table);
    s.set_thermal_mode(true, wavelengths);
    for (int32_t k = 0; k < 2; ++k) {
        s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
        s.material(k).params[2] = 0.0f;
    }
    s.set_optical_turbid_media({lai}, {0}, {1}, {0.0f}, {-1, 0});
    s.add_instance(test::add_square_mesh(s, 0.0f, 5.0f, 0), 5, 5, 0, 1);
    const int32_t slab = s.add_instance(test::add_box_mesh(s, {0, 0, 0.5f}, {10, 10, 1.5f}, 1), 0, 0, 0, 1);
    s.set_emitter(0, {0, 0, 1}, bands);
    s.set_repetitive(1000, 10.0f, 10.0f);
    set_nadir_sensor(s, 16, 16, 10.0f, 5.0f);
    set_requirements(s, "thermal_surface", 0x4);
    s.build();
    test::install_source_domain(s, {{slab, {0, 0, 0.5f}, {10, 10, 1.5f}}}, 512);
    return slab;
}

ImageResult render_slab(const EmbreeSceneManager& s, int32_t spp, int32_t threads) {
    return embree::render_backward(s, test::backward_request(spp, 4, 5, threads, {true, false, false, 0}));
}

TEST(BackwardTurbidSample, ThermalImageOfAResidentSourceField) {
    // Leaves at 300 K with emissivity 1, LAI 2 (G = 1/2): a nadir ray meets a
    // leaf with probability 1 - exp(-1) and then sees B(10 um, 300 K).
    EmbreeSceneManager s;
    make_black_leaf_slab(s, 2.0f, {10000.0f});
    test::publish_thermal_source(s, {10000.0f}, {1.0f});
    const ImageResult field = render_slab(s, 64, 8);
    ASSERT_EQ(field.native_error_flags, 0);
    EXPECT_NEAR(planck_radiance(10000.0f, 300.0f), 9.92403e-3, 1e-7);
    const double expected = 9.92403e-3 * (1.0 - std::exp(-1.0));  // 6.2732e-3
    EXPECT_NEAR(mean(field.radiance), expected, 4.0 * mean_error(field));
    EXPECT_LT(mean_error(field), 0.01 * expected);

    const ImageResult one = render_slab(s, 64, 1);
    EXPECT_EQ(one.radiance, field.radiance);
    EXPECT_EQ(one.standard_error, field.standard_error);

    // The same leaves from the instance's thermal state: the same paths.
    EmbreeSceneManager instance;
    make_black_leaf_slab(instance, 2.0f, {10000.0f});
    instance.set_instance_turbid_thermal_state({0.0f, 300.0f}, {0.0f, 300.0f}, {0.0f, 0.5f}, {1.0f, 1.0f});
    const ImageResult state = render_slab(instance, 64, 8);
    EXPECT_NEAR(mean(state.radiance), mean(field.radiance), 1e-5 * expected);
}

TEST(BackwardTurbidSample, FluorescenceOfAResidentSourceFieldOnlyInSifOnlyMode) {
    // A thin slab (LAI 0.1) of leaves that all emit S = Y (top + bottom) M per
    // excitation band: a nadir ray meets one with probability 1 - exp(-0.05).
    EmbreeSceneManager s;
    make_black_leaf_slab(s, 0.1f, {740.0f});
    const test::SourceStateValues v;  // Y 0.02, top (1, 2), bottom (3, 4)
    test::publish_sif_source(s, {740.0f}, {0.1f, 0.2f}, {0.1f, 0.2f}, v);
    const double source = 0.02 * ((1 + 3) * 0.1 + (2 + 4) * 0.2);
    const double expected = source * (1.0 - std::exp(-0.05));
    struct Case {
        const char* mode;
        bool thermal, sif_only;
    } cases[] = {{"reflective", false, false}, {"thermal", true, false}, {"SIF-only", false, true}};
    for (const Case& c : cases) {
        s.set_thermal_mode(c.thermal, {740.0f});
        s.set_sif_only_mode(c.sif_only);
        const ImageResult r = render_slab(s, 256, 8);
        ASSERT_EQ(r.native_error_flags, 0) << c.mode;
        if (!c.sif_only) {
            EXPECT_EQ(mean(r.radiance), 0.0) << c.mode;
            continue;
        }
        EXPECT_NEAR(mean(r.radiance), expected, 4.0 * mean_error(r));
        EXPECT_LT(mean_error(r), 0.03 * expected);
    }
}

int thread_count() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// The thread count once it holds for 100 ms: Embree's task pool starts its
// workers on its own time after a build, which must not look like a worker
// of the render left running.
int settled_thread_count() {
    int last = thread_count();
    for (int held = 0, polls = 0; held < 10 && polls < 300; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int now = thread_count();
        held = now == last ? held + 1 : 0;
        last = now;
    }
    return last;
}

TEST(BackwardTurbidSample, AFieldThatCannotAnswerEndsTheRenderWithItsError) {
    EmbreeSceneManager s;
    make_black_leaf_slab(s, 2.0f, {10000.0f, 11000.0f});
    test::publish_thermal_source(s, {10000.0f}, {1.0f});  // one band of the scene's two
    const int before = settled_thread_count();
    try {
        render_slab(s, 4, 8);
        ADD_FAILURE() << "the render went through";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Turbid collision has no compatible resident spectral source");
    }
    EXPECT_EQ(settled_thread_count(), before);  // every worker was joined
}

// A homogeneous slab 2 m thick over nothing: absorption 0.3 per metre and
// an emitted source of 0.6 per metre; a vegetation box may overlap it.
ImageResult render_homogeneous_slab(bool with_vegetation) {
    EmbreeSceneManager s;
    s.set_num_bands(1);
    // absorption, scattering, asymmetry, source; sun irradiance
    s.upload_spectral_params({0.3f, 0.0f, 0.0f, 0.6f, 100.0f});
    test::add_slab_media(s, {{0.0f}, {0.5f}});
    s.set_homogeneous_medium(0, 0, 280.0f, 0.3f, 0.0f);
    test::add_slab(s, {-5, -5, 0}, {5, 5, 2}, 0);
    if (with_vegetation) test::add_slab(s, {-1, -1, 1}, {1, 1, 3}, 1);
    s.set_emitter(0, {0, 0, 1}, 4);
    set_nadir_sensor(s, 2, 2, 1.0f);
    set_requirements(s, "optical_surface", 0x1);
    s.build();
    return embree::render_backward(s, test::backward_request(2, 4, 5, 1, {}));
}

TEST(BackwardTurbidSample, AbsorbingHomogeneousMediumEmitsAndOverlapsAreRefused) {
    const ImageResult r = render_homogeneous_slab(false);
    ASSERT_EQ(r.native_error_flags, 0);
    const float expected = 0.6f * (1.0f - std::exp(-0.3f * 2.0f)) / 0.3f;
    for (float v : r.radiance) EXPECT_NEAR(v, expected, 1e-5f);
    EXPECT_EQ(render_homogeneous_slab(true).native_error_flags, 8);
}

TEST(BackwardTurbidSample, ConservativeScatteringKeepsAnIsotropicSky) {
    // Radiance L from every direction stays L inside a medium that only
    // scatters (any phase function), so every sample sees L exactly once the
    // roulette is out of reach.
    EmbreeSceneManager s;
    s.set_num_bands(1);
    // absorption, scattering, asymmetry, source; sun irradiance; sky
    s.upload_spectral_params({0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 10.0f});
    test::add_slab_media(s, {{0.0f}});
    s.set_homogeneous_medium(0, 0, 280.0f, 1.0f, 1.0f);
    test::add_slab(s, {-50, -50, 0}, {50, 50, 2}, 0);
    s.set_emitter(0, {0, 0, 1}, 4);
    s.set_sky(5);
    set_nadir_sensor(s, 4, 4, 2.0f);
    set_requirements(s, "optical_surface", 0x1);
    s.build();
    const ImageResult r =
        embree::render_backward(s, test::backward_request(4, 4, 1000, 2, {false, false, true, 0}));
    ASSERT_EQ(r.native_error_flags, 0);
    for (float v : r.radiance) EXPECT_NEAR(v, 10.0f, 1e-4f);
    const double scattered = std::accumulate(r.scattering_order.begin() + 16, r.scattering_order.end(), 0.0);
    EXPECT_GT(scattered, 16 * 10.0 * 0.5);  // most paths scatter (optical depth 2)
}

}  // namespace
