/*
 * Lets a derived test place raw arrays in emulated device memory and turn one build input into a
 * traversable handle. Every buffer handed out, including a structure's output and temporary space,
 * stays in a shared list, so addresses and handles remain backed until teardown. Allocation and
 * build errors are recorded as non-fatal failures, so the test body runs on after them.
 */
#pragma once
// A simulator test that builds acceleration structures by hand on the
// emulated device, for tests of the twin's trace and the programs over it.

#include <gtest/gtest.h>

#include <vector>

#include "optix/device/device_buffer.h"
#include "tests/cpp/optix/simulator/simulator_fixture.h"

namespace tarn::test {

class TwinBuildTest : public SimulatorTest {
protected:
    void SetUp() override {
        SimulatorTest::SetUp();
        read_built_module_files();
    }
    void TearDown() override {
        // Device buffers go first, while the simulator fixture beneath them is still set up.
        buffers_.clear();
        SimulatorTest::TearDown();
    }

    template <class T>
    CUdeviceptr upload(const std::vector<T>& host) {
        buffers_.emplace_back();
        auto& b = buffers_.back();
        EXPECT_EQ(b.allocate(host.size() * sizeof(T)), tarn::cuda::kSuccess);
        tarn::cuda::copy_to_device(b.data(), host.data(), host.size() * sizeof(T));
        return reinterpret_cast<CUdeviceptr>(b.data());
    }
    CUdeviceptr scratch(std::size_t bytes) {
        buffers_.emplace_back();
        EXPECT_EQ(buffers_.back().allocate(bytes), tarn::cuda::kSuccess);
        return reinterpret_cast<CUdeviceptr>(buffers_.back().data());
    }
    OptixTraversableHandle build(const OptixBuildInput& input) {
        OptixAccelBuildOptions options{};
        options.buildFlags = OPTIX_BUILD_FLAG_PREFER_FAST_TRACE;
        options.operation = OPTIX_BUILD_OPERATION_BUILD;
        OptixAccelBufferSizes sizes{};
        EXPECT_EQ(optixAccelComputeMemoryUsage(context_->optix_context, &options, &input, 1, &sizes), OPTIX_SUCCESS);
        OptixTraversableHandle handle = 0;
        // The two scratch calls may run in either order, which is harmless because each returns
        // the address of its own new buffer.
        EXPECT_EQ(optixAccelBuild(context_->optix_context, nullptr, &options, &input, 1,
                                  scratch(sizes.tempSizeInBytes), sizes.tempSizeInBytes,
                                  scratch(sizes.outputSizeInBytes), sizes.outputSizeInBytes, &handle, nullptr, 0),
                  OPTIX_SUCCESS);
        return handle;
    }

    std::vector<tarn::cuda::DeviceBuffer<unsigned char>> buffers_;
};

}  // namespace tarn::test
