// The joint thermal source snapshot reads the device buffers at the counts
// they were made with, also once the scene has grown since.
#include <vector>

#include "tests/cpp/optix/scene/optix_scene_test.h"

namespace {

using tarn::test::OptixSceneTest;

// Takes the thermal source snapshot twice: from an empty scene, where all six vectors come back
// empty, and from a scene that gained a third instance after its state was set for two. Each read
// has to go by the count its buffer was made with, because the scene's present count is larger.
TEST_F(OptixSceneTest, JointThermalSnapshotReadsTheInstalledCounts) {
    const tarn::backend::JointThermalSourcePublication none = scene_->snapshot_joint_thermal_source_publication();
    for (const std::vector<float>* v : {&none.primitive_temperature, &none.primitive_emissivity,
                                        &none.instance_temperature_sunlit, &none.instance_temperature_shaded,
                                        &none.instance_sunlit_fraction, &none.instance_emissivity})
        EXPECT_TRUE(v->empty());

    const int32_t mesh = add_triangle();
    // Two instances of a one-triangle mesh make two primitives, so the primitive and the instance
    // setters below both take two values.
    scene_->add_instance(mesh, 0.0f, 0.0f, 0.0f, 1.0f);
    scene_->add_instance(mesh, 2.0f, 0.0f, 0.0f, 1.0f);
    scene_->set_populate_primitive_soa(true);
    scene_->build();
    scene_->set_primitive_temperatures({300.0f, 301.0f});
    scene_->set_primitive_emissivities({0.9f, 0.8f});
    scene_->set_instance_turbid_thermal_state({280, 281}, {270, 271}, {0.5f, 0.25f}, {0.95f, 0.96f});
    // The scene grows; the buffers still hold two values each.
    scene_->add_instance(mesh, 4.0f, 0.0f, 0.0f, 1.0f);
    // The scene itself now counts three; a read sized by that number would run one value past the
    // end of each buffer.
    ASSERT_EQ(scene_->num_instances(), 3);
    const tarn::backend::JointThermalSourcePublication p = scene_->snapshot_joint_thermal_source_publication();
    EXPECT_EQ(p.primitive_temperature, (std::vector<float>{300.0f, 301.0f}));
    EXPECT_EQ(p.primitive_emissivity, (std::vector<float>{0.9f, 0.8f}));
    EXPECT_EQ(p.instance_temperature_sunlit, (std::vector<float>{280.0f, 281.0f}));
    EXPECT_EQ(p.instance_temperature_shaded, (std::vector<float>{270.0f, 271.0f}));
    EXPECT_EQ(p.instance_sunlit_fraction, (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(p.instance_emissivity, (std::vector<float>{0.95f, 0.96f}));
}

}  // namespace
