// The device programs' ray query, run in the twin over acceleration
// structures built through the test library: the closest hit the radiance
// programs fill and the occlusion the shadow programs report, against the
// CPU scene's answers for the same rays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"
#include "embree/integrators/backward/backward_context.h"
#include "embree/integrators/backward/backward_sample_start.h"
#include "embree/integrators/backward/four_component_classification.h"
#include "optix/device/device_buffer.h"
#include "optix/programs/backward_start_view.h"
#include "optix/programs/device_api.h"
#include "optix/programs/optix_ray_query.h"
#include "tests/cpp/optix/emulation/twin_build_fixture.h"

namespace {

namespace twin = tarn::optix::twin;
using tarn::float3;
using tarn::backend::RayHit;
using tarn::optix::PipelineVariant;

// Flat arrays as the OptiX build input takes them: three floats per vertex and three indices per
// triangle. place() regroups them for the CPU scene.
struct Mesh {
    std::vector<float> vertices;
    std::vector<int> indices;
};
// Two triangles sharing the diagonal from (-1, -1) to (1, 1), at height z.
Mesh square(float z) { return {{-1, -1, z, 1, -1, z, 1, 1, z, -1, 1, z}, {0, 1, 2, 0, 2, 3}}; }

struct QueryRay {
    float3 origin, direction;
    float tmax = 1e30f;
};
struct Answer {
    RayHit hit;
    bool blocked = false;
};

// A program is registered as a plain function without an argument of ours, so its inputs and
// outputs pass through this global. place() sets the traversable, run() sets the rays and sizes
// the answers, and SetUp resets it all between tests.
struct QueryWorld {
    tarn::optix::programs::OptixRayQuery query;
    std::vector<QueryRay> rays;
    std::vector<Answer> answers;
} g_world;

// Launched with one index per ray in a single row. Each index writes only its own answer, so the
// order in which the launch visits them cannot change the result.
void query_raygen() {
    const unsigned i = tarn::optix::device::launch_index_x();
    const QueryRay& r = g_world.rays[i];
    g_world.answers[i].hit = g_world.query.closest(r.origin, r.direction, tarn::kRayTMin, r.tmax);
    g_world.answers[i].blocked = g_world.query.blocked(r.origin, r.direction, tarn::kRayTMin, r.tmax);
}

// The sample starts of one pass, made by the programs' view of the scene
// record at each launch index.
struct StartWorld {
    tarn::optix::SceneData scene;
    int32_t pass = 0;
    std::vector<tarn::transport::BackwardSampleStart> starts;
    // A char per launch index and not vector<bool>, which packs several flags into one byte: here
    // each index writes an element of its own.
    std::vector<char> began;
} g_starts;

// Stores the start of pixel (x, y) at x + y * width. The width comes from the sensor in g_starts
// and must equal the launch width given to run_starts, which sizes the arrays. The view also takes
// g_world.query, so place() has to run before this is launched.
void start_raygen() {
    const unsigned x = tarn::optix::device::launch_index_x(), y = tarn::optix::device::launch_index_y();
    const int32_t width = g_starts.scene.sensor.width;
    const std::size_t i = static_cast<std::size_t>(x + y * static_cast<unsigned>(width));
    const tarn::optix::programs::LaunchStartView view{g_starts.scene, g_world.query};
    g_starts.began[i] = tarn::transport::begin_backward_path(view, static_cast<int32_t>(x), static_cast<int32_t>(y),
                                                             width, g_starts.pass, g_starts.starts[i]);
}

// place() puts the same meshes and instances into OptiX structures and into cpu_; run() or
// run_starts() then launches a test raygen over them, and the tests compare what it left in the
// globals with the CPU's answers.
class OptixRayQueryTwin : public tarn::test::TwinBuildTest {
protected:
    void SetUp() override {
        TwinBuildTest::SetUp();
        twin::clear_programs();
        tarn::optix::device::register_twin_programs();
        // Must follow the registration of the device programs, so that this function takes the
        // name over from the real backward raygen. The other registered programs remain the
        // device's own, which is what the query is tested through.
        twin::register_program("__raygen__backward", &query_raygen);
        g_world = QueryWorld{};
        simulator().ensure_backward_pipeline(false, false, false, false, false);
    }
    void TearDown() override {
        // Takes the test's raygen functions out of the table, so that a later test in the same
        // process cannot launch them by name.
        twin::clear_programs();
        TwinBuildTest::TearDown();
    }


