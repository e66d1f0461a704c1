// Acceleration structures of an OptiX scene over the test library: instance
// records, bounds, revisions, refit and reuse and their refusals, and the
// transform update of an instance the device does not hold yet.
#include <array>
#include <cstring>
#include <string>

#include "tests/cpp/optix/scene/optix_scene_test.h"

namespace {

using tarn::float3;
using tarn::int3;
using tarn::test::OptixSceneTest;

// Builds small scenes and checks what reaches the device, reading instance records back and
// finding the build calls in the test library's log. build makes the structures,
// update_instance_transform rewrites a single record, refit_ias takes moved instances in, and
// build_reuse_gas accepts a scene only while nothing has changed since the last build or refit.
// Transforms are three rows of four, with the translation in elements 3, 7 and 11, as in this
// identity.
constexpr std::array<float, 12> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

TEST_F(OptixSceneTest, BuildPlacesOneIdentityInstancePerMeshWithoutInstances) {
    add_triangle(3);
    add_triangle(5);
    scene_->build();
    // No instance was added by hand, so build made one for each of the two meshes.
    ASSERT_EQ(scene_->num_instances(), 2);
    ASSERT_EQ(scene_->device_instance_count(), 2u);
    const auto records = download<OptixInstance>(reinterpret_cast<uint64_t>(scene_->device_instances()), 2);
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(std::memcmp(records[i].transform, kIdentity.data(), sizeof(kIdentity)), 0);
        EXPECT_EQ(records[i].instanceId, i);
        // The shader table offset advances by two records per instance: 0 for the first, 2 for the
        // second.
        EXPECT_EQ(records[i].sbtOffset, 2 * i);
        // All eight mask bits are set, so a ray with a nonzero visibility mask does not skip the
        // instance.
        EXPECT_EQ(records[i].visibilityMask, 255u);
        EXPECT_EQ(records[i].flags, 0u);
        EXPECT_EQ(records[i].traversableHandle, scene_->gpu_meshes()[i].gas_handle);
        EXPECT_NE(records[i].traversableHandle, 0u);
    }
    const auto hitgroups = scene_->get_hitgroup_data();
    ASSERT_EQ(hitgroups.size(), 2u);
    EXPECT_EQ(hitgroups[1].material_id, 5);
    EXPECT_EQ(hitgroups[1].normals, 0u);  // the mesh has none
    EXPECT_NE(hitgroups[1].vertices, 0u);
    const std::string calls = library_.calls();
    // Strides of 12 bytes mean tightly packed data: three floats for a vertex and three 32-bit
    // indices for a triangle.
    EXPECT_NE(calls.find("optixAccelBuild(build flags=fast_trace triangles vertices=3 stride=12 triplets=1 stride=12 "
                         "records=1 flags=0 offsets=no pretransform=no first=0"),
              std::string::npos)
        << calls;
    // The instance structure carries the update flag, which OptiX requires before refit_ias may
    // update it in place. The triangle structure above is built without it.
    EXPECT_NE(calls.find("optixAccelBuild(build flags=update|fast_trace instances count=2"), std::string::npos) << calls;
}

