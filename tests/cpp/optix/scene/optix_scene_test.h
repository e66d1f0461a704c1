#pragma once
// An OptiX scene on the emulated device over the project's OptiX test
// library; each test ends with nothing of the scene left on the device.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "optix/context/optix_context.h"
#include "optix/scene/scene_manager.h"
#include "tests/cpp/optix/emulated_device_test.h"
#include "tests/cpp/optix/optix_test_library_controls.h"

namespace tarn::test {

class OptixSceneTest : public EmulatedDeviceTest {
protected:
    void SetUp() override {
        EmulatedDeviceTest::SetUp();
        ASSERT_TRUE(library_.load());
        library_.reset();
        context_ = std::make_unique<OptiXContext>(0, "");
        scene_ = std::make_unique<optix::SceneManager>(*context_);
    }
    void TearDown() override {
        scene_.reset();
        EXPECT_EQ(cuda::emulation::live_allocations(), 0u) << "a scene buffer outlived its scene";
        context_.reset();
        library_.reset();
        library_.unload();
        EmulatedDeviceTest::TearDown();
    }

    // A unit right triangle in z = 0.
    int32_t add_triangle(int32_t material_id = 0) {
        return scene_->add_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 2}}, material_id, {});
    }
    template <class T>
    static std::vector<T> download(uint64_t address, std::size_t count) {
        std::vector<T> out(count);
        if (count > 0) {
            EXPECT_EQ(cuda::copy_to_host(out.data(), reinterpret_cast<const void*>(address), count * sizeof(T)),
                      cuda::kSuccess);
        }
        return out;
    }

    OptixTestLibraryControls library_;
    std::unique_ptr<OptiXContext> context_;
    std::unique_ptr<optix::SceneManager> scene_;
};

}  // namespace tarn::test
