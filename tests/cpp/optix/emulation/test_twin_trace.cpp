// The twin's optixTrace run by probe programs over acceleration structures
// built through the test library, compared with the CPU scene's hits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"
#include "optix/device/device_buffer.h"
#include "optix/emulation/twin_device_api.h"
#include "optix/scene/scene_manager.h"
#include "optix/scene/instance_records.h"
#include "tests/cpp/optix/emulation/twin_build_fixture.h"

namespace {

namespace twin = tarn::optix::twin;
using tarn::optix::PipelineVariant;
using twin::Float3;

// Flat arrays: three floats make a vertex and three indices a triangle, so place() divides both
// sizes by 3. A square's 12 floats and 6 indices are 4 vertices and 2 triangles.
struct Mesh {
    std::vector<float> vertices;
    std::vector<unsigned> indices;
};

// Two triangles sharing the diagonal from (-1, -1) to (1, 1), at height z.
Mesh square(float z) { return {{-1, -1, z, 1, -1, z, 1, 1, z, -1, 1, z}, {0, 1, 2, 0, 2, 3}}; }

// `mesh` indexes the list handed to place(), and `transform` is object to world, row by row. The
// mask goes to the twin's instance alone; the CPU scene is not given one, so tests using masks
// compare with written-out values.
struct Placement {
    unsigned mesh;
    float transform[12];
    unsigned mask = 0xff;
};

// A 3x4 matrix in row order: the translation sits in entries 3, 7 and 11, the rest is the linear
// part.
constexpr float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// What the probe programs saw for one ray.
struct Probe {
    std::string program;  // the closest-hit or miss entry that ran
    // Stays -1 on a miss, because the miss programs write nothing but their name.
    float t = -1.0f;
    unsigned primitive = 0, instance_id = 0;
    float u = 0.0f, v = 0.0f;
    bool front = false;
    float transform[12] = {};
    unsigned char mesh_data = 0;  // first byte of the record's data
    // One entry per any-hit call, in the order the candidates were offered.
    std::vector<float> any_hit_t;
    // Raygen stores the payload after the trace: 100 untouched, 101 when a closest-hit program
    // added its one.
    unsigned payload = 0;
};

// What the any-hit program does with every candidate of a launch; the mode is set before run() and
// holds for all its rays.
enum class AnyHitMode { accept, ignore, terminate };

// The tests fill this by position, so the order of the fields matters: {origin, kDown, 0.0f,
// 1e30f, 0xff, 0, 1, 1} sets sbt_offset and miss_index to 1.
struct Ray {
    Float3 origin, direction;
    float tmin = 0.0f, tmax = 1e30f;
    unsigned mask = 0xff, flags = 0, sbt_offset = 0, miss_index = 0;
};

// The state the probe programs share with the test (one launch at a time).
struct ProbeWorld {
    OptixTraversableHandle top = 0;
    std::vector<Ray> rays;
    std::vector<Probe> probes;
    AnyHitMode mode = AnyHitMode::accept;
};
// Global because the registered programs take no arguments and capture nothing; this is how they
// find their rays and hand back what they saw.
ProbeWorld g_world;

// The probe of the running launch index, row by row. run() launches a single row, so the index
// comes down to i.x. There is no bounds check: probes must hold an entry per launch index before
// the launch starts.
Probe& current() {
    const twin::Uint3 i = twin::optixGetLaunchIndex();
    const twin::Uint3 n = twin::optixGetLaunchDimensions();
    return g_world.probes[i.y * n.x + i.x];
}

// Shared by both closest-hit programs. In a closest-hit program the ray's tmax is the distance of
// the accepted hit, so it serves as t. Adding to the payload rather than setting it shows that the
// value went from raygen into the program and back.
void record_hit(const char* program) {
    Probe& p = current();
    p.program = program;
    p.t = twin::optixGetRayTmax();
    p.primitive = twin::optixGetPrimitiveIndex();
    p.instance_id = twin::optixGetInstanceId();
    const twin::Float2 b = twin::optixGetTriangleBarycentrics();
    p.u = b.x;
    p.v = b.y;
    p.front = twin::optixIsFrontFaceHit();
    twin::optixGetObjectToWorldTransformMatrix(p.transform);
    p.mesh_data = *static_cast<const unsigned char*>(twin::optixGetSbtDataPointer());
    twin::optixSetPayload_0(twin::optixGetPayload_0() + 1);
}

void register_probes() {
    twin::register_program("__raygen__backward", [] {
        const twin::Uint3 i = twin::optixGetLaunchIndex();
        const twin::Uint3 n = twin::optixGetLaunchDimensions();
        const Ray& r = g_world.rays[i.y * n.x + i.x];
        unsigned p0 = 100, p1 = 0;
        // The hit record is the instance's sbtOffset plus the ray's sbt_offset plus the stride 2
        // times the geometry index. Each structure built by place() has one geometry, so the last
        // term is 0: mesh 1 with ray offset 1 gives record 2 + 1 = 3.
        twin::optixTrace(g_world.top, r.origin, r.direction, r.tmin, r.tmax, 0.0f, r.mask, r.flags, r.sbt_offset, 2,
                         r.miss_index, p0, p1);
        current().payload = p0;
    });
    twin::register_program("__closesthit__radiance", [] { record_hit("__closesthit__radiance"); });
    twin::register_program("__closesthit__shadow", [] { record_hit("__closesthit__shadow"); });
    twin::register_program("__miss__radiance", [] { current().program = "__miss__radiance"; });
    twin::register_program("__miss__shadow", [] { current().program = "__miss__shadow"; });
    twin::register_program("__anyhit__medium_boundary", [] {
        Probe& p = current();
        // Noted before the outcome is chosen, since optixIgnoreIntersection and optixTerminateRay
        // do not return to the program. Here the ray's tmax is the candidate's distance. In accept
        // mode the program just returns, which accepts the candidate.
        p.any_hit_t.push_back(twin::optixGetRayTmax());
        if (g_world.mode == AnyHitMode::ignore) twin::optixIgnoreIntersection();
        if (g_world.mode == AnyHitMode::terminate) twin::optixTerminateRay();
    });
}

class TwinTrace : public tarn::test::TwinBuildTest {
protected:
    void SetUp() override {
        TwinBuildTest::SetUp();
        twin::clear_programs();
        register_probes();
        // Drops the rays, handle and any-hit mode of an earlier test; a mode left at terminate
        // would change what the next test's rays reach.
        g_world = ProbeWorld{};
        simulator().ensure_backward_pipeline(false, false, false, false, false);
    }
    void TearDown() override {
        // The program registry is not part of the fixture, so the probes are taken out before
        // another test can run them.
        twin::clear_programs();
        TwinBuildTest::TearDown();
    }


