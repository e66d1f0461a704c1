// The shader's turbid walk against the host's on the same scene: media
// containing a point, transmittance, the first segment, the sun path with
// its per-medium depths, visibility and hotspot, the combined free path, the
// leaf normal drawn at a collision, and the two capacity faults of the
// boundary query. The device traverses in its own order, so media sets
// compare as sets and per-entry values by instance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../../lavapipe_device.h"
#include "../../float_words.h"
#include "../../scene_fixture.h"
#include "../../turbid_scenes.h"
#include "common/geometry/vector_math.h"
#include "common/media/leaf_normal_sampling.h"
#include "common/transport/turbid_sun_path.h"
#include "common/transport/turbid_transmittance.h"
#include "embree/embree_scene_manager.h"
#include "embree/media/transport_query.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/scene/scene_tables.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn;

constexpr uint32_t kStride = 52;
// The straight walks count this much of their media behind the origin (turbid_walk_probe.comp).
constexpr float kLeadIn = 0.25f;

struct ProbeRay {
    tarn::float3 origin;
    tarn::float3 direction;
    int32_t band = -1;  // of the sun path
};

using vulkan_test::float_word;
using vulkan_test::word_float;

// The probe's words for every ray, run on the device scene with the host
// scene's tables.
std::vector<uint32_t> run_probe(vulkan::VulkanContext& context, vulkan::VulkanSceneManager& scene,
                                const transport::TurbidSceneTables& t, const std::vector<ProbeRay>& rays) {
    using namespace vulkan;
    const std::string pass = "turbid walk probe";
    SceneTables tables = pack_scene_tables(scene, SceneTableOptions{pass, InstanceRows::normal, false, false, false});
    const std::vector<uint32_t> params = {static_cast<uint32_t>(t.media_count),
                                          static_cast<uint32_t>(t.material_media_count),
                                          static_cast<uint32_t>(t.num_repetitions),
                                          float_word(t.tile_width),
                                          float_word(t.tile_height),
                                          float_word(t.min_z),
                                          float_word(t.max_z),
                                          t.has_homogeneous ? 1u : 0u,
                                          static_cast<uint32_t>(t.bands),
                                          static_cast<uint32_t>(rays.size()),
                                          static_cast<uint32_t>(t.spectral_size),
                                          float_word(t.extent)};
    std::vector<GpuFloat4> ray_words;
    for (const ProbeRay& r : rays) {
        ray_words.push_back({r.origin.x, r.origin.y, r.origin.z, static_cast<float>(r.band)});
        ray_words.push_back({r.direction.x, r.direction.y, r.direction.z, 0.0f});
    }
    std::vector<Buffer> buffers;
    buffers.push_back(pass_input_buffer(context, tables.positions, pass));
    buffers.push_back(pass_input_buffer(context, tables.triangles, pass));
    buffers.push_back(pass_input_buffer(context, tables.meshes, pass));
    buffers.push_back(pass_input_buffer(context, tables.instances, pass));
    buffers.push_back(pass_input_buffer(context, tables.media, pass));
    buffers.push_back(pass_input_buffer(context, tables.material_medium_ids, pass));
    buffers.push_back(pass_input_buffer(context, tables.spectral, pass));
    buffers.push_back(pass_input_buffer(context, params, pass));
    buffers.push_back(pass_input_buffer(context, ray_words, pass));
    buffers.push_back(pass_zero_buffer(context, rays.size() * kStride * 4, pass));

    PassPipelines pipelines(context, PassLayout{PassCalls{pass}, true, 10, 0});
    // Built unoptimised, as the turbid render pipelines are: the walk takes the compiler long otherwise.
    const VkPipeline pipeline = pipelines.ensure(0, std::string(TARN_TEST_SHADER_DIRECTORY) + "/turbid_walk_probe.spv",
                                                 "main", "", VK_PIPELINE_CREATE_DISABLE_OPTIMIZATION_BIT);
    const PassDescriptorSet set(pipelines, buffers, scene.top_level());
    context.immediate_submit([&](VkCommandBuffer cmd) {
        const VkDescriptorSet descriptor_set = set.set();
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
        bind_pass_sets(cmd, context, pipelines.layout(), descriptor_set);
        vkCmdDispatch(cmd, static_cast<uint32_t>((rays.size() + 7) / 8), 1, 1);
        barrier_dispatch_to_host(cmd);
    });
    return download_values<uint32_t>(buffers.back(), rays.size() * kStride);
}

std::map<int32_t, int32_t> media_by_instance(const transport::ActiveTurbidMedia& a) {
    std::map<int32_t, int32_t> m;
    for (int32_t k = 0; k < a.count; ++k) m[a.instance_ids[k]] = a.medium_ids[k];
    return m;
}

void expect_close(float device, float host, const std::string& what) {
    EXPECT_NEAR(device, host, 2e-4f * std::max(1.0f, std::fabs(host))) << what;
}

class TurbidWalkShader : public vulkan_test::LavapipeTest {};