TEST_F(OptixSceneTest, InstanceRecordsBoundsAndRevisions) {
    add_triangle();
    add_triangle();
    EXPECT_EQ(scene_->add_instance(0, 1, 2, 3, 2.0f), 0);
    // The -1 on the x axis makes the determinant negative, a mirror that reverses the winding of
    // the triangle.
    const std::array<float, 12> mirrored{-1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 1};
    EXPECT_EQ(scene_->add_instance(1, mirrored.data()), 1);
    scene_->build();
    EXPECT_EQ(scene_->geometry_build_revision(), 1u);
    const auto& box = scene_->bounds();
    // Instance 0, scaled by 2 and moved by (1, 2, 3), covers x 1 to 3, y 2 to 4 and z 3. The
    // mirrored one maps x to 5 - x and covers x 4 to 5, y 0 to 1 and z 1. Their union runs from
    // (1, 0, 1) to (5, 4, 3).
    EXPECT_EQ((std::array<float, 6>{box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z}),
              (std::array<float, 6>{1, 0, 1, 5, 4, 3}));
    const auto records = download<OptixInstance>(reinterpret_cast<uint64_t>(scene_->device_instances()), 2);
    const std::array<float, 12> scaled{2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3};
    EXPECT_EQ(std::memcmp(records[0].transform, scaled.data(), sizeof(scaled)), 0);
    EXPECT_EQ(std::memcmp(records[1].transform, mirrored.data(), sizeof(mirrored)), 0);
    EXPECT_EQ(records[1].sbtOffset, 2u);
    EXPECT_EQ(records[1].traversableHandle, scene_->gpu_meshes()[1].gas_handle);
    // Only the mirrored instance flips its facing.
    EXPECT_EQ(records[0].flags, 0u);
    EXPECT_EQ(records[1].flags, unsigned{OPTIX_INSTANCE_FLAG_FLIP_TRIANGLE_FACING});

    // A transform update carries the flag into and out of the mirror and
    // keeps the rest of the record.
    scene_->update_instance_transform(0, mirrored.data());
    scene_->update_instance_transform(1, kIdentity.data());
    auto moved = download<OptixInstance>(reinterpret_cast<uint64_t>(scene_->device_instances()), 2);
    EXPECT_EQ(moved[0].flags, unsigned{OPTIX_INSTANCE_FLAG_FLIP_TRIANGLE_FACING});
    EXPECT_EQ(moved[1].flags, 0u);
    EXPECT_EQ(std::memcmp(moved[1].transform, kIdentity.data(), sizeof(kIdentity)), 0);
    EXPECT_EQ((std::array<unsigned, 3>{moved[1].instanceId, moved[1].sbtOffset, moved[1].visibilityMask}),
              (std::array<unsigned, 3>{1, 2, 255}));
    EXPECT_EQ(moved[1].traversableHandle, records[1].traversableHandle);
    scene_->update_instance_transform(0, kIdentity.data());
    moved = download<OptixInstance>(reinterpret_cast<uint64_t>(scene_->device_instances()), 1);
    EXPECT_EQ(std::memcmp(moved[0].transform, kIdentity.data(), sizeof(kIdentity)), 0);
    EXPECT_EQ(moved[0].flags, 0u);
    scene_->refit_ias();
    // A refit counts as a new geometry and raises the revision; the reuse below changes nothing
    // and leaves it at 2.
    EXPECT_EQ(scene_->geometry_build_revision(), 2u);
    // The refit's bounds are those of the moved instances, both now in place.
    const auto refit = scene_->bounds();
    EXPECT_EQ((std::array<float, 6>{refit.min.x, refit.min.y, refit.min.z, refit.max.x, refit.max.y, refit.max.z}),
              (std::array<float, 6>{0, 0, 0, 1, 1, 0}));
    scene_->build_reuse_gas();
    EXPECT_EQ(scene_->geometry_build_revision(), 2u);
    EXPECT_TRUE(scene_->is_built());
    EXPECT_EQ(scene_->bounds().max.x, 1.0f);
}

TEST_F(OptixSceneTest, RefusedBuildSteps) {
    // Returns the text of a runtime_error, or "no error" when the call goes through. Another type
    // of exception leaves the lambda and fails the test. The calls below share one scene, so each
    // refusal depends on the steps before it.
    const auto message_of = [&](auto&& call) -> std::string {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no error";
    };
    const std::string reuse_stale =
        "OptiX: meshes, instances or transforms changed since the last build; call build or refit_ias instead of "
        "reusing the acceleration structures";
    EXPECT_EQ(message_of([&] { scene_->build(); }),
              "Scene is empty, nothing to build. Add a mesh with add_mesh first.");
    add_triangle();
    EXPECT_EQ(message_of([&] { scene_->build_reuse_gas(); }), "No GPU meshes to reuse. Call build() first.");
    EXPECT_EQ(message_of([&] { scene_->refit_ias(); }),
              "refit_ias: scene not built or update buffer not allocated. Call build() first.");
    scene_->build();
    // The structure was built for one instance. A refit cannot take in a second, and the refusal
    // reads the same as for a scene never built.
    scene_->add_instance(0, 0, 0, 1, 1);
    EXPECT_EQ(message_of([&] { scene_->refit_ias(); }),
              "refit_ias: scene not built or update buffer not allocated. Call build() first.");
    EXPECT_EQ(message_of([&] { scene_->build_reuse_gas(); }), reuse_stale);
    scene_->build();
    add_triangle();
    EXPECT_EQ(message_of([&] { scene_->build_reuse_gas(); }), reuse_stale);
    scene_->build();
    // Moving an instance is a change a refit can absorb: reuse is refused until refit_ias has run
    // and is accepted after it.
    scene_->update_instance_transform(1, kIdentity.data());
    EXPECT_EQ(message_of([&] { scene_->build_reuse_gas(); }), reuse_stale);
    scene_->refit_ias();
    scene_->build_reuse_gas();
    // Valid ids are 0 and 1: the instance made by the first build and the one added by hand. The
    // second mesh got none, as the scene already had instances when it was built.
    EXPECT_EQ(message_of([&] { scene_->update_instance_transform(4, kIdentity.data()); }),
              "update_instance_transform: id 4 out of range [0, 2)");
}

