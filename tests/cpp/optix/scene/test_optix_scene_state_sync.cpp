// State changed through the host scene's own setters, which know nothing of
// the device, reaches the OptiX device buffers at the next read of the scene
// record or of the device state.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/cpp/optix/scene/optix_scene_test.h"

namespace {

using tarn::optix::SceneData;
using tarn::test::OptixSceneTest;

TEST_F(OptixSceneTest, StateChangedThroughTheHostSceneReachesTheDevice) {
    add_triangle();
    add_triangle();
    scene_->set_populate_primitive_soa(true);
    scene_->build();  // two identity instances of one triangle each
    tarn::HostScene& host = *scene_;
    std::optional<tarn::PrimitiveThermalSnapshot> bare;
    bare.emplace(host.snapshot_primitive_thermal_state());

    struct Step {
        const char* change;
        std::function<void()> run;
        uint64_t SceneData::*buffer;
        std::vector<float> device;  // empty: no buffer
    };
    const Step steps[] = {
        {"temperatures", [&] { host.set_primitive_temperatures({300.0f, 301.0f}); }, &SceneData::primitive_temperatures,
         {300.0f, 301.0f}},
        {"emissivities", [&] { host.set_primitive_emissivities({0.9f, 0.8f}); }, &SceneData::primitive_emissivities,
         {0.9f, 0.8f}},
        {"thermal state restored", [&] { host.restore_primitive_thermal_state(std::move(*bare)); },
         &SceneData::primitive_temperatures, {}},
        {"instance thermal state",
         [&] { host.set_instance_turbid_thermal_state({280, 281}, {270, 271}, {0.5f, 0.25f}, {0.95f, 0.96f}); },
         &SceneData::instance_shaded_temperatures, {270.0f, 271.0f}},
        {"instance SIF spectra", [&] { host.set_instance_sif_spectra({1, 2, 3, 4}, 2); },
         &SceneData::instance_sif_spectra, {1, 2, 3, 4}},
        {"instance thermal state cleared", [&] { host.clear_instance_turbid_thermal_state(); },
         &SceneData::instance_sunlit_temperatures, {}},
        {"instance SIF spectra cleared", [&] { host.clear_instance_sif_spectra(); }, &SceneData::instance_sif_spectra,
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.run();
        const SceneData d = scene_->get_scene_data();
        EXPECT_EQ(download<float>(d.*step.buffer, step.device.size()), step.device);
        if (step.device.empty()) {
            EXPECT_EQ(d.*step.buffer, 0u);
        }
    }
    EXPECT_EQ(scene_->get_scene_data().primitive_emissivities, 0u);  // the restore took them too

    // The published temperature field follows as well, and the device state read directly.
    host.set_primitive_temperatures({310.0f, 311.0f});
    EXPECT_EQ(download<float>(reinterpret_cast<uint64_t>(scene_->device_state().temperatures.data()), 2),
              (std::vector<float>{310.0f, 311.0f}));
    const SceneData d = scene_->get_scene_data();
    EXPECT_EQ(download<float>(d.state_values, d.state_value_count), (std::vector<float>{310.0f, 311.0f}));
}

}  // namespace
