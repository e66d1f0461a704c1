// The walks through the tiles of a periodic scene in the shaders against the
// processor's: the stop word's rule (walk_stop.glsl against WalkStop), the
// sun's walk through the copies of the tile (ray_geometry.glsl against
// periodic_shadow_walk), the microwave wrap cap (microwave_wraps.glsl
// against microwave_wrap_limit), and the word as a pass reads it while the
// host raises it during the dispatch, also while another caller waits for
// its turn at the context.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/execution/caller_check.h"
#include "common/geometry/vector_math.h"
#include "common/illumination/scene_settings.h"
#include "common/microwave/microwave_ray_model.h"
#include "common/sampling/periodic_shadow_walk.h"
#include "common/sampling/walk_stop.h"
#include "../float_words.h"
#include "../lavapipe_device.h"
#include "../probe_dispatch.h"
#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_pipelines.h"
#include "vulkan/passes/common/pass_recording.h"

namespace {

using tarn::float3;
using vulkan_test::float_word;

// The caller check of the probe's submissions: a stop once this thread's
// deadline has passed.
struct Stopped {};
thread_local std::chrono::steady_clock::time_point stop_deadline;
void stop_after_deadline() {
    if (std::chrono::steady_clock::now() >= stop_deadline) throw Stopped{};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class TileWalkShaders : public vulkan_test::LavapipeTest {
protected:
    // One submission of walk_stop_wait_probe walking `crossings`: (stopped,
    // the crossing at which its walk saw the word, 0 for none, -1 when it
    // never ran).
    std::pair<bool, int32_t> run_wait_probe(int32_t crossings) {
        using namespace tarn::vulkan;
        wait_probe_.ensure(0, std::string(TARN_TEST_SHADER_DIRECTORY) + "/walk_stop_wait_probe.spv");
        std::vector<Buffer> buffers;
        buffers.push_back(pass_input_buffer(context(), std::vector<int32_t>{crossings}, "probe"));
        buffers.push_back(pass_input_buffer(context(), std::vector<int32_t>{-1}, "probe"));
        const PassDescriptorSet set(wait_probe_, buffers);
        bool stopped = false;
        try {
            context().immediate_submit([&](VkCommandBuffer cmd) {
                bind_pass(cmd, wait_probe_, set);
                vkCmdDispatch(cmd, 1, 1, 1);
                barrier_dispatch_to_host(cmd);
            });
        } catch (const Stopped&) {
            stopped = true;
        }
        return std::make_pair(stopped, download_values<int32_t>(buffers[1], 1)[0]);
    }

private:
    tarn::vulkan::PassPipelines wait_probe_{context(), tarn::vulkan::PassLayout{{"probe"}, false, 2, 0}};
};

struct ShadowCase {
    const char* name;
    float3 origin, direction;
    int32_t count;
    uint32_t word;
};

// What the probe's copies hold: a roof over [2, 4] x [2, 4] at height 1.
struct Roof {
    int* copies_tested;
    float3 d;
    bool operator()(const float3& o, float t_min, float t_far) const {
        ++*copies_tested;
        const float t = (1.0f - o.z) / d.z;
        if (!(t > t_min && t < t_far)) return false;
        const float3 p = o + t * d;
        return p.x >= 2.0f && p.x <= 4.0f && p.y >= 2.0f && p.y <= 4.0f;
    }
};

TEST_F(TileWalkShaders, AgreeWithTheProcessor) {
    std::vector<uint32_t> inputs;
    std::vector<uint32_t> expected;  // (result, copies tested) per item
    const auto add = [&](std::vector<uint32_t> head, std::vector<uint32_t> rest, uint32_t result, uint32_t copies) {
        head.resize(4, 0u);
        rest.resize(12, 0u);
        inputs.insert(inputs.end(), head.begin(), head.end());
        inputs.insert(inputs.end(), rest.begin(), rest.end());
        expected.insert(expected.end(), {result, copies});
    };

    // The stop rule: a look every kCrossingsPerStopLook crossings, whatever the count's sign.
    for (const int32_t crossings : {0, 1, 4095, 4096, 8192, 12287, -1, -4096, INT_MAX, 524287 * 4096, INT_MIN})
        for (const uint32_t word : {0u, 1u, 0xffffffffu}) {
            const std::atomic<uint32_t> stop_word{word};
            const bool ends = tarn::WalkStop(&stop_word).ends_walk(crossings);
            add({0u, static_cast<uint32_t>(crossings), word}, {}, ends ? 1u : 0u, 0u);
        }
    // The microwave cap.
    for (const int32_t count : {INT_MIN, -1, 0, 1, 4095, 4096, 4097, INT_MAX})
        add({1u, static_cast<uint32_t>(count)}, {}, static_cast<uint32_t>(tarn::microwave::microwave_wrap_limit(count)),
            0u);

    // The sun's walk in a 10 x 10 tile of heights 0 to 2.
    const float3 level{1.0f, 0.0f, 0.0f};
    // A horizon sun built by trigonometry: (sin(pi/2), 0, cos(pi/2)) in double, 6e-17 up.
    const float3 horizon{static_cast<float>(std::sin(M_PI / 2)), 0.0f, static_cast<float>(std::cos(M_PI / 2))};
    const float3 rising = tarn::normalized(float3{1.0f, 0.0f, 0.1f});
    const ShadowCase cases[] = {
        {"straight up under the roof, no tiling", {3, 3, 0.5f}, {0, 0, 1}, 0, 0u},
        {"straight up beside the roof, no tiling", {6, 6, 0.5f}, {0, 0, 1}, 0, 0u},
        {"rising toward the next copy's roof, no tiling", {8, 3, 0.5f}, rising, 0, 0u},
        {"rising toward the next copy's roof", {8, 3, 0.5f}, rising, 1, 0u},
        {"up and out of the scene's heights", {5, 5, 0.5f}, tarn::normalized(float3{1, 0, 1}), 1000, 0u},
        {"level, through every copy the count allows", {5, 5, 0.5f}, level, 10, 0u},
        {"level, past a look with the word lowered", {5, 5, 0.5f}, level, 5000, 0u},
        {"level, 2**31 - 1 copies, the word raised", {5, 5, 0.5f}, level, INT_MAX, 1u},
        {"horizon sun, past a look with the word lowered", {5, 5, 0.5f}, horizon, 5000, 0u},
        {"horizon sun, 2**31 - 1 copies, the word raised", {5, 5, 0.5f}, horizon, INT_MAX, 1u},
    };
    ASSERT_GT(horizon.z, 0.0f);
    ASSERT_LT(horizon.z, 1e-16f);
    std::vector<bool> shadow_blocked;
    std::vector<int> shadow_copies;
    for (const ShadowCase& c : cases) {
        const std::atomic<uint32_t> stop_word{c.word};
        const tarn::RepetitionSettings tile{c.count, 10.0f, 10.0f};
        int copies = 0;
        const bool blocked = tarn::periodic_shadow_walk(tile, 0.0f, 2.0f, c.direction, c.origin, Roof{&copies, c.direction},
                                                        tarn::WalkStop(&stop_word));
        shadow_blocked.push_back(blocked);
        shadow_copies.push_back(copies);
        add({2u, c.word, static_cast<uint32_t>(c.count)},
            {float_word(c.origin.x), float_word(c.origin.y), float_word(c.origin.z), float_word(10.0f),
             float_word(c.direction.x), float_word(c.direction.y), float_word(c.direction.z), float_word(10.0f),
             float_word(0.0f), float_word(2.0f)},
            blocked ? 1u : 0u, static_cast<uint32_t>(copies));
    }
    // The cases separate what they name: the roof, the next copy's, the count, the heights, the stop.
    EXPECT_EQ(shadow_blocked,
              (std::vector<bool>{true, false, false, true, false, false, false, false, false, false}));
    EXPECT_EQ(shadow_copies, (std::vector<int>{1, 1, 1, 2, 2, 11, 5001, 4096, 5001, 4096}));

    const vulkan_test::Probe probe(context(), "tile_walks_probe.spv", 2);
    const std::size_t items = expected.size() / 2;
    const std::vector<uint32_t> device =
        probe.run({inputs, std::vector<uint32_t>(2 * items, 7u)}, static_cast<uint32_t>((items + 63) / 64))[1];
    ASSERT_EQ(device.size(), expected.size());
    for (std::size_t i = 0; i < items; ++i) {
        SCOPED_TRACE(testing::Message() << "item " << i << " of kind " << inputs[4 * 4 * i] << ", inputs "
                                        << inputs[4 * 4 * i + 1] << ", " << inputs[4 * 4 * i + 2]);
        EXPECT_EQ(device[2 * i], expected[2 * i]);
        EXPECT_EQ(device[2 * i + 1], expected[2 * i + 1]);
    }
}

// A walk in a dispatch sees the word the host raises on a stop while it
// waits for the submission, at the walk's next look, and the submission then
// throws the stop; the next submission's walks find the word lowered again.
TEST_F(TileWalkShaders, ADispatchSeesTheWordTheHostRaisesWhileItRuns) {
    // Without the stop the walk would take many seconds on lavapipe.
    stop_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    {
        const tarn::backend::ScopedCallerCheck check(&stop_after_deadline);
        const auto start = std::chrono::steady_clock::now();
        const auto [stopped, ended_at] = run_wait_probe(INT_MAX);
        EXPECT_TRUE(stopped);
        EXPECT_GT(ended_at, 0);
        EXPECT_EQ(ended_at % tarn::kCrossingsPerStopLook, 0);
        EXPECT_LT(seconds_since(start), 2.0);
    }
    const auto [stopped, ended_at] = run_wait_probe(3 * tarn::kCrossingsPerStopLook);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(ended_at, 0);
}

// A caller that waits for its turn while another thread's batch runs looks
// for a stop meanwhile: it leaves at its own stop, long before that batch
// ends, having submitted nothing and raised no word; the batch ends at its
// own caller's stop, and the context then serves callers as before.
TEST_F(TileWalkShaders, ACallerWaitingForItsTurnStopsAndLeavesTheBatchUnderWayRunning) {
    const uint64_t submitted = context().submissions();
    std::pair<bool, int32_t> other;
    double other_seconds = 0.0;
    std::thread other_caller([&] {
        stop_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
        const tarn::backend::ScopedCallerCheck check(&stop_after_deadline);
        const auto start = std::chrono::steady_clock::now();
        other = run_wait_probe(INT_MAX);
        other_seconds = seconds_since(start);
    });
    while (context().submissions() == submitted) std::this_thread::yield();  // its batch under way
    stop_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    {
        const tarn::backend::ScopedCallerCheck check(&stop_after_deadline);
        const auto start = std::chrono::steady_clock::now();
        const auto [stopped, ended_at] = run_wait_probe(3 * tarn::kCrossingsPerStopLook);
        EXPECT_TRUE(stopped);
        EXPECT_EQ(ended_at, -1);
        EXPECT_LT(seconds_since(start), 0.5);
    }
    other_caller.join();
    EXPECT_TRUE(other.first);
    EXPECT_GT(other.second, 0);
    EXPECT_GE(other_seconds, 0.8);
    const auto [stopped, ended_at] = run_wait_probe(3 * tarn::kCrossingsPerStopLook);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(ended_at, 0);
}

}  // namespace
