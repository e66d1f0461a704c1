// The shader's next transport event against the host's on the same rays and
// streams: what ends the segment (escape, surface, boundary, tile exit or
// leaf collision), where, in which medium and through which boundary, and
// how many draws it took. Rays start with at most one medium around them, so
// the device's traversal order cannot change the colliding entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../lavapipe_device.h"
#include "../../float_words.h"
#include "../../scene_fixture.h"
#include "../../turbid_scenes.h"
#include "common/geometry/vector_math.h"
#include "common/transport/transport_events.h"
#include "embree/embree_scene_manager.h"
#include "embree/media/transport_query.h"
#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/scene/scene_tables.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn;

// Runs one transport event per ray in a compute shader and again on the host, and compares the two
// field by field. Both sides get the same scene from one builder, and the device also receives the
// host's table values as parameters. run_probe() packs the inputs, dispatches the shader and
// returns nine words for each ray: kind, distance, position in three words, medium, boundary key,
// tile axis and the next random number. The buffer size, the download and the test's indexing all
// depend on this stride.
constexpr uint32_t kStride = 9;

struct Ray {
    tarn::float3 origin;
    tarn::float3 direction;
};

using vulkan_test::float_word;
using vulkan_test::word_float;

// Uploads the scene tables, the parameters and the rays, dispatches the probe once and reads its
// answers back. The counts, tile size, height range and extent come from the host's tables `t`, so
// both sides walk with the same values; the geometry and media tables are packed from the device
// scene.
std::vector<uint32_t> run_probe(vulkan::VulkanContext& context, vulkan::VulkanSceneManager& scene,
                                const transport::TurbidSceneTables& t, const std::vector<Ray>& rays) {
    using namespace vulkan;
    const std::string pass = "transport event probe";
    const SceneTables tables = pack_scene_tables(scene, SceneTableOptions{pass, InstanceRows::normal, false, false, false});
    // The shader reads these as plain words, so floats go in by their bit pattern and the order
    // here is part of its interface.
    const std::vector<uint32_t> params = {static_cast<uint32_t>(t.media_count), static_cast<uint32_t>(t.material_media_count),
                                          static_cast<uint32_t>(t.num_repetitions), float_word(t.tile_width),
                                          float_word(t.tile_height), float_word(t.min_z), float_word(t.max_z),
                                          static_cast<uint32_t>(rays.size()), float_word(t.extent)};
    std::vector<GpuFloat4> ray_words;
    // Two four-component entries for each ray, origin then direction, so ray i starts at entry 2 *
    // i. The fourth component is filler.
    for (const Ray& r : rays) {
        ray_words.push_back({r.origin.x, r.origin.y, r.origin.z, 0.0f});
        ray_words.push_back({r.direction.x, r.direction.y, r.direction.z, 0.0f});
    }
    // The descriptor set takes the buffers by position, so their order must follow the shader's
    // bindings, and their number the 9 in the pass layout below. The output comes last because the
    // download reads buffers.back().
    std::vector<Buffer> buffers;
    buffers.push_back(pass_input_buffer(context, tables.positions, pass));
    buffers.push_back(pass_input_buffer(context, tables.triangles, pass));
    buffers.push_back(pass_input_buffer(context, tables.meshes, pass));
    buffers.push_back(pass_input_buffer(context, tables.instances, pass));
    buffers.push_back(pass_input_buffer(context, tables.media, pass));
    buffers.push_back(pass_input_buffer(context, tables.material_medium_ids, pass));
    buffers.push_back(pass_input_buffer(context, params, pass));
    buffers.push_back(pass_input_buffer(context, ray_words, pass));
    // The size is in bytes: nine words of 4 bytes for each ray.
    buffers.push_back(pass_zero_buffer(context, rays.size() * kStride * 4, pass));

    PassPipelines pipelines(context, PassLayout{PassCalls{pass}, true, 9, 0});
    const VkPipeline pipeline =
        pipelines.ensure(0, std::string(TARN_TEST_SHADER_DIRECTORY) + "/transport_event_probe.spv");
    const PassDescriptorSet set(pipelines, buffers, scene.top_level());
    context.immediate_submit([&](VkCommandBuffer cmd) {
        const VkDescriptorSet descriptor_set = set.set();
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
        bind_pass_sets(cmd, context, pipelines.layout(), descriptor_set);
        // Rounds up to whole groups of 8 rays: the 32 rays of the test need (32 + 7) / 8 = 4
        // groups, and 33 would need 5.
        vkCmdDispatch(cmd, static_cast<uint32_t>((rays.size() + 7) / 8), 1, 1);
        // Makes the shader's writes visible to the host; without it the download could read stale
        // memory.
        barrier_dispatch_to_host(cmd);
    });
    return download_values<uint32_t>(buffers.back(), rays.size() * kStride);
}

