#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "vulkan/processes/vulkan_joint_residency.h"

namespace {

using tarn::vulkan::VulkanJointResidency;

// The generation is taken before the commit changes anything: an armed
// refusal is spent once, an exhausted counter refused, and neither moves a
// counter; a publication sets all three generations and adds the work.
TEST(VulkanJointResidency, GenerationRefusalsChangeNothingAndPublishAdvancesAll) {
    VulkanJointResidency r;
    r.fail_next_generation = true;
    EXPECT_THROW(r.next_generation(), std::runtime_error);
    EXPECT_FALSE(r.fail_next_generation);
    EXPECT_EQ(r.next_generation(), 1u);
    r.publish(1, 3, 2);
    r.publish(r.next_generation(), 1, 2);
    EXPECT_EQ(r.joint_generation, 2u);
    EXPECT_EQ(r.mesh_generation, 2u);
    EXPECT_EQ(r.turbid_generation, 2u);
    EXPECT_EQ(r.iteration_dispatches, 4u);
    EXPECT_EQ(r.scalar_downloads, 4u);
    EXPECT_EQ(r.element_downloads, 0u);

    r.joint_generation = std::numeric_limits<uint64_t>::max();
    try {
        r.next_generation();
        FAIL() << "an exhausted generation was taken";
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "Vulkan joint thermo-physiology generation exhausted. No fallback was performed.");
    }
}

}  // namespace