TEST_F(OptixSceneTest, AnInstanceAddedAfterTheBuildIsCountedAndNeverWrittenOnTheDevice) {
    // 20 primitives in two instances of a 10-triangle strip.
    std::vector<float3> vertices;
    std::vector<int3> triangles;
    // The vertices zigzag along x: (0,0), (0,1), (1,0), (1,1) and so on to (5,1). Any three in a
    // row form a triangle, so 12 vertices give 10.
    for (int k = 0; k < 12; ++k) vertices.push_back({static_cast<float>(k / 2), static_cast<float>(k % 2), 0});
    for (int t = 0; t < 10; ++t) triangles.push_back({t, t + 1, t + 2});
    scene_->add_mesh(vertices, {}, triangles, 0, {});
    scene_->add_instance(0, 0, 0, 0, 1);
    scene_->add_instance(0, 0, 0, 1, 1);
    scene_->set_populate_primitive_soa(true);
    scene_->build();
    scene_->set_primitive_temperatures(std::vector<float>(20, 300.0f));
    ASSERT_NE(scene_->get_scene_data().primitive_temperatures, 0u);

    scene_->add_instance(0, 0, 0, 2, 1);
    // The host counts the new instance at once, 3 times 10 primitives, while the device still
    // holds two instance records.
    EXPECT_EQ(scene_->n_primitives(), 30);
    EXPECT_EQ(scene_->get_scene_data().primitive_count, 30u);
    // The setter expects one value for each primitive the host counts, now 30, so the 20 values
    // that fitted before are refused.
    EXPECT_THROW(scene_->set_primitive_temperatures(std::vector<float>(20, 290.0f)), std::runtime_error);
    scene_->update_instance_transform(2, kIdentity.data());  // no record on the device: nothing written
    EXPECT_EQ(scene_->device_instance_count(), 2u);

    scene_->build();
    // The 20 temperatures still belong to the first 20 primitives: the device holds them, counted, and the
    // programs read none for the 10 added since.
    const tarn::optix::SceneData d = scene_->get_scene_data();
    EXPECT_EQ(d.primitive_temperature_count, 20u);
    EXPECT_EQ(download<float>(d.primitive_temperatures, 20), std::vector<float>(20, 300.0f));
    EXPECT_EQ(d.instance_count, 3u);
    // There is one offset more than there are instances; the closing 30 ends the third instance's
    // range, which starts at 20.
    EXPECT_EQ(download<int32_t>(d.instance_primitive_offsets, 4), (std::vector<int32_t>{0, 10, 20, 30}));
    scene_->set_primitive_temperatures(std::vector<float>(30, 310.0f));
    EXPECT_EQ(download<float>(scene_->get_scene_data().primitive_temperatures, 30), std::vector<float>(30, 310.0f));
    EXPECT_EQ(scene_->get_scene_data().primitive_temperature_count, 30u);
}

TEST_F(OptixSceneTest, AFailedRebuildLeavesNothingToRefitOrReuse) {
    add_triangle();
    scene_->build();
    // Set after a good build, so that the failure hits a rebuild; the mesh structure is the first
    // one built, hence "gas build" in the message.
    library_.fail("optixAccelBuild", 7001);
    const auto message_of = [&](auto&& call) -> std::string {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_EQ(message_of([&] { scene_->build(); }), "OptiX: gas build (7001)");
    EXPECT_FALSE(scene_->is_built());
    // The revision counts finished builds, so the failed one leaves it at 1.
    EXPECT_EQ(scene_->geometry_build_revision(), 1u);
    // The earlier structure is no longer offered either: the handle is 0, and refit and reuse are
    // both refused although no mesh or instance was changed.
    EXPECT_EQ(scene_->traversable(), 0u);
    EXPECT_EQ(message_of([&] { scene_->refit_ias(); }),
              "refit_ias: scene not built or update buffer not allocated. Call build() first.");
    EXPECT_EQ(message_of([&] { scene_->build_reuse_gas(); }),
              "OptiX: meshes, instances or transforms changed since the last build; call build or refit_ias instead "
              "of reusing the acceleration structures");
}

// The device work of a refit fails at its synchronisation: named as the
// refit's step, and the structure, in no known state, must be built again.
TEST_F(OptixSceneTest, AFailedRefitSynchronisationIsNamedAndLeavesTheSceneToRebuild) {
    add_triangle();
    scene_->build();
    // Armed after the build, so that the refit is the one to meet the failure.
    tarn::cuda::emulation::fail_synchronize(1);
    try {
        scene_->refit_ias();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("CUDA: ias refit - ") + tarn::cuda::error_string(tarn::cuda::emulation::kLaunchFailure));
    }
    EXPECT_FALSE(scene_->is_built());
    EXPECT_EQ(scene_->geometry_build_revision(), 1u);
    scene_->build();
    scene_->refit_ias();
    // The first build gives 1, the failed refit adds nothing, and the rebuild and the second refit
    // bring it to 3.
    EXPECT_EQ(scene_->geometry_build_revision(), 3u);
}

}  // namespace
