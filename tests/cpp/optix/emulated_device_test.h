#pragma once
// Tests on the emulated CUDA device: each starts from a fresh emulation and
// fails when a copy overran its allocation or a release missed one.

#include <gtest/gtest.h>

#include "optix/device/cuda_emulation.h"

namespace tarn::test {

class EmulatedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { cuda::emulation::reset(); }
    void TearDown() override {
        const cuda::emulation::Counters c = cuda::emulation::counters();
        EXPECT_EQ(c.overruns, 0u) << "a copy overran its device allocation";
        EXPECT_EQ(c.bad_releases, 0u) << "a release of an address that was not allocated";
        cuda::emulation::reset();
    }
};

}  // namespace tarn::test
