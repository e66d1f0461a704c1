// The Vulkan joint thermo-physiology process through the shared driver on a
// built scene: a walk the device radiation pass could not follow raises the
// error the host pass raises for the same fault word, with nothing
// committed, and the next run commits.

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

#include "../../common/process/joint_request_fixture.h"
#include "../lavapipe_device.h"
#include "../scene_fixture.h"
#include "../turbid_scenes.h"
#include "common/process/joint/joint_thermo_physiology_process.h"
#include "common/transport/transport_failure.h"
#include "common/transport/transport_fault.h"
#include "vulkan/processes/vulkan_joint_process_backend.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn;
using vulkan::VulkanSceneManager;

// What a call threw: its type and message ("" when it returned).
struct Thrown {
    std::string type, message;
    // The type counts as well as the text, so the right message under another exception class does
    // not pass as the same error.
    bool operator==(const Thrown& other) const { return type == other.type && message == other.message; }
};

template <class F>
Thrown thrown(F&& f) {
    // Catching by reference keeps the object's own type, so typeid names the class that was thrown
    // and not std::exception. The name's spelling depends on the compiler, but both sides of a
    // comparison come from the same program.
    try {
        f();
    } catch (const std::exception& e) {
        return {typeid(e).name(), e.what()};
    }
    return {};
}

class VulkanJointDeviceSolve : public vulkan_test::LavapipeTest {
protected:
    // Two leaf-sized triangles facing each other, one band.
    VulkanSceneManager scene{context(), vulkan_test::module_trace_shader()};

    void SetUp() override {
        LavapipeTest::SetUp();
        scene.set_num_bands(1);
        scene.upload_spectral_params({0.3f});
        vulkan_test::add_lambertian_materials(scene, 1);
        scene.set_thermal_mode(false, {450.0f});
        scene.add_instance(scene.add_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 2}}, 0, {}), 0, 0, 0, 1);
        // The vertices run the other way round than in the first triangle, which turns this normal
        // to -z, towards the +z of the one below.
        scene.add_instance(scene.add_mesh({{0, 0, 1}, {0, 1, 1}, {1, 0, 1}}, {}, {{0, 1, 2}}, 0, {}), 0, 0, 0, 1);
        scene.build();
    }

    // Each run gets a new backend, but the residency and the joint state belong to the scene, so
    // counters and an armed fault carry over from one run to the next. The last step callback does
    // nothing, as the checks read the scene instead.
    void run() {
        vulkan::VulkanJointProcessBackend backend(scene, nullptr);
        const backend::JointThermoPhysiologySteps steps{
            [] { return test::joint_mesh_request(); }, backend::run_step_in_place,
            [](const auto&, const backend::JointThermoPhysiologyState&, const auto&) {}};
        backend::run_joint_thermo_physiology_process(backend, steps);
    }
};

TEST_F(VulkanJointDeviceSolve, WalkFaultRaisesTheHostErrorWithNothingCommitted) {
    const uint32_t faults[] = {transport::transport_error_code(transport::TransportError::active_medium_outside_table),
                               transport::transport_error_code(transport::TransportError::source_unavailable),
                               0x3u};  // failure flags alone
    const std::vector<float> temperatures = scene.primitive_state().temperatures;
    for (const uint32_t fault : faults) {
        SCOPED_TRACE(testing::Message() << "fault word " << fault);
        // The expected error comes from the host function itself, so the test repeats neither its
        // type nor its wording.
        const Thrown host = thrown([fault] { transport::raise_transport_fault(fault); });
        // Without this, a host call that raised nothing would match a device run that raised
        // nothing, as both give an empty Thrown.
        ASSERT_FALSE(host.message.empty());
        // The armed word acts on the next radiation pass and is spent there, which the check for 0
        // confirms; otherwise the final run would fail too.
        scene.joint_residency().walk_fault_at_next_pass = fault;
        EXPECT_TRUE(thrown([this] { run(); }) == host);
        const vulkan::VulkanJointResidency& r = scene.joint_residency();
        EXPECT_EQ(r.walk_fault_at_next_pass, 0u);
        EXPECT_EQ(r.joint_generation, 0u);
        // Even the work counters stay at zero, since they are advanced only by a commit.
        EXPECT_EQ(r.iteration_dispatches + r.scalar_downloads, 0u);
        EXPECT_EQ(scene.joint_state().state_id, 0u);
        EXPECT_EQ(scene.primitive_state().temperatures, temperatures);
    }
    run();
    // The first committed generation is 1, so the three failed runs used up no number.
    EXPECT_EQ(scene.joint_residency().joint_generation, 1u);
    EXPECT_NE(scene.joint_state().state_id, 0u);
}

}  // namespace