    // The scene on the twin and on the CPU; mesh k's record data starts with k.
    void place(const std::vector<Mesh>& meshes, const std::vector<Placement>& placements) {
        std::vector<OptixTraversableHandle> handles;
        for (const Mesh& m : meshes) {
            vertex_buffers_.push_back(upload(m.vertices));
            OptixBuildInput input{};
            input.type = OPTIX_BUILD_INPUT_TYPE_TRIANGLES;
            // OptiX takes a pointer to a list of device addresses, not the address itself, so this
            // points into vertex_buffers_. The constructor's reserve keeps such pointers valid
            // while up to 16 meshes are added.
            input.triangleArray.vertexBuffers = &vertex_buffers_.back();
            input.triangleArray.numVertices = static_cast<unsigned>(m.vertices.size() / 3);
            input.triangleArray.vertexFormat = OPTIX_VERTEX_FORMAT_FLOAT3;
            input.triangleArray.indexBuffer = upload(m.indices);
            input.triangleArray.numIndexTriplets = static_cast<unsigned>(m.indices.size() / 3);
            input.triangleArray.indexFormat = OPTIX_INDICES_FORMAT_UNSIGNED_INT3;
            input.triangleArray.flags = &kGeometryFlags;
            input.triangleArray.numSbtRecords = 1;
            handles.push_back(build(input));

            std::vector<tarn::float3> v;
            for (std::size_t i = 0; i < m.vertices.size(); i += 3) v.push_back({m.vertices[i], m.vertices[i + 1], m.vertices[i + 2]});
            std::vector<tarn::int3> x;
            for (std::size_t i = 0; i < m.indices.size(); i += 3) {
                x.push_back({static_cast<int>(m.indices[i]), static_cast<int>(m.indices[i + 1]),
                             static_cast<int>(m.indices[i + 2])});
            }
            cpu_.add_mesh(v, {}, x, 0, {});
        }
        std::vector<OptixInstance> instances;
        for (std::size_t k = 0; k < placements.size(); ++k) {
            OptixInstance inst{};
            std::memcpy(inst.transform, placements[k].transform, sizeof(inst.transform));
            // The id is the position in `placements`. The CPU scene gets its instances in the same
            // loop and order, so the tests can compare the two ids directly.
            inst.instanceId = static_cast<unsigned>(k);
            // Two hit records per mesh, the radiance one first and the shadow one after it; a
            // ray's sbt_offset of 0 or 1 picks between them.
            inst.sbtOffset = 2 * placements[k].mesh;
            inst.visibilityMask = placements[k].mask;
            inst.flags = tarn::optix::instance_flags(placements[k].transform);  // as the scene places it
            inst.traversableHandle = handles[placements[k].mesh];
            instances.push_back(inst);
            cpu_.add_instance(static_cast<int32_t>(placements[k].mesh), placements[k].transform);
        }
        OptixBuildInput input{};
        input.type = OPTIX_BUILD_INPUT_TYPE_INSTANCES;
        input.instanceArray.instances = upload(instances);
        input.instanceArray.numInstances = static_cast<unsigned>(instances.size());
        // Built last, because the instances refer to the mesh handles made above.
        g_world.top = build(input);
        cpu_.build();

        std::vector<tarn::optix::HitGroupBytes> data(meshes.size());
        // Lets a hit tell which mesh's record it was given, separately from the instance id: a
        // wrong record offset shows up as a wrong byte.
        for (std::size_t k = 0; k < meshes.size(); ++k) data[k].bytes[0] = static_cast<unsigned char>(k);
        simulator().build_sbt({data.data(), data.size()});
    }

