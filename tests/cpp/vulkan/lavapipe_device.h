#pragma once
// Tests on the machine's Vulkan device (lavapipe in CI) with the Khronos
// validation layer, which the test run enables from the environment. The
// layer writes its messages into a pipe that this process drains; a test
// after which the layer has said anything fails, and so does a run without
// the layer or a device.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vulkan/device/vulkan_context.h"

namespace vulkan_test {

// Routes the layer's messages to this process (before its first Vulkan
// instance) and returns what the layer has said since the last call.
std::string take_validation_messages();

class LavapipeTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static tarn::vulkan::VulkanContext& context() { return *context_; }

private:
    static std::unique_ptr<tarn::vulkan::VulkanContext> context_;
};

}  // namespace vulkan_test
