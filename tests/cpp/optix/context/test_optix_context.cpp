// OptiXContext on the emulated device over the project's OptiX test library,
// driven from C++.
#include <gtest/gtest.h>

#include <string>

#include "optix/context/optix_context.h"
#include "optix/device/device_buffer.h"
#include "optix/device/scoped_device.h"
#include "tests/cpp/optix/emulated_device_test.h"
#include "tests/cpp/optix/optix_test_library_controls.h"

namespace {

namespace cuda = tarn::cuda;
namespace emulation = tarn::cuda::emulation;

// Loaded first, the test library is what the context's dlopen of
// "libnvoptix.so.1" finds.
class OptixContextOnTestLibrary : public tarn::test::EmulatedDeviceTest {
protected:
    // A failed load ends the setup at ASSERT_TRUE, so reset is not called on a library that was
    // not loaded, and gtest then skips the test body.
    void SetUp() override {
        EmulatedDeviceTest::SetUp();
        ASSERT_TRUE(library_.load());
        library_.reset();
    }
    // The test body has ended by now and its local contexts are destroyed, so a context or stream
    // still counted here was leaked. The library is asked for its count before it is unloaded.
    void TearDown() override {
        EXPECT_EQ(library_.live_contexts(), 0);
        EXPECT_EQ(emulation::counters().streams_live, 0u);
        library_.unload();
        EmulatedDeviceTest::TearDown();
    }

    tarn::test::OptixTestLibraryControls library_;
};

TEST_F(OptixContextOnTestLibrary, WorkUnderItsGuardLandsOnItsDevice) {
    emulation::reset({emulation::Device{}, emulation::Device{}});
    const tarn::OptiXContext context(1, "");
    EXPECT_EQ(library_.live_contexts(), 1);
    // The context was made for device 1 and the thread is put on device 0 afterwards, so the
    // allocation below can land on 1 only through the guard.
    ASSERT_EQ(cuda::set_device(0), cuda::kSuccess);
    {
        const cuda::ScopedDevice guard(context.device_id(), "Failed to set CUDA device: ");
        cuda::DeviceBuffer<float> buffer;
        ASSERT_EQ(buffer.allocate(8), cuda::kSuccess);
        EXPECT_EQ(emulation::allocation_device(buffer.data()), 1);
    }
    // The guard's scope has closed, so 0 shows that it put the previous device back. The start
    // value -1 is no device ordinal and cannot pass for a result.
    int32_t current = -1;
    ASSERT_EQ(cuda::get_device(&current), cuda::kSuccess);
    EXPECT_EQ(current, 0);
}

TEST_F(OptixContextOnTestLibrary, AFailedStreamCreationLeavesNothing) {
    // No destructor runs for an object whose constructor throws, so the zero counts in TearDown
    // hold only if the constructor itself gives back what it had made before the stream failed.
    emulation::fail_stream_creation();
    try {
        const tarn::OptiXContext context(0, "");
        FAIL() << "a context without a stream";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to create CUDA stream");
    }
}

}  // namespace