class TransportEventShader : public vulkan_test::LavapipeTest {};

TEST_F(TransportEventShader, AgreesWithTheHostEventOnTheSameRaysAndStreams) {
    embree::EmbreeSceneManager cpu;
    vulkan_test::build_turbid_walk_scene(cpu);
    vulkan::VulkanSceneManager gpu(context(), vulkan_test::module_trace_shader());
    vulkan_test::build_turbid_walk_scene(gpu);
    const transport::TurbidSceneTables tables = embree::turbid_scene_tables(cpu);
    const embree::EmbreeTransportQuery query{cpu.rays("tracing rays")};

    // The first five rays are picked by hand for particular endings and media; the loop below adds
    // 27 more, 32 in all.
    std::vector<Ray> rays = {
        {{5.0f, 5.0f, 10.0f}, {0, 0, -1}},                                // no media: the slab's top
        {{5.0f, 8.0f, 10.0f}, {0, 0, 1}},                                 // above, heading away: escape
        {{9.9f, 5.0f, 1.5f}, normalized(tarn::float3{1.0f, 0.0f, 0.01f})},   // in the slab, toward the tile wall
        {{7.5f, 7.5f, 0.5f}, normalized(tarn::float3{0.3f, 0.2f, 0.93f})},   // homogeneous box, its majorant
        {{5.5f, 1.0f, 0.5f}, normalized(tarn::float3{0.2f, 0.1f, -1.0f})},   // no media, down to the ground
    };
    // In the slab only, in many directions and streams: collisions and boundary exits alike.
    for (int k = 0; k < 27; ++k) {
        // The heading turns by 0.7 radians a step while its z part falls from 0.8 to -0.76 before
        // normalising, so the rays leave upwards as well as downwards.
        const float a = 0.7f * static_cast<float>(k);
        rays.push_back({{1.0f + 0.3f * static_cast<float>(k % 5), 6.0f + 0.1f * static_cast<float>(k), 1.2f + 0.06f * k},
                        normalized(tarn::float3{std::cos(a), std::sin(a), 0.8f - 0.06f * static_cast<float>(k)})});
    }
    const std::vector<uint32_t> out = run_probe(context(), gpu, tables, rays);
    int collisions = 0;
    for (std::size_t r = 0; r < rays.size(); ++r) {
        const uint32_t* o = out.data() + r * kStride;
        const std::string at = "ray " + std::to_string(r);
        transport::TurbidWalk<embree::EmbreeTransportQuery> w(query, tables, transport::kEventWalk, rays[r].origin,
                                                              rays[r].direction);
        // Has to run before the event is asked for: it fills w.active with the media around the
        // origin, which the next line counts.
        ASSERT_TRUE(w.find_media()) << at;
        // With two media around the origin, host and device could list them in different orders
        // and pick different colliding entries, so such a ray would make the comparison
        // meaningless.
        ASSERT_LE(w.active.count, 1) << at;
        // The stream is chosen by the ray's index, so the shader has to seed by the same index for
        // its draws to match.
        RNG rng = pixel_stream(r, 0);
        const transport::TransportEvent e = transport::next_transport_event(w, rng);
        EXPECT_EQ(o[0], static_cast<uint32_t>(e.kind)) << at;
        // The tolerance is 2e-4 up to a distance of 1 and grows with it beyond that: at distance
        // 10 it is 2e-3.
        EXPECT_NEAR(word_float(o[1]), e.distance, 2e-4f * std::max(1.0f, e.distance)) << at;
        // An escaping ray ends on nothing, so its position words are not compared.
        if (e.kind != transport::TransportEventKind::escape) {
            EXPECT_NEAR(word_float(o[2]), e.position.x, 2e-4f) << at;
            EXPECT_NEAR(word_float(o[3]), e.position.y, 2e-4f) << at;
            EXPECT_NEAR(word_float(o[4]), e.position.z, 2e-4f) << at;
        }
        EXPECT_EQ(static_cast<int32_t>(o[5]), e.medium) << at;
        EXPECT_EQ(static_cast<int32_t>(o[6]), e.boundary_key) << at;
        EXPECT_EQ(static_cast<int32_t>(o[7]), e.tile_axis) << at;
        // The probe's last word is the next number of its stream. It equals the host's next number
        // when both took the same count of draws, so an extra or missing draw shows up even if the
        // event agrees.
        EXPECT_EQ(o[8], rng.next_u32()) << at << " draws";
        collisions += e.kind == transport::TransportEventKind::collision ? 1 : 0;
    }
    // The table reaches both outcomes inside the media.
    EXPECT_GT(collisions, 3);
    // Of the 32 rays, 4 to 29 must collide, so neither collisions nor the other endings can drop
    // out of the test unnoticed.
    EXPECT_LT(collisions, 30);
}

}  // namespace
