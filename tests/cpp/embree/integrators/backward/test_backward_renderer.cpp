#include "embree/integrators/backward/backward_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "../../scene_test_fixtures.h"
#include "common/contract/compiler_field_program_requirements.h"
#include "embree/embree_scene_manager.h"
#include "common/geometry/vector_math.h"
#include "embree/integrators/backward/backward_context.h"
#include "embree/integrators/backward/optical_image_buffers.h"

namespace {

using namespace tarn;
using tarn::embree::EmbreeSceneManager;

// A plane and a tilted transmitting panel above it under sun and a uniform sky:
// multiple scattering with real variance, so thread-count independence is tested on noise.
void make_scene(EmbreeSceneManager& s, bool periodic = false) {
    s.set_num_bands(2);
    s.upload_spectral_params({0.3f, 0.5f, 0.4f, 0.1f, 0.2f, 0.3f, 800.f, 900.f, 20.f, 30.f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceDiffuseTransmitterId);
    s.add_instance(test::add_square_mesh(s, 0.0f, 5.0f, 0), 0, 0, 0, 1);
    const float tilt[12] = {1, 0, 0, 0, 0, 0.8f, -0.6f, 0, 0, 0.6f, 0.8f, 1.0f};
    s.add_instance(test::add_square_mesh(s, 0.0f, 1.5f, 1), tilt);
    s.set_emitter(0, {0.3f, 0.2f, 0.9327379f}, 6);
    s.set_sky(8);
    if (periodic) s.set_repetitive(3, 6.0f, 5.0f);
    backend::SensorData sensor;
    sensor.type = 0;
    sensor.width = 12;
    sensor.height = 10;
    sensor.ortho_width = 6;
    sensor.ortho_height = 5;
    const float cam[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1};
    std::copy(cam, cam + 16, sensor.camera_to_world);
    s.set_sensor(sensor);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x1, false, 1, std::string(64, 'a')));
    s.build();
}

TEST(BackwardRenderer, ImagesDoNotDependOnTheThreadCount) {
    EmbreeSceneManager s;
    make_scene(s);
    requests::ProductRequest request{true, true, true, 2};
    const auto one = embree::render_backward(s, test::backward_request(6, 8, 1, 1, request));
    const auto eight = embree::render_backward(s, test::backward_request(6, 8, 1, 8, request));
    ASSERT_EQ(one.native_error_flags, 0);
    EXPECT_EQ(one.radiance, eight.radiance);
    EXPECT_EQ(one.standard_error, eight.standard_error);
    EXPECT_EQ(one.event_aov, eight.event_aov);
    EXPECT_EQ(one.scattering_order, eight.scattering_order);
    EXPECT_EQ(one.scattering_order_count, 4);
    double spread = 0.0;
    for (float se : one.standard_error) spread = std::max(spread, static_cast<double>(se));
    EXPECT_GT(spread, 0.0);  // the scene really is noisy
}

// Workers take tiles of one pass in any order; an image larger than a tile,
// cut unevenly, still adds every pixel's passes in pass order.
TEST(BackwardRenderer, ImagesOfManyTilesDoNotDependOnTheThreadCount) {
    EmbreeSceneManager s;
    make_scene(s);
    backend::SensorData sensor = s.sensor();
    sensor.width = 37;
    sensor.height = 21;
    s.set_sensor(sensor);
    requests::ProductRequest request{true, false, false, 0};
    const auto one = embree::render_backward(s, test::backward_request(5, 8, 1, 1, request));
    ASSERT_EQ(one.radiance.size(), 37u * 21u * 2u);
    for (const int threads : {3, 8}) {
        const auto many = embree::render_backward(s, test::backward_request(5, 8, 1, threads, request));
        EXPECT_EQ(one.radiance, many.radiance) << threads << " threads";
        EXPECT_EQ(one.standard_error, many.standard_error) << threads << " threads";
    }
}