TEST_F(TurbidWalkShader, AgreesWithTheHostWalkOnTheSameRays) {
    embree::EmbreeSceneManager cpu;
    vulkan_test::build_turbid_walk_scene(cpu);
    vulkan::VulkanSceneManager gpu(context(), vulkan_test::module_trace_shader());
    vulkan_test::build_turbid_walk_scene(gpu);
    const transport::TurbidSceneTables tables = embree::turbid_scene_tables(cpu);
    const embree::EmbreeTransportQuery query{cpu.rays("tracing rays")};
    const tarn::float3 view = normalized(tarn::float3{0.3f, -0.2f, 1.0f});

    const std::vector<ProbeRay> rays = {
        {{3.5f, 3.5f, 2.5f}, {0, 0, 1}},                                 // in both leaf media, up and out
        {{3.5f, 3.5f, 3.5f}, normalized(tarn::float3{0, 0.7f, -0.7f})},      // box only, down through the slab
        {{1.0f, 1.0f, 2.0f}, normalized(tarn::float3{0.6f, 0.3f, 0.74f})},   // slab, across tile walls
        {{7.5f, 7.5f, 0.5f}, normalized(tarn::float3{0.3f, 0.2f, 0.93f})},   // homogeneous, majorant
        {{8.0f, 2.0f, 1.5f}, normalized(tarn::float3{0.5f, 0.0f, 0.866f}), 0},  // banded sun path
        {{7.5f, 7.5f, 0.5f}, normalized(tarn::float3{-0.5f, 0.1f, 0.85f}), 1},  // banded, from the homogeneous box
        {{9.9f, 5.0f, 2.0f}, normalized(tarn::float3{1.0f, 0.0f, 0.01f})},   // along the slab until the wraps run out
        {{9.99996f, 5.0f, 2.0f}, normalized(tarn::float3{0.5f, 0.0f, 0.866f}), 0},  // closer to the wall it leaves by than a ray's
                                                                                  // minimum distance: wraps at once
        {{5.0f, 5.0f, 12.0f}, {0, 0, 1}},                                // above the scene, heading away
        {{3.5f, 3.5f, 10.0f}, {0, 0, -1}},                               // from above down to the ground
    };
    const std::vector<uint32_t> out = run_probe(context(), gpu, tables, rays);

    for (std::size_t r = 0; r < rays.size(); ++r) {
        const ProbeRay& ray = rays[r];
        const uint32_t* o = out.data() + r * kStride;
        const std::string at = "ray " + std::to_string(r);
        RNG rng = pixel_stream(r, 0);
        const tarn::float3 leaf = sample_leaf_normal(static_cast<int32_t>(r % 6), ray.direction, rng);
        expect_close(word_float(o[48]), leaf.x, at + " leaf x");
        expect_close(word_float(o[49]), leaf.y, at + " leaf y");
        expect_close(word_float(o[50]), leaf.z, at + " leaf z");
        EXPECT_EQ(o[51], rng.next_u32()) << at << " draws";
        transport::ActiveTurbidMedia found;
        const uint32_t code = query.media_containing(ray.origin, ray.direction, 0.0f, found);
        ASSERT_EQ(o[0], code) << at;
        ASSERT_EQ(static_cast<int32_t>(o[1]), found.count) << at;
        transport::ActiveTurbidMedia device_found;
        for (uint32_t k = 0; k < o[1]; ++k)
            device_found.toggle(static_cast<int32_t>(o[2 + k]), static_cast<int32_t>(o[10 + k]));
        ASSERT_EQ(media_by_instance(device_found), media_by_instance(found)) << at;

        uint32_t fault = 0;
        transport::TurbidWalk<embree::EmbreeTransportQuery> straight(query, tables, transport::kEventWalk,
                                                                     ray.origin, ray.direction);
        straight.lead_in = kLeadIn;
        const float t = transport::walk_transmittance(straight, fault);
        expect_close(word_float(o[18]), t, at + " transmittance");
        EXPECT_EQ(o[19], fault) << at;

        transport::TurbidWalk<embree::EmbreeTransportQuery> w(query, tables, transport::kEventWalk, ray.origin,
                                                              ray.direction);
        w.active = found;
        const transport::Segment s = w.next();
        EXPECT_EQ(o[20], static_cast<uint32_t>(s.end)) << at;
        expect_close(word_float(o[21]), s.length, at + " segment length");
        EXPECT_EQ(static_cast<int32_t>(o[22]), s.medium) << at;

        // The observation: the device's found set in its order, entered 0.5 before.
        transport::ActiveTurbidMedia observation = device_found;
        for (int32_t k = 0; k < observation.count; ++k) observation.path_lengths[k] = 0.5f;
        const transport::TurbidSunPath path =
            transport::trace_turbid_sun_path(query, tables, ray.direction, &observation, ray.band, ray.origin, found,
                                             kLeadIn);
        expect_close(word_float(o[23]), path.optical_depth, at + " optical depth");
        EXPECT_EQ(o[24], path.blocked ? 1u : 0u) << at;
        EXPECT_EQ(o[25], path.fault) << at;
        for (int32_t k = 0; k < observation.count; ++k) {
            expect_close(word_float(o[26 + k]), path.slot_distance[k], at + " slot distance");
            expect_close(word_float(o[34 + k]), path.slot_optical_depth[k], at + " slot depth");
        }
        const transport::TurbidVisibility v = transport::turbid_visibility(
            query, tables, ray.direction, ray.origin, ray.band, found, &observation, view, kLeadIn);
        expect_close(word_float(o[42]), v.plain, at + " plain");
        expect_close(word_float(o[43]), v.hotspot, at + " hotspot");
        EXPECT_EQ(o[44], v.fault | (v.blocked ? 0x80000000u : 0u)) << at;

        const CombinedFreePath free = sample_combined_free_path(tables.media, tables.media_count, found.medium_ids,
                                                                found.count, ray.direction, 0.3f, 0.6f);
        expect_close(word_float(o[45]), free.distance, at + " free path");
        expect_close(word_float(o[47]), free.sigma_total, at + " extinction");
        if (found.count <= 1) {
            EXPECT_EQ(static_cast<int32_t>(o[46]), free.medium_id) << at;
        }
    }
}