    // One instance of each mesh per transform; mesh k has material 10 + k.
    void place(const std::vector<Mesh>& meshes, const std::vector<std::pair<int, std::vector<float>>>& placements) {
        std::vector<OptixTraversableHandle> handles;
        // One record per mesh, not per instance: instances of the same mesh share it through
        // sbtOffset.
        std::vector<tarn::optix::HitGroupBytes> records(meshes.size());
        for (std::size_t k = 0; k < meshes.size(); ++k) {
            const Mesh& m = meshes[k];
            vertex_buffers_.push_back(upload(m.vertices));
            const CUdeviceptr indices = upload(m.indices);
            OptixBuildInput input{};
            input.type = OPTIX_BUILD_INPUT_TYPE_TRIANGLES;
            // OptiX wants the address of an array of buffer addresses. It points into the member
            // vector, so this element must not move before the build has read it.
            input.triangleArray.vertexBuffers = &vertex_buffers_.back();
            input.triangleArray.numVertices = static_cast<unsigned>(m.vertices.size() / 3);
            input.triangleArray.vertexFormat = OPTIX_VERTEX_FORMAT_FLOAT3;
            input.triangleArray.indexBuffer = indices;
            input.triangleArray.numIndexTriplets = static_cast<unsigned>(m.indices.size() / 3);
            input.triangleArray.indexFormat = OPTIX_INDICES_FORMAT_UNSIGNED_INT3;
            // With one SBT record the build input needs one flags entry. The value 0 sets no
            // geometry flag.
            input.triangleArray.flags = &kGeometryFlags;
            input.triangleArray.numSbtRecords = 1;
            handles.push_back(build(input));
            tarn::optix::HitGroupData data;
            // The hit programs find the mesh through these raw device addresses, so the uploaded
            // buffers must outlive the launches. The vertices and indices are the same ones the
            // acceleration structure was built from.
            data.vertices = static_cast<std::uint64_t>(vertex_buffers_.back());
            data.indices = static_cast<std::uint64_t>(indices);
            data.material_id = static_cast<int32_t>(10 + k);
            static_assert(sizeof(data) <= sizeof(records[k].bytes));
            std::memcpy(records[k].bytes, &data, sizeof(data));

            // The same mesh for the CPU scene. Meshes are added in the order of k, because
            // add_instance below names them by that position.
            std::vector<float3> v;
            for (std::size_t i = 0; i < m.vertices.size(); i += 3)
                v.push_back({m.vertices[i], m.vertices[i + 1], m.vertices[i + 2]});
            std::vector<tarn::int3> x;
            for (std::size_t i = 0; i < m.indices.size(); i += 3)
                x.push_back({m.indices[i], m.indices[i + 1], m.indices[i + 2]});
            cpu_.add_mesh(v, {}, x, static_cast<int32_t>(10 + k), {});
        }
        std::vector<OptixInstance> instances;
        std::vector<int32_t> offsets;  // of each instance's primitives in the scene's state arrays
        int32_t primitives = 0;
        for (std::size_t k = 0; k < placements.size(); ++k) {
            // A running sum of triangle counts. With five placements of two-triangle squares the
            // offsets are 0, 2, 4, 6 and 8, so the second triangle of instance 3 has the global
            // index 7.
            offsets.push_back(primitives);
            primitives += static_cast<int32_t>(meshes[static_cast<std::size_t>(placements[k].first)].indices.size() / 3);
            OptixInstance inst{};
            // Copies 12 floats, a 3x4 matrix by rows with the translation in the last column. Each
            // placement must hold at least that many.
            std::memcpy(inst.transform, placements[k].second.data(), sizeof(inst.transform));
            // The id is the position in the placement list, the same order in which cpu_ receives
            // its instances, so that instance ids can be compared.
            inst.instanceId = static_cast<unsigned>(k);
            // Each mesh takes up kRayTypeCount consecutive entries of the table, one per ray type,
            // so mesh k's entries start at kRayTypeCount * k. An offset of just k would pick
            // another mesh's or ray type's record.
            inst.sbtOffset = tarn::optix::programs::kRayTypeCount * static_cast<unsigned>(placements[k].first);
            // All eight bits are set, so no ray with a nonzero visibility mask skips the instance.
            inst.visibilityMask = 0xff;
            inst.traversableHandle = handles[static_cast<std::size_t>(placements[k].first)];
            instances.push_back(inst);
            cpu_.add_instance(placements[k].first, placements[k].second.data());
        }
        OptixBuildInput input{};
        input.type = OPTIX_BUILD_INPUT_TYPE_INSTANCES;
        input.instanceArray.instances = upload(instances);
        input.instanceArray.numInstances = static_cast<unsigned>(instances.size());
        g_world.query.traversable = build(input);
        params_.scene.instance_primitive_offsets = static_cast<std::uint64_t>(upload(offsets));
        params_.scene.instance_count = static_cast<uint32_t>(offsets.size());
        cpu_.build();
        simulator().build_sbt({records.data(), records.size()});
    }

