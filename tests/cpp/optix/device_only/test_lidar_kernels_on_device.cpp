// The LiDAR kernels on a real GPU (the module's CUDA runtime build, not the
// emulation): skipped where there is no device.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/cpp/optix/device_only/device_programs_run.h"
#include "tests/cpp/optix/lidar_gates.h"

namespace {

using namespace tarn::test;

// Distance in units in the last place between two finite floats of the same
// sign.
int64_t ulps(float a, float b) {
    int32_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return std::llabs(int64_t{x} - int64_t{y});
}

TEST(LidarKernelsOnDevice, SeededWaveformsMatchTheCpuPath) {
    const std::string missing =
        cuda_device_unavailable("that the LiDAR kernels give the CPU path's seeded waveforms and points");
    if (!missing.empty()) GTEST_SKIP() << missing;
    const Gate g = seeded_gate();
    const DeviceRun gpu = run_on_device(g);
    const DeviceRun cpu = run_on_cpu(g);
    ASSERT_EQ(gpu.points.size(), cpu.points.size());
    for (std::size_t r = 0; r < gpu.points.size() / 8; ++r) {
        const float* a = gpu.points.data() + 8 * r;
        const float* b = cpu.points.data() + 8 * r;
        // Return number, returns of the pulse and pulse index are counts.
        EXPECT_EQ(a[4], b[4]) << r;
        EXPECT_EQ(a[5], b[5]) << r;
        EXPECT_EQ(a[7], b[7]) << r;
        for (int column : {0, 1, 2, 3, 6}) EXPECT_LE(ulps(a[column], b[column]), 4) << "record " << r << " column " << column;
    }
    ASSERT_EQ(gpu.convolved.size(), cpu.convolved.size());
    for (std::size_t i = 0; i < gpu.convolved.size(); ++i) EXPECT_LE(ulps(gpu.convolved[i], cpu.convolved[i]), 4) << i;
}

}  // namespace
