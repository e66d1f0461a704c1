#pragma once
// The thermal canopy (tests/cpp/embree/thermal_canopy_fixture.h) built on the
// CPU and on the twin with its device programs registered and the
// per-primitive tables the leaf transport reads, for comparing the two.

#include <memory>

#include "embree/embree_scene_manager.h"
#include "optix/emulation/twin_device_api.h"
#include "optix/programs/device_api.h"
#include "optix/scene/scene_manager.h"
#include "tests/cpp/embree/thermal_canopy_fixture.h"
#include "tests/cpp/optix/emulation/twin_build_fixture.h"

namespace tarn::test {

class ThermalCanopyTwin : public TwinBuildTest {
protected:
    void SetUp() override {
        TwinBuildTest::SetUp();
        optix::twin::clear_programs();
        optix::device::register_twin_programs();
        scene_ = std::make_unique<optix::SceneManager>(*context_);
        scene_->set_populate_primitive_soa(true);
        make_thermal_canopy(cpu_);
        make_thermal_canopy(*scene_);
    }
    void TearDown() override {
        optix::twin::clear_programs();
        simulator_.reset();
        scene_.reset();
        TwinBuildTest::TearDown();
    }

    embree::EmbreeSceneManager cpu_;
    std::unique_ptr<optix::SceneManager> scene_;
};

}  // namespace tarn::test