    // Needs place() first, for the traversable and the shader table. The answers are reset on
    // every call, so a launch that skipped an index would leave a default answer and not one from
    // the run before.
    std::vector<Answer> run(const std::vector<QueryRay>& rays) {
        g_world.rays = rays;
        g_world.answers.assign(rays.size(), Answer{});
        // One pixel is enough whatever the number of rays: query_raygen writes to g_world and not
        // to the image buffers.
        simulator().allocate_buffers(1, 1);
        simulator().launch(simulator().pipeline(PipelineVariant::backward_passive_sampled),
                           simulator().table(PipelineVariant::backward_passive_sampled), params_,
                           static_cast<unsigned>(rays.size()), 1, context_->stream);
        return g_world.answers;
    }

    void run_starts(unsigned width, unsigned height) {
        // Takes over the name that SetUp gave to query_raygen, although the pipeline already
        // exists. This relies on the twin running whatever is registered under the name at launch.
        // A test that calls run() after this would have to register query_raygen again.
        twin::register_program("__raygen__backward", &start_raygen);
        g_starts.starts.assign(width * height, {});
        g_starts.began.assign(width * height, 0);
        simulator().allocate_buffers(1, 1);
        // Default launch parameters will do, since start_raygen takes the scene from g_starts and
        // the query from g_world.
        simulator().launch(simulator().pipeline(PipelineVariant::backward_passive_sampled),
                           simulator().table(PipelineVariant::backward_passive_sampled), tarn::optix::LaunchParams{},
                           width, height, context_->stream);
    }

