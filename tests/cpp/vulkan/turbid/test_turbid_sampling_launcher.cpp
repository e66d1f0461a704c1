// The device's turbid sampling candidates: every record of a batch, rejected
// ones included, equals the processor generator's bit for bit, for each leaf
// angle distribution and both orientations of a closed boundary.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/execution/caller_check.h"
#include "common/turbid/sampling/turbid_candidate_generator.h"
#include "../lavapipe_device.h"
#include "../thrown_message.h"
#include "vulkan/turbid/turbid_sampling_launcher.h"

namespace {

using tarn::backend::PreparedTurbidSamplingOwner;
using tarn::backend::TurbidSamplingCandidate;
using tarn::turbid::sampling_detail::TurbidSamplingFloat4;

// The box [lo, hi]^3 as twelve triangles, wound outward (or inward).
std::vector<TurbidSamplingFloat4> box_corners(float lo, float hi, bool inward) {
    // Bit 0 of a corner number picks x, bit 1 y and bit 2 z, so corner 5 is (hi, lo, hi). Each
    // face lists its corners counterclockwise as seen from outside, which gives outward normals.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const auto corner = [&](int k) {
        return TurbidSamplingFloat4{k & 1 ? hi : lo, k & 2 ? hi : lo, k & 4 ? hi : lo, 0};
    };
    std::vector<TurbidSamplingFloat4> out;
    for (const auto& q : quads) {
        const int triangles[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
        for (const auto& t : triangles) {
            out.push_back(corner(t[0]));
            // Swapping the last two corners reverses the winding and so the normal; the triangle
            // itself stays where it is.
            out.push_back(corner(inward ? t[2] : t[1]));
            out.push_back(corner(inward ? t[1] : t[2]));
        }
    }
    return out;
}

// A box owner whose declared bounds reach past the boundary, so that some
// candidates fall outside it.
PreparedTurbidSamplingOwner box_owner(uint8_t distribution, int8_t orientation, uint32_t stream_key) {
    PreparedTurbidSamplingOwner owner;
    // The winding follows the declared orientation, so an owner with -1 has inward triangles and
    // the two agree.
    owner.world_vertices = box_corners(0.25f, 1.75f, orientation < 0);
    owner.component.bounds_min = {0.0f, 0.1f, 0.2f};
    owner.component.bounds_max = {2.0f, 1.9f, 1.8f};
    owner.component.leaf_angle_distribution = distribution;
    owner.component.closed_orientation = orientation;
    owner.stream_key = stream_key;
    return owner;
}

// Compares object bytes, so 0.0 and -0.0 differ and equal NaN patterns match, which comparing
// floats with == would get the other way round.
bool same_bits(const TurbidSamplingCandidate& a, const TurbidSamplingCandidate& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class TurbidSamplingLauncher : public vulkan_test::LavapipeTest {};

TEST_F(TurbidSamplingLauncher, CandidatesEqualTheProcessorsBitForBit) {
    const tarn::vulkan::VulkanCandidateLauncher launcher(context(),
                                                         std::string(TARN_MODULE_SHADER_DIRECTORY) + "/turbid_sampling.spv");
    for (uint8_t distribution = 0; distribution <= 5; ++distribution) {
        for (const int8_t orientation : {int8_t{1}, int8_t{-1}}) {
            // Each distribution gets a key of its own; the two orientations share it.
            const PreparedTurbidSamplingOwner owner = box_owner(distribution, orientation, 0x9E37u * (distribution + 1));
            // Not a whole number of groups, from an index past the first ones.
            std::vector<TurbidSamplingCandidate> cpu(1000), gpu(1000);
            tarn::backend::generate_turbid_sampling_candidates(owner, 4097, cpu);
            launcher(owner, 4097, gpu);
            int accepted = 0, differing = 0;
            for (std::size_t j = 0; j < cpu.size(); ++j) {
                accepted += cpu[j].status == 1;
                differing += !same_bits(cpu[j], gpu[j]);
            }
            EXPECT_EQ(differing, 0) << "distribution " << int(distribution) << ", orientation " << int(orientation);
            // The boundary box fills 3.375 of the 5.76 volume of the bounds, so about 586 of 1000
            // evenly spread candidates would land inside. The limits keep the equality from
            // passing on a batch that is wholly accepted or wholly rejected.
            EXPECT_GT(accepted, 300);
            EXPECT_LT(accepted, 700);
        }
    }
}

TEST_F(TurbidSamplingLauncher, LooksForCtrlCBeforeEachBatch) {
    const tarn::vulkan::VulkanCandidateLauncher launcher(context(),
                                                         std::string(TARN_MODULE_SHADER_DIRECTORY) + "/turbid_sampling.spv");
    // Installed after the launcher is built, so the exception belongs to the launch and not to the
    // set-up.
    const tarn::backend::ScopedCallerCheck interrupted([] { throw std::runtime_error("interrupted"); });
    std::vector<TurbidSamplingCandidate> batch(10);
    EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>([&] { launcher(box_owner(0, 1, 1), 0, batch); }),
              "interrupted");
    // The last record still holds its initial 0, so the batch was left unwritten. Record 0 would
    // tell nothing, as the batch starts at index 0.
    EXPECT_EQ(batch[9].candidate_index, 0u);
}

TEST(TurbidSamplingPushConstants, CarryTheOwnerAndTheBatchWithTheSignExtended) {
    PreparedTurbidSamplingOwner owner = box_owner(3, -1, 0xABCDu);
    const tarn::vulkan::TurbidSamplingPushConstants push = tarn::vulkan::turbid_sampling_push_constants(owner, 40, 7);
    unsigned char bytes[64];
    std::memcpy(bytes, &push, 64);
    // Orientation -1 is one byte in the owner and four here; without sign extension the upper
    // three bytes would be zero and the value 255.
    EXPECT_EQ(std::vector<unsigned char>(bytes + 12, bytes + 16), (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(push.triangle_count, 12u);
    EXPECT_EQ(push.stream_key, 0xABCDu);
    EXPECT_EQ(push.leaf_angle_distribution, 3u);
    EXPECT_EQ(push.first_index, 40u);
    EXPECT_EQ(push.count, 7u);
    EXPECT_EQ(push.bounds_max[2], 1.8f);
    // Each listed offset starts a four-byte word; OR-ing its bytes gives 0 only if all four are
    // zero.
    for (const int zero : {24, 28, 44, 60}) EXPECT_EQ(bytes[zero] | bytes[zero + 1] | bytes[zero + 2] | bytes[zero + 3], 0);
}

}  // namespace