TEST(BackwardRenderer, WorkersWithoutTilesStillFinish) {
    EmbreeSceneManager s;
    make_scene(s);
    int calls = 0;
    const auto r =
        embree::render_backward(s, test::backward_request(3, 4, 5, 64), [&](int64_t, int64_t, float) { ++calls; });
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(r.radiance.size(), 12u * 10u * 2u);
}

// The benchmarks' ray log: every query of the render, in order and packets
// as packets, with no effect on the image; a full log drops rays and says so;
// a render it cannot record in the order of one worker is refused.
TEST(BackwardRenderer, RayLogHoldsEveryQueryAndChangesNoImage) {
    for (const bool periodic : {false, true}) {
        EmbreeSceneManager s;
        make_scene(s, periodic);
        const auto request = test::backward_request(3, 8, 1, 1);
        embree::TracedRays counted;
        const auto plain = embree::render_backward(s, request, {}, &counted);
        ASSERT_GT(counted.shadow.load(), 0u);
        embree::RayLog log;
        log.rays.reserve(counted.closest + counted.shadow);
        embree::TracedRays logged;
        logged.log = &log;
        const auto recorded = embree::render_backward(s, request, {}, &logged);
        EXPECT_EQ(plain.radiance, recorded.radiance) << periodic;
        EXPECT_FALSE(log.overflow);
        ASSERT_EQ(log.rays.size(), counted.closest + counted.shadow);
        std::size_t shadow = 0;
        for (const embree::LoggedRay& r : log.rays) shadow += r.shadow ? 1 : 0;
        EXPECT_EQ(shadow, counted.shadow.load());
        EXPECT_FALSE(log.rays.front().shadow);  // a camera ray first
        // A packet's traced lanes follow each other in lane order, the first
        // saying how many there are; both kinds of query come as packets.
        std::size_t packet_rays[2] = {};
        for (std::size_t i = 0; i < log.rays.size();) {
            const embree::LoggedRay& first = log.rays[i];
            if (first.lane < 0) {
                ++i;
                continue;
            }
            ASSERT_GE(first.packet_lanes, 1);
            ASSERT_LE(i + first.packet_lanes, log.rays.size());
            for (std::size_t k = 1; k < first.packet_lanes; ++k) {
                const embree::LoggedRay& r = log.rays[i + k];
                ASSERT_GT(r.lane, log.rays[i + k - 1].lane);
                ASSERT_LT(r.lane, 8);
                ASSERT_EQ(r.shadow, first.shadow);
                ASSERT_EQ(r.packet_lanes, 0);
            }
            packet_rays[first.shadow ? 1 : 0] += first.packet_lanes;
            i += first.packet_lanes;
        }
        EXPECT_GT(packet_rays[0], 0u);
        EXPECT_GT(packet_rays[1], 0u);
        // Traced alone, every ray is a query of its own.
        embree::RayLog alone;
        alone.rays.reserve(log.rays.size());
        embree::TracedRays single{};
        single.log = &alone;
        single.single_rays = true;
        EXPECT_EQ(embree::render_backward(s, request, {}, &single).radiance, plain.radiance);
        ASSERT_EQ(alone.rays.size(), log.rays.size());
        EXPECT_TRUE(std::all_of(alone.rays.begin(), alone.rays.end(), [](const auto& r) { return r.lane < 0; }));
        ASSERT_EQ(log.item_starts.size(), 4u * 3u);  // 2 x 2 tiles of 8 pixels, 3 passes
        EXPECT_EQ(log.item_starts.front(), 0u);
        EXPECT_TRUE(std::is_sorted(log.item_starts.begin(), log.item_starts.end()));

        embree::RayLog small;
        small.rays.reserve(10);
        logged.log = &small;
        EXPECT_EQ(embree::render_backward(s, request, {}, &logged).radiance, plain.radiance);
        EXPECT_TRUE(small.overflow);
        EXPECT_EQ(small.rays.size(), 10u);
    }
    EmbreeSceneManager s;
    make_scene(s);
    embree::RayLog log;
    embree::TracedRays logged;
    logged.log = &log;
    EXPECT_THROW(embree::render_backward(s, test::backward_request(1, 8, 1, 2), {}, &logged), std::invalid_argument);
}