    static constexpr unsigned kGeometryFlags = 0;
    // Filled by place() with the instance offsets and count; run() launches with it and the
    // four-component test starts from a copy.
    tarn::optix::LaunchParams params_{};
    std::vector<CUdeviceptr> vertex_buffers_;
    tarn::embree::EmbreeSceneManager cpu_;

public:
    // The reserve keeps the elements at fixed addresses while up to 16 meshes are added, so
    // pointers to them given to build inputs stay valid.
    OptixRayQueryTwin() { vertex_buffers_.reserve(16); }
};

void expect_near3(const float3& a, const float3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Scaled, rotated and mirrored instances, rays from above, below, cut short
// by their interval, and missing: every answer the CPU's.
TEST_F(OptixRayQueryTwin, ClosestHitAndOcclusionAreTheCpuScenes) {
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Doubles the square and moves it to x in [3, 7], y in [-2, 2] at z = 3.
    const std::vector<float> scaled = {2, 0, 0, 5, 0, 2, 0, 0, 0, 0, 2, 3};
    // A quarter turn about z, centred on x = -5: mesh (x, y) goes to (-y - 5, x). It shows whether
    // positions and normals are taken through the instance transform.
    const std::vector<float> rotated = {0, -1, 0, -5, 1, 0, 0, 0, 0, 0, 1, 0};
    // Maps z to 1 - z, so the square at height 1 lands at z = 0 around x = 10. The negative
    // determinant reverses the winding, the case where the front and back of a face are easily
    // confused.
    const std::vector<float> mirrored = {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, -1, 1};
    place({square(0.0f), square(1.0f)}, {{0, identity}, {1, identity}, {0, scaled}, {0, rotated}, {1, mirrored}});
    std::vector<QueryRay> rays;
    // Two x values over each place and one, 20, that misses. None of these rays meets the diagonal
    // shared by the two triangles, where either could be the answer: x = 4.6 on the scaled square
    // is -0.2 in the mesh, against y of -0.3 and 0.225.
    for (float x : {-0.7f, 0.3f, 4.6f, 6.2f, -4.8f, -5.3f, 9.6f, 10.4f, 20.0f})
        for (float y : {-0.6f, 0.45f}) rays.push_back({{x, y, 10.0f}, {0, 0, -1}});
    rays.push_back({{0.3f, 0.2f, -10.0f}, {0, 0, 1}});         // a back face from below
    // From z = 10 a length of 8.5 ends at z = 1.5, above the squares at 1 and 0, while 9.5 ends at
    // 0.5, between them, so the next ray hits at t = 9.
    rays.push_back({{0.3f, 0.2f, 10.0f}, {0, 0, -1}, 8.5f});   // stops short of both squares
    rays.push_back({{0.3f, 0.2f, 10.0f}, {0, 0, -1}, 9.5f});   // reaches the upper one only
    rays.push_back({{-3.0f, 0.1f, 0.5f}, {0.6f, 0.0f, 0.8f}});  // oblique
    for (unsigned long long seed : {0ull, 7ull}) {  // launch in order and shuffled
        library_.shuffle_launches(seed);
        const std::vector<Answer> answers = run(rays);
        const tarn::embree::SceneRays traced = cpu_.rays("tracing rays");
        for (std::size_t i = 0; i < rays.size(); ++i) {
            SCOPED_TRACE("ray " + std::to_string(i) + " seed " + std::to_string(seed));
            const QueryRay& r = rays[i];
            const RayHit cpu = traced.trace_ray(r.origin, r.direction, tarn::kRayTMin, r.tmax, false);
            const RayHit& hit = answers[i].hit;
            // Compared before the loop skips misses, so a ray that hits nothing must also be
            // reported as not blocked.
            EXPECT_EQ(answers[i].blocked, traced.trace_shadow(r.origin, r.direction, tarn::kRayTMin, r.tmax));
            ASSERT_EQ(hit.hit, cpu.hit);
            if (!cpu.hit) continue;
            // Distance and ids must match exactly, while position and normals, which come from
            // further arithmetic, get a small tolerance.
            EXPECT_EQ(hit.t, cpu.t);
            EXPECT_EQ(hit.instance_id, cpu.instance_id);
            EXPECT_EQ(hit.primitive_id, cpu.primitive_id);
            EXPECT_EQ(hit.global_primitive_id, cpu.global_primitive_id);
            EXPECT_EQ(hit.material_id, cpu.material_id);
            EXPECT_EQ(hit.is_back_face, cpu.is_back_face);
            expect_near3(hit.position, cpu.position, 1e-5f);
            expect_near3(hit.geometric_normal, cpu.geometric_normal, 1e-6f);
            expect_near3(hit.normal, cpu.normal, 1e-6f);
        }
    }
    library_.shuffle_launches(0);
}

// Each pixel's random stream, primary ray and cone weight are the CPU's,
// whatever order the launch visits pixels in: perspective, cone (sun inside
// the field), periodic orthographic with terrain following over the placed
// squares.
TEST_F(OptixRayQueryTwin, SampleStartsAreTheCpusInEveryLaunchOrder) {
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // The second square covers [-0.5, 1.5] in x and y at z = 0.25 and overlaps the first, so the
    // ground height under the camera is 0.25 for some points and 0 for others.
    const std::vector<float> raised = {1, 0, 0, 0.5f, 0, 1, 0, 0.5f, 0, 0, 1, 0.25f};
    place({square(0.0f)}, {{0, identity}, {0, raised}});
    struct Case {
        const char* name;
        tarn::backend::SensorType type;
        float fov, ortho;
        int repetitions;
        bool terrain;
    };
    const Case cases[] = {
        {"perspective", tarn::backend::SensorType::Perspective, 0.6f, 0.0f, 0, false},
        {"cone", tarn::backend::SensorType::Cone, 0.5f, 0.0f, 0, false},
        {"periodic orthographic on terrain", tarn::backend::SensorType::Orthographic, 0.0f, 3.0f, 2, true},
    };
    // Unit length: 0.1^2 + 0.99498744^2 = 1. It is tilted about 0.1 rad from the vertical.
    const float sun[3] = {0.0f, 0.1f, 0.99498744f};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        tarn::backend::SensorData sensor;
        sensor.type = static_cast<int32_t>(k.type);
        sensor.width = 6;
        sensor.height = 5;
        sensor.fov = k.fov;
        sensor.ortho_width = sensor.ortho_height = k.ortho;
        // Looking down from 5 above (0.2, 0.1), slightly tilted.
        const float camera[16] = {1, 0, 0, 0.2f, 0, 0.995f, -0.0998f, 0.1f, 0, 0.0998f, 0.995f, 5.0f, 0, 0, 0, 1};
        std::copy(std::begin(camera), std::end(camera), sensor.camera_to_world);

        // The CPU context and the scene record below describe one and the same setup in two forms.
        // A value changed in one must be changed in the other, or the starts differ for a reason
        // that has nothing to do with the programs.
        tarn::embree::BackwardContext cpu;
        cpu.rays = cpu_.rays("simulating an image");
        cpu.sensor = sensor;
        cpu.width = sensor.width;
        cpu.height = sensor.height;
        cpu.sun = {sun[0], sun[1], sun[2]};
        cpu.repetition.num_repetitions = k.repetitions;
        cpu.repetition.scene_x_size = cpu.repetition.scene_y_size = 2.0f;
        cpu.scene_max_z = 0.25f;
        cpu.terrain_following = k.terrain;

        g_starts.scene = tarn::optix::SceneData{};
        g_starts.scene.sensor = sensor;
        std::copy(std::begin(sun), std::end(sun), g_starts.scene.sun_direction);
        g_starts.scene.repetitions = k.repetitions;
        g_starts.scene.scene_size_x = g_starts.scene.scene_size_y = 2.0f;
        g_starts.scene.scene_max[2] = 0.25f;
        g_starts.scene.terrain_following = k.terrain ? 1 : 0;
        for (int32_t pass : {0, 3}) {
            for (unsigned long long seed : {0ull, 11ull}) {
                library_.shuffle_launches(seed);
                // Set before the launch, because start_raygen reads the pass from the global.
                g_starts.pass = pass;
                run_starts(6, 5);
                for (int32_t y = 0; y < 5; ++y) {
                    for (int32_t x = 0; x < 6; ++x) {
                        SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y) + " pass " +
                                     std::to_string(pass) + " seed " + std::to_string(seed));
                        tarn::embree::BackwardSampleStart expected;
                        const bool began = tarn::embree::begin_backward_sample(cpu, x, y, pass, expected);
                        // The index start_raygen uses, with the sensor's width of 6: pixel (2, 3)
                        // is element 20.
                        const std::size_t i = static_cast<std::size_t>(x + 6 * y);
                        ASSERT_EQ(g_starts.began[i] != 0, began);
                        // Without a start there is nothing to compare; that both sides agree on
                        // this was asserted just above.
                        if (!began) continue;
                        // A copy, because drawing numbers below advances the generator.
                        tarn::transport::BackwardSampleStart got = g_starts.starts[i];
                        EXPECT_EQ(got.pixel, expected.pixel);
                        // Compares bytes, so even 0 and -0 count as different, which a float
                        // comparison would let pass.
                        EXPECT_EQ(std::memcmp(&got.ray, &expected.ray, sizeof(got.ray)), 0);
                        EXPECT_EQ(got.weight, expected.weight);
                        // Compares the streams by their next draws, so each side must have used up
                        // the same number of random values while making the start.
                        for (int draw = 0; draw < 4; ++draw) EXPECT_EQ(got.rng.next_float(), expected.rng.next_float());
                    }
                }
            }
        }
    }
    library_.shuffle_launches(0);
}