    // Runs the rays as one launch, a row of them.
    std::vector<Probe> run(const std::vector<Ray>& rays) {
        g_world.rays = rays;
        // Fresh probes for every launch, one per ray, so that a miss reads as t = -1 with no
        // any-hit calls rather than as leftovers of the run before.
        g_world.probes.assign(rays.size(), Probe{});
        simulator().allocate_buffers(1, 1);
        simulator().launch(simulator().pipeline(PipelineVariant::backward_passive_sampled),
                           simulator().table(PipelineVariant::backward_passive_sampled), tarn::optix::LaunchParams{},
                           static_cast<unsigned>(rays.size()), 1, context_->stream);
        return g_world.probes;
    }

    // No geometry flag is set, so any-hit programs stay enabled on the triangles. It is a static
    // member because the build input keeps its address.
    static constexpr unsigned kGeometryFlags = 0;
    std::vector<CUdeviceptr> vertex_buffers_;
    tarn::embree::EmbreeSceneManager cpu_;

public:
    TwinTrace() { vertex_buffers_.reserve(16); }
};

const Float3 kDown{0, 0, -1};

Placement at(unsigned mesh, const float (&transform)[12], unsigned mask = 0xff) {
    Placement p{mesh, {}, mask};
    std::memcpy(p.transform, transform, sizeof(p.transform));
    return p;
}

// Seen from above, the squares at the origin answer at height 1, the scaled one at 3 over x from 3
// to 7, the rotated one at 0 around x = -5, and the mirrored one at -1 * 1 + 1 = 0 around x = 10.
// The rays at x = 20 miss everything.
TEST_F(TwinTrace, ClosestHitsAgreeWithTheCpuScene) {
    const float scaled[12] = {2, 0, 0, 5, 0, 2, 0, 0, 0, 0, 2, 3};
    const float rotated[12] = {0, -1, 0, -5, 1, 0, 0, 0, 0, 0, 1, 0};   // a quarter turn about z
    const float mirrored[12] = {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, -1, 1};  // z flipped: the faces swap
    place({square(0.0f), square(1.0f)},
          {at(0, kIdentity), at(1, kIdentity), at(0, scaled), at(0, rotated), at(1, mirrored)});
    std::vector<Ray> rays;
    for (float x : {-0.7f, 0.3f, 4.6f, 6.2f, -4.8f, -5.3f, 9.6f, 10.4f, 20.0f}) {
        // No ray meets a square's diagonal, where either triangle could be reported and the
        // primitive ids would not be comparable.
        for (float y : {-0.6f, 0.45f}) rays.push_back({{x, y, 10.0f}, kDown});
    }
    rays.push_back({{0.3f, 0.2f, -10.0f}, {0, 0, 1}});  // from below: a back face
    tarn::test::OptixTestLibraryControls& library = library_;
    for (unsigned long long seed : {0ull, 7ull}) {  // grid in order and shuffled
        library.shuffle_launches(seed);
        const std::vector<Probe> probes = run(rays);
        for (std::size_t i = 0; i < rays.size(); ++i) {
            SCOPED_TRACE(std::to_string(i) + " seed " + std::to_string(seed));
            const Ray& r = rays[i];
            // The same interval as Ray's defaults, so both sides search the same stretch of the
            // ray.
            const tarn::backend::RayHit cpu = cpu_.rays("tracing rays").trace_ray({r.origin.x, r.origin.y, r.origin.z},
                                                             {r.direction.x, r.direction.y, r.direction.z}, 0.0f,
                                                             1e30f, false);
            const Probe& p = probes[i];
            ASSERT_EQ(p.program, cpu.hit ? "__closesthit__radiance" : "__miss__radiance");
            EXPECT_EQ(p.payload, cpu.hit ? 101u : 100u);
            // On a miss the remaining fields hold their defaults and there is nothing to compare.
            if (!cpu.hit) continue;
            EXPECT_EQ(p.t, cpu.t);
            EXPECT_EQ(static_cast<int32_t>(p.instance_id), cpu.instance_id);
            EXPECT_EQ(static_cast<int32_t>(p.primitive), cpu.primitive_id);
            // The list passed to place() above, repeated in the same order; the instance id
            // indexes it, so a change to one must be made in the other.
            const Placement placed = std::vector<Placement>{at(0, kIdentity), at(1, kIdentity), at(0, scaled),
                                                            at(0, rotated), at(1, mirrored)}[p.instance_id];
            // The mirrored instance's flip flag makes the device's object-space
            // facing the CPU's world-space one.
            EXPECT_EQ(p.front, !cpu.is_back_face);
            // Compared byte for byte: the program must see the matrix exactly as it was placed.
            EXPECT_EQ(std::memcmp(p.transform, placed.transform, sizeof(p.transform)), 0);
            EXPECT_EQ(p.mesh_data, placed.mesh);
            // The barycentrics place the hit where the CPU puts it.
            const Mesh m = square(placed.mesh == 0 ? 0.0f : 1.0f);
            const unsigned* tri = &m.indices[p.primitive * 3];
            float object[3];
            for (int a = 0; a < 3; ++a) {
                // u weighs the second vertex, v the third and the remainder the first. The ray
                // from below at (0.3, 0.2) has v = 0.6 and u = 0.05, so x = -0.35 + 0.05 + 0.6 =
                // 0.3.
                object[a] = (1 - p.u - p.v) * m.vertices[tri[0] * 3 + a] + p.u * m.vertices[tri[1] * 3 + a] +
                            p.v * m.vertices[tri[2] * 3 + a];
            }
            const float* x = placed.transform;
            const float world[3] = {x[0] * object[0] + x[1] * object[1] + x[2] * object[2] + x[3],
                                    x[4] * object[0] + x[5] * object[1] + x[6] * object[2] + x[7],
                                    x[8] * object[0] + x[9] * object[1] + x[10] * object[2] + x[11]};
            // A tolerance here, unlike for t, since the point is rebuilt through two rounds of
            // float arithmetic.
            EXPECT_NEAR(world[0], cpu.position.x, 1e-5f);
            EXPECT_NEAR(world[1], cpu.position.y, 1e-5f);
            EXPECT_NEAR(world[2], cpu.position.z, 1e-5f);
        }
    }
    library.shuffle_launches(0);
}

// The scene's own instance records over the twin: every hit shows the face
// the CPU scene reports, from above and below, also after a refit moves an
// instance into a mirror and the mirrored one out of it.
TEST_F(TwinTrace, SceneInstancesShowTheFacesTheCpuSceneReports) {
    const float mirrored[12] = {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, -1, 1};  // z flipped
    const float x_flipped[12] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float unmirrored[12] = {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0};
    tarn::optix::SceneManager scene(*context_);
    const std::vector<tarn::float3> v{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const std::vector<tarn::int3> x{{0, 1, 2}, {0, 2, 3}};
    scene.add_mesh(v, {}, x, 0, {});
    cpu_.add_mesh(v, {}, x, 0, {});
    // Same order for both scenes, so that their instance ids agree.
    for (const float* placed : {kIdentity, mirrored}) {
        scene.add_instance(0, placed);
        cpu_.add_instance(0, placed);
    }
    scene.build();
    cpu_.build();
    g_world.top = scene.traversable();
    std::vector<tarn::optix::HitGroupBytes> data(1);
    simulator().build_sbt({data.data(), data.size()});
    std::vector<Ray> rays;
    for (float cx : {0.0f, 10.0f}) {
        // One ray from below and one from above for each instance, both aimed at the square. The
        // mirrored one lies at height 1 and still falls between the two origins.
        for (float z : {-10.0f, 10.0f}) rays.push_back({{cx + 0.3f, 0.2f, z}, {0, 0, z > 0 ? -1.0f : 1.0f}});
    }
    for (int step = 0; step < 2; ++step) {
        if (step == 1) {
            // The negative x axis makes instance 0 a mirror while instance 1 loses its own, so
            // each instance changes handedness in the refit. The CPU scene gets the same two
            // updates below.
            scene.update_instance_transform(0, x_flipped);
            scene.update_instance_transform(1, unmirrored);
            scene.refit_ias();
            // Read again after the refit, so the rays trace the handle the scene holds now.
            g_world.top = scene.traversable();
            cpu_.update_instance_transform(0, x_flipped);
            cpu_.update_instance_transform(1, unmirrored);
            cpu_.refit_ias();
        }
        const std::vector<Probe> probes = run(rays);
        int back_faces = 0;
        for (std::size_t i = 0; i < rays.size(); ++i) {
            SCOPED_TRACE("ray " + std::to_string(i) + " step " + std::to_string(step));
            const Ray& r = rays[i];
            const tarn::backend::RayHit cpu = cpu_.rays("tracing rays").trace_ray({r.origin.x, r.origin.y, r.origin.z},
                                                             {r.direction.x, r.direction.y, r.direction.z}, 0.0f,
                                                             1e30f, false);
            ASSERT_TRUE(cpu.hit);
            ASSERT_EQ(probes[i].program, "__closesthit__radiance");
            EXPECT_EQ(static_cast<int32_t>(probes[i].instance_id), cpu.instance_id);
            EXPECT_EQ(probes[i].front, !cpu.is_back_face);
            back_faces += cpu.is_back_face ? 1 : 0;
        }
        // Keeps the facing comparison from passing on front faces alone.
        EXPECT_GT(back_faces, 0);  // both faces met
    }
}

// Two squares over each other (mesh 0 at z = 0, mesh 1 at z = 1) probed from
// above: what one trace reaches under its interval, mask, record offset,
// miss index and any-hit outcome, in every candidate order.
TEST_F(TwinTrace, TraceHonoursItsIntervalMaskRecordsAndAnyHitOutcomes) {
    // Instance 1 answers to mask bit 0x2 and instance 0 to all eight. A ray with mask 0x1
    // therefore skips the nearer square, as 0x1 & 0x2 is 0, and reaches the one below.
    place({square(0.0f), square(1.0f)}, {at(0, kIdentity), at(1, kIdentity, 0x2)});
    struct Row {
        const char* name;
        Ray ray;
        AnyHitMode mode;
        std::string program;   // what ran at the end
        float t;               // its distance (-1 for a miss)
        std::vector<float> any_hit_t_embree_order_free;  // the multiset of any-hit distances, when it does not depend on the order
        unsigned mesh_data = 0;
    };
    // From height 10 the squares lie at distances 9 (mesh 1) and 10 (mesh 0); the limits 8.5 and
    // 9.5 in the rows fall before and between them.
    const Float3 origin{0.3f, -0.4f, 10.0f};
    // An empty distance list means "not checked" in accept mode but "no calls" in ignore mode.
    // "any hit disabled" relies on the latter: had the program run, it would have refused both
    // squares and the ray would miss. "shared edge" starts at height 0.5, under mesh 1, and drops
    // onto the diagonal x = y of mesh 0, where its two triangles must give one candidate between
    // them.
    const Row rows[] = {
        {"nearest", {origin, kDown}, AnyHitMode::accept, "__closesthit__radiance", 9.0f, {}, 1},
        {"tmax excludes", {origin, kDown, 0.0f, 8.5f}, AnyHitMode::accept, "__miss__radiance", -1.0f, {}},
        {"tmin excludes the nearer", {origin, kDown, 9.5f}, AnyHitMode::accept, "__closesthit__radiance", 10.0f, {10.0f}, 0},
        {"mask 0 misses", {origin, kDown, 0.0f, 1e30f, 0x0}, AnyHitMode::accept, "__miss__radiance", -1.0f, {}},
        {"mask picks an instance", {origin, kDown, 0.0f, 1e30f, 0x1}, AnyHitMode::accept, "__closesthit__radiance",
         10.0f, {10.0f}, 0},
        {"ignore continues", {origin, kDown}, AnyHitMode::ignore, "__miss__radiance", -1.0f, {9.0f, 10.0f}},
        {"shadow record and miss", {origin, kDown, 0.0f, 1e30f, 0xff, 0, 1, 1}, AnyHitMode::accept,
         "__closesthit__shadow", 9.0f, {}, 1},
        {"shadow miss", {{30, 0, 10}, kDown, 0.0f, 1e30f, 0xff, 0, 1, 1}, AnyHitMode::accept, "__miss__shadow", -1.0f,
         {}},
        {"any hit disabled", {origin, kDown, 0.0f, 1e30f, 0xff, twin::kRayFlagDisableAnyHit}, AnyHitMode::ignore,
         "__closesthit__radiance", 9.0f, {}, 1},
        {"shared edge hits once", {{0.25f, 0.25f, 0.5f}, kDown}, AnyHitMode::accept, "__closesthit__radiance", 0.5f,
         {0.5f}, 0},
    };
    for (const twin::CandidateOrder order :
         {twin::CandidateOrder::embree, twin::CandidateOrder::reversed, twin::CandidateOrder::shuffled}) {
        twin::set_candidate_order(order, 3);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " order " + std::to_string(static_cast<int>(order)));
            // Set before the launch, as the any-hit program reads it while the ray is traced.
            g_world.mode = row.mode;
            const Probe p = run({row.ray})[0];
            EXPECT_EQ(p.program, row.program);
            // Embree's distances may differ in the last bits between its
            // instruction-set paths.
            if (row.t >= 0.0f) {
                EXPECT_FLOAT_EQ(p.t, row.t);
                EXPECT_EQ(p.mesh_data, row.mesh_data);
            }
            std::vector<float> seen = p.any_hit_t;
            // The order of the calls follows the candidate order, 9 then 10 or 10 then 9, so the
            // distances are compared sorted.
            std::sort(seen.begin(), seen.end());
            // "nearest" is left out because its number of calls varies: with 9 offered first, the
            // square at 10 is already out of range, while the other way round both are seen.
            if (!row.any_hit_t_embree_order_free.empty() || row.mode == AnyHitMode::ignore) {
                ASSERT_EQ(seen.size(), row.any_hit_t_embree_order_free.size());
                for (std::size_t k = 0; k < seen.size(); ++k) {
                    EXPECT_FLOAT_EQ(seen[k], row.any_hit_t_embree_order_free[k]);
                }
            }
            if (row.mode == AnyHitMode::accept && row.program == "__closesthit__radiance") {
                // Any hit sees the nearest hit last: a farther one seen first shrinks nothing below it.
                ASSERT_FALSE(p.any_hit_t.empty());
                EXPECT_FLOAT_EQ(p.any_hit_t.back(), row.t);
                // Each accepted candidate shortens the ray, so the next one cannot be farther.
                // Read backwards, the distances must therefore rise.
                EXPECT_TRUE(std::is_sorted(p.any_hit_t.rbegin(), p.any_hit_t.rend()));
            }
        }
        // Terminate accepts the first candidate of the order and stops.
        g_world.mode = AnyHitMode::terminate;
        // Which square ends the ray depends on the order, so t is compared with the one distance
        // the any-hit program noted rather than with 9 or 10. The closest-hit program still runs
        // after the ray is terminated.
        const Probe p = run({{origin, kDown}})[0];
        ASSERT_EQ(p.any_hit_t.size(), 1u);
        EXPECT_EQ(p.program, "__closesthit__radiance");
        EXPECT_EQ(p.t, p.any_hit_t[0]);
    }
    // The candidate order is set outside the fixture and would otherwise carry over into later
    // tests.
    twin::set_candidate_order(twin::CandidateOrder::embree);
}

}  // namespace
