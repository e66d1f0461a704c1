// Building, refitting and reusing a scene's acceleration structures, and the
// built flag that guards every trace.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "../lavapipe_device.h"
#include "../scene_fixture.h"
#include "../temporary_directory.h"
#include "../thrown_message.h"
#include "vulkan/scene/acceleration_structure.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using tarn::vulkan::VulkanSceneManager;
using vulkan_test::ray;
using vulkan_test::thrown_message;

class SceneBuildTest : public vulkan_test::LavapipeTest {};

TEST_F(SceneBuildTest, AFailedPipelineCreationLeavesTheSceneUnbuiltAndABuildRetries) {
    vulkan_test::TemporaryDirectory directory;
    // Only the path exists so far, not the file, which makes the build fail at the pipeline after
    // the structures are made.
    const std::string shader = directory.file("trace.spv");
    VulkanSceneManager s(context(), shader);
    vulkan_test::add_unit_square(s);
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { s.build(); }), "Vulkan shader not found: " + shader);
    EXPECT_FALSE(s.is_built());
    // The revision counts completed builds, so a build that fails late leaves it at 0.
    EXPECT_EQ(s.geometry_build_revision(), 0u);
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { s.trace_closest({ray({0.5f, 0.5f, 1}, {0, 0, -1})}); }),
              "Vulkan: build the scene before tracing rays");
    // The structures exist, but the geometry was never completely built.
    EXPECT_THROW(s.build_reuse_geometry(), std::runtime_error);
    EXPECT_FALSE(s.is_built());
    // The scene read the path but kept no failure, so putting the shader there is all that a
    // second build needs.
    std::filesystem::copy_file(vulkan_test::module_trace_shader(), shader);
    s.build();
    EXPECT_TRUE(s.is_built());
    EXPECT_TRUE(s.trace_closest({ray({0.5f, 0.5f, 1}, {0, 0, -1})})[0].hit);
}

TEST_F(SceneBuildTest, RefitRefusesAnInstanceOfAMeshAddedSinceTheBuild) {
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    const std::string message = "Vulkan: build the scene before updating instance transforms";
    // The same message serves three cases: an empty scene, a mesh that was never built, and an
    // instance whose mesh has no structure yet.
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { s.refit_ias(); }), message);
    const int32_t first = vulkan_test::add_unit_square(s);
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { s.refit_ias(); }), message);
    s.add_instance(first, 0, 0, 0, 1);
    s.build();
    const int32_t second = vulkan_test::add_unit_square(s);
    s.refit_ias();  // the new mesh is placed nowhere yet
    // A refit counts as a geometry change too: 1 from the build, 2 from the refit.
    EXPECT_EQ(s.geometry_build_revision(), 2u);
    s.add_instance(second, 2, 0, 0, 1);
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { s.refit_ias(); }), message);
    // The refused refit takes the built flag down, so no trace can run on structures that lack the
    // new instance. The revision stays at 2 because nothing was rebuilt.
    EXPECT_FALSE(s.is_built());
    EXPECT_EQ(s.geometry_build_revision(), 2u);
    s.build();
    // The second square covers x from 2 to 3, so a ray at 2.5 can only meet instance 1.
    EXPECT_EQ(s.trace_closest({ray({2.5f, 0.5f, 1}, {0, 0, -1})})[0].instance_id, 1);
}

TEST_F(SceneBuildTest, ReuseRefusesChangedGeometryButServesNewMaterials) {
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { s.build_reuse_geometry(); }),
              "Vulkan: no acceleration structures to reuse; call build first");
    const int32_t square = vulkan_test::add_unit_square(s);
    s.add_instance(square, 0, 0, 0, 1);
    s.build();
    // Clearing for reuse drops materials and the built flag but keeps meshes, instances and their
    // structures, which is why the reuse below succeeds.
    s.clear_for_reuse();
    s.add_material(tarn::MaterialType::Lambertian, 0, tarn::EnergyPolicy::Reject, tarn::kNoSurfaceModelId);
    EXPECT_FALSE(s.is_built());
    s.build_reuse_geometry();
    EXPECT_TRUE(s.is_built());
    // Reusing the structures is no new geometry, so the revision stays that of the first build.
    EXPECT_EQ(s.geometry_build_revision(), 1u);
    const std::string changed =
        "Vulkan: meshes, instances or transforms changed since the last build; call build or refit_ias instead of "
        "reusing the acceleration structures";
    // Three rows of four, with the translation last in each row: this moves the instance by 3
    // along x.
    const float moved[12] = {1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0};
    s.update_instance_transform(0, moved);
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { s.build_reuse_geometry(); }), changed);
    // The refit brings the structures in line with the moved transform, after which reuse is
    // allowed again.
    s.refit_ias();
    s.build_reuse_geometry();
    s.add_instance(square, 0, 0, 0, 1);
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { s.build_reuse_geometry(); }), changed);
    EXPECT_FALSE(s.is_built());
    // A mesh that no instance places must not keep the scene from being built and then reused.
    vulkan_test::add_unit_square(s);
    s.build();
    s.build_reuse_geometry();
    EXPECT_TRUE(s.is_built());
}

TEST(TopLevelInstances, RecordsAndTheLimitOfTheirIndex) {
    // The first list gives each instance's mesh and the last one each mesh's structure address, so
    // instance 0 uses mesh 1 at 0x2000. The crossed order would expose a lookup by instance
    // number.
    const auto records = tarn::vulkan::top_level_instance_records(
        {1, 0}, {tarn::backend::kIdentityAffine, {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3}}, {0x1000, 0x2000});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].accelerationStructureReference, 0x2000u);
    EXPECT_EQ(records[1].accelerationStructureReference, 0x1000u);
    // The custom index is the instance's own number, not its mesh's; instance 1 places mesh 0.
    EXPECT_EQ(records[1].instanceCustomIndex, 1u);
    // All eight mask bits are set, so no ray with a non-zero cull mask skips the instance. Culling
    // by facing is off as well, so triangles can be hit from both sides.
    EXPECT_EQ(records[1].mask, 0xFFu);
    EXPECT_EQ(records[1].flags, uint32_t{VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR});
    // Row 2, column 3 is the z translation, which shows that the matrix is copied row by row and
    // not transposed.
    EXPECT_EQ(records[1].transform.matrix[2][3], 3.0f);
    EXPECT_EQ(records[1].transform.matrix[0][0], 2.0f);
    // 2^24 - 1 instances still pass and 2^24 are refused, since a larger index would not fit its
    // bit field.
    EXPECT_NO_THROW(tarn::vulkan::check_top_level_instance_count(16777215));
    EXPECT_EQ(thrown_message<std::overflow_error>([] { tarn::vulkan::check_top_level_instance_count(16777216); }),
              "Vulkan: 16777216 instances exceed the 16777215 that the 24-bit instance index holds");
}

}  // namespace