// The media containing a point 5e-5 below a medium's top, looking up. In a
// scene of vegetation media alone the host finds them by closest hits past
// 1e-4 and sees no boundary that near (the point is about to leave by it, and
// a walk from there, tracing past 1e-4 too, does not meet it); with a
// homogeneous medium in the scene one boundary query from the point sees it.
// The device finds the same media in both.
TEST_F(TurbidWalkShader, MediaContainingAPointSeeTheBoundariesTheHostSees) {
    struct Case {
        bool homogeneous;  // the walk scene, else the capacity scene's first cube
        ProbeRay ray;
        std::map<int32_t, int32_t> media;  // instance to medium
    };
    const Case cases[] = {
        {false, {{0.1f, 0.1f, 0.19995f}, {0, 0, 1}}, {}},
        {false, {{0.1f, 0.1f, 0.1f}, {0, 0, 1}}, {{0, 0}}},
        {true, {{8.0f, 8.0f, 2.99995f}, {0, 0, 1}}, {{1, 0}}},
    };
    for (const Case& c : cases) {
        const auto build = [&](auto& s) {
            if (c.homogeneous) vulkan_test::build_turbid_walk_scene(s);
            else vulkan_test::build_turbid_capacity_scene(s);
        };
        embree::EmbreeSceneManager cpu;
        build(cpu);
        vulkan::VulkanSceneManager gpu(context(), vulkan_test::module_trace_shader());
        build(gpu);
        const embree::EmbreeTransportQuery query{cpu.rays("tracing rays")};
        const std::vector<uint32_t> out = run_probe(context(), gpu, embree::turbid_scene_tables(cpu), {c.ray});
        const std::string at = "z " + std::to_string(c.ray.origin.z);
        transport::ActiveTurbidMedia found;
        ASSERT_EQ(query.media_containing(c.ray.origin, c.ray.direction, 0.0f, found), 0u) << at;
        EXPECT_EQ(media_by_instance(found), c.media) << at;
        ASSERT_EQ(out[0], 0u) << at;
        transport::ActiveTurbidMedia device_found;
        for (uint32_t k = 0; k < out[1]; ++k)
            device_found.toggle(static_cast<int32_t>(out[2 + k]), static_cast<int32_t>(out[10 + k]));
        EXPECT_EQ(media_by_instance(device_found), c.media) << at;
    }
}

TEST_F(TurbidWalkShader, BoundaryQueryRefusesWhatItCannotHold) {
    embree::EmbreeSceneManager cpu;
    vulkan_test::build_turbid_capacity_scene(cpu);
    vulkan::VulkanSceneManager gpu(context(), vulkan_test::module_trace_shader());
    vulkan_test::build_turbid_capacity_scene(gpu);
    const transport::TurbidSceneTables tables = embree::turbid_scene_tables(cpu);
    const embree::EmbreeTransportQuery query{cpu.rays("tracing rays")};
    const std::vector<ProbeRay> rays = {
        {{-1.0f, 0.1f, 0.1f}, {1, 0, 0}},      // 130 boundary instances ahead
        {{0.01f, 5.02f, 0.03f}, {1, 0, 0}},    // inside 9 nested media
        {{-1.0f, 0.1f, 0.1f}, {-1, 0, 0}},     // nothing ahead
    };
    const std::vector<uint32_t> out = run_probe(context(), gpu, tables, rays);
    const uint32_t expected[] = {backend::kBoundaryQueryCapacityExceeded, backend::kActiveRegionCapacityExceeded, 0u};
    for (std::size_t r = 0; r < rays.size(); ++r) {
        transport::ActiveTurbidMedia found;
        EXPECT_EQ(query.media_containing(rays[r].origin, rays[r].direction, 0.0f, found), expected[r]) << r;
        EXPECT_EQ(out[r * kStride], expected[r]) << r;
    }
}

}  // namespace