// Primary rays, and the first rays toward the sun, traced as packets find what
// one query per ray finds: images bit for bit those of a render that traces
// every ray alone, with every product, for
// orthographic and perspective views, a tilted instance, a periodic scene
// (whose sun rays go on through the copies) and a mesh with vertex normals.
TEST(BackwardRenderer, CameraPacketsGiveTheImagesOfSingleQueries) {
    struct Case {
        int32_t sensor_type;
        bool periodic;
        bool vertex_normals;
    };
    const Case cases[] = {{0, false, false}, {0, true, false}, {1, false, false}, {1, false, true}, {0, false, true}};
    for (const Case& c : cases) {
        EmbreeSceneManager s;
        make_scene(s, c.periodic);
        if (c.vertex_normals) {
            const float3 n[4] = {normalized(float3{0.2f, 0, 1}), normalized(float3{-0.1f, 0.1f, 1}), {0, 0, 1},
                                 normalized(float3{0, -0.3f, 1})};
            s.add_instance(test::add_square_mesh(s, 0.5f, 1.0f, 0, {n[0], n[1], n[2], n[3]}), 1.0f, -1.0f, 0.0f, 1);
        }
        backend::SensorData sensor = s.sensor();
        sensor.type = c.sensor_type;
        sensor.fov = 0.6f;
        sensor.width = 13;  // blocks of 4 x 2 pixels cut unevenly
        sensor.height = 9;
        s.set_sensor(sensor);
        s.build();
        const requests::ProductRequest products{true, true, true, 2};
        ASSERT_TRUE(embree::make_backward_context(s.rays("simulating an image"), 8, 1, products).camera_packets);
        const auto request = test::backward_request(3, 8, 1, 1, products);
        const auto packets = embree::render_backward(s, request);
        embree::TracedRays alone;
        alone.single_rays = true;
        const auto single = embree::render_backward(s, request, {}, &alone);
        ASSERT_EQ(packets.native_error_flags, 0);
        EXPECT_EQ(packets.radiance, single.radiance) << c.sensor_type << c.periodic << c.vertex_normals;
        EXPECT_EQ(packets.standard_error, single.standard_error);
        EXPECT_EQ(packets.event_aov, single.event_aov);
        EXPECT_EQ(packets.scattering_order, single.scattering_order);
    }
}

TEST(OpticalImageBuffers, StandardErrorOfTheMeanAndEqualSamples) {
    requests::ProductRequest request{true, false, false, 0};
    embree::product::OpticalImageBuffers buffers(1, request);
    embree::product::OpticalSampleRecord rec;
    for (double v : {1.0, 2.0, 4.0}) {
        rec.reset(1, request);
        rec.accumulate(0, 0, 0, request, v);
        rec.merge_into(buffers, 0, request);
    }
    embree::ImageResult r;
    embree::product::finalize_products(r, buffers, 3, request);
    EXPECT_FLOAT_EQ(r.radiance[0], 7.0f / 3.0f);
    EXPECT_NEAR(r.standard_error[0], std::sqrt((7.0 / 3.0) / 3.0), 1e-6);  // s^2 = 7/3
    embree::product::OpticalImageBuffers same(1, request);
    for (int i = 0; i < 3; ++i) {
        rec.reset(1, request);
        rec.accumulate(0, 0, 0, request, 0.1);
        rec.merge_into(same, 0, request);
    }
    embree::product::finalize_products(r, same, 3, request);
    EXPECT_EQ(r.standard_error[0], 0.0f);
}

}  // namespace