// The four-component program in the twin against the CPU's classifier on
// the same scene: a soil square under two leaf squares, lit obliquely, seen
// from above (a lower leaf in the upper one's shadow), alone and tiled
// periodically; labels and shares bit for bit
// in any launch order.
TEST_F(OptixRayQueryTwin, FourComponentProgramGivesTheCpusLabels) {
    const std::vector<float> soil = {2, 0, 0, 2, 0, 2, 0, 2, 0, 0, 1, 0};         // [0, 4]^2 at z = 0
    const std::vector<float> upper = {0.4f, 0, 0, 2.7f, 0, 0.4f, 0, 2, 0, 0, 1, 0};  // 0.8 wide at z = 0.5
    // The lower leaf spans x from 1.5 to 2.3 at z = 0.25, the upper one 2.3 to 3.1. Over the 0.25
    // between them the sun below shifts the shadow by 0.25 * 0.866 / 0.5 = 0.433 towards -x, to
    // 1.867 to 2.667, so part of the lower leaf is shaded and part is lit.
    const std::vector<float> lower = {0.4f, 0, 0, 1.9f, 0, 0.4f, 0, 2, 0, 0, 1, 0.25f};
    place({square(0.0f), square(0.5f)}, {{0, soil}, {1, upper}, {0, lower}});
    simulator().ensure_four_component_pipeline();
    const float3 sun{0.8660254f, 0.0f, 0.5f};
    tarn::optix::EmitterData emitter;
    emitter.direction[0] = sun.x;
    emitter.direction[1] = sun.y;
    emitter.direction[2] = sun.z;
    cpu_.set_emitter(0, sun, 0);
    tarn::backend::SensorData sensor;
    sensor.type = static_cast<int32_t>(tarn::backend::SensorType::Orthographic);
    sensor.width = sensor.height = 16;
    sensor.ortho_width = sensor.ortho_height = 4.0f;
    // Centred over the soil at (2, 2). With an orthographic width of 4 the 16 pixels cover exactly
    // [0, 4], each 0.25 wide.
    const float camera[16] = {1, 0, 0, 2, 0, 1, 0, 2, 0, 0, 1, 5, 0, 0, 0, 1};
    std::copy(std::begin(camera), std::end(camera), sensor.camera_to_world);
    cpu_.set_sensor(sensor);
    const std::size_t pixels = 256;
    for (int32_t repetitions : {0, 3}) {
        SCOPED_TRACE("repetitions " + std::to_string(repetitions));
        // The period equals the soil's width of 4, so repeated tiles meet without gap or overlap.
        cpu_.set_repetitive(repetitions, 4.0f, 4.0f);
        const tarn::results::FourComponentResult cpu =
            tarn::embree::simulate_four_component(cpu_, {16, 0, 1});
        // A copy, so that the instance offsets from place() are kept and this round's settings
        // don't reach params_.
        tarn::optix::LaunchParams p = params_;
        // This program takes the traversable from the launch parameters, unlike the test raygens,
        // which read it from g_world.
        p.scene.traversable = g_world.query.traversable;
        p.scene.sensor = sensor;
        p.scene.emitter = static_cast<std::uint64_t>(upload(std::vector<tarn::optix::EmitterData>{emitter}));
        p.scene.emitter_count = 1;
        p.scene.repetitions = repetitions;
        p.scene.scene_size_x = p.scene.scene_size_y = 4.0f;
        p.scene.scene_max[2] = cpu_.bounds().max_z;
        // The soil is the first placement. It shares its mesh, and so its material, with the lower
        // leaf; only the instance number tells the two apart.
        p.terrain_instance = 0;
        p.four_component_samples = 16;
        // One byte per pixel for the labels and four floats per pixel for the shares: 256 and 4096
        // bytes.
        const CUdeviceptr labels = scratch(pixels), fractions = scratch(pixels * 4 * sizeof(float));
        p.four_component_results[0] = static_cast<std::uint64_t>(labels);
        p.four_component_results[1] = static_cast<std::uint64_t>(fractions);
        for (unsigned long long seed : {0ull, 5ull}) {
            SCOPED_TRACE("launch order " + std::to_string(seed));
            library_.shuffle_launches(seed);
            simulator().launch(simulator().pipeline(PipelineVariant::four_component),
                               simulator().optical_table_for(
                                   PipelineVariant::four_component,
                                   simulator().raygen_group(PipelineVariant::four_component), "sbt", "sbt_up"),
                               p, 16, 16, context_->stream);
            std::vector<uint8_t> got_labels(pixels);
            std::vector<float> got_fractions(pixels * 4);
            tarn::cuda::copy_to_host(got_labels.data(), reinterpret_cast<void*>(labels), pixels);
            tarn::cuda::copy_to_host(got_fractions.data(), reinterpret_cast<void*>(fractions), pixels * 4 * sizeof(float));
            EXPECT_EQ(got_labels, cpu.labels);
            EXPECT_EQ(got_fractions, cpu.fractions);
        }
        // The fixture shows every component somewhere.
        for (uint8_t label = 1; label <= 4; ++label)
            EXPECT_NE(std::count(cpu.labels.begin(), cpu.labels.end(), label), 0) << int{label};
    }
    library_.shuffle_launches(0);
}

}  // namespace
