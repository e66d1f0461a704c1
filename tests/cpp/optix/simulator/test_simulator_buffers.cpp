// Launch buffers: reuse for an unchanged size, the growth rule of driver
// buffers, reallocation after a failure part-way, the batch rule and the
// launch helper that hands the whole parameter block to every launch.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "optix/simulator/launch_batch.h"
#include "tests/cpp/optix/simulator/simulator_fixture.h"

namespace {

using tarn::optix::LaunchParams;
using tarn::optix::Simulator;
namespace cuda = tarn::cuda;
namespace emulation = tarn::cuda::emulation;

// The expected pair is the launch width and the number of paths. Paths stop at 2,097,152, or where
// paths times bands reaches 67,108,864: 512 bands leave 131,072 paths and 65,536 bands leave 1024.
// The width is at most 1024 and paths are cut to whole rows, so 1500 photons give 1024 paths and
// 3000 give 2048. Zero or negative photon counts still give a batch of one.
TEST(LaunchBatchSize, CapsPathsByCountAndPerBandStorage) {
    struct Row {
        int64_t photons;
        int32_t bands;
        int32_t width;
        int64_t paths;
    };
    const Row rows[] = {
        {10'000'000, 1, 1024, 2'097'152}, {1000, 1, 1000, 1000},         {1500, 1, 1024, 1024},
        {0, 1, 1, 1},                     {1, 7, 1, 1},                  {10'000'000, 512, 1024, 131'072},
        {10'000'000, 65'536, 1024, 1024}, {3000, 3, 1024, 2048},         {-5, 1, 1, 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(tarn::optix::launch_batch_size(r.photons, r.bands), std::make_pair(r.width, r.paths))
            << r.photons << " photons, " << r.bands << " bands";
    }
}

using SimulatorBuffers = tarn::test::SimulatorTest;

// A copy of the whole size succeeds only into an allocation that large.
void expect_holds(void* device, std::size_t bytes) {
    // A fatal assertion leaves only this helper; the calling test goes on with its next line.
    ASSERT_NE(device, nullptr);
    const std::vector<unsigned char> host(bytes, 1);
    EXPECT_EQ(cuda::copy_to_device(device, host.data(), bytes), cuda::kSuccess);
}

TEST_F(SimulatorBuffers, AnUnchangedSizeAllocatesOnceAndDriverBuffersGrowByHalf) {
    simulator().allocate_buffers(1000, 3);
    // Counted after the first allocation. Of the four calls that follow, only the first film
    // allocation may add to it, hence the + 1 below.
    const uint64_t allocations = emulation::counters().allocations;
    simulator().allocate_buffers(1000, 3);
    simulator().allocate_film(10, 3);
    simulator().allocate_film(10, 3);
    EXPECT_EQ(emulation::counters().allocations, allocations + 1);
    simulator().allocate_buffers(500, 3);
    // The smaller request needs 500 * 3 * 4 = 6000 bytes. Whether the buffer was kept or replaced
    // is left open; it only has to be large enough.
    expect_holds(simulator().buffers().radiance, 500 * 3 * 4);

    struct Row {
        std::size_t required, capacity_after;
        bool allocates;
    };
    // Growth takes the larger of the request and one and a half times the old capacity. From 1000,
    // a request for 1200 gives 1500 and one for 2000 gives 2000. Requests for 900 or 0 fit
    // already, so buffer and capacity stay as they are.
    for (const Row& r : {Row{1200, 1500, true}, Row{2000, 2000, true}, Row{900, 1000, false}, Row{0, 1000, false}}) {
        void* buffer = nullptr;
        std::size_t capacity = 0;
        // Starting from null and capacity 0, half as much again is still 0, so the request itself
        // sets the capacity to 1000.
        tarn::optix::ensure_lidar_buffer(buffer, capacity, 1000, "lidar");
        const uint64_t before = emulation::counters().allocations;
        tarn::optix::ensure_lidar_buffer(buffer, capacity, r.required, "lidar");
        EXPECT_EQ(capacity, r.capacity_after) << r.required;
        EXPECT_EQ(emulation::counters().allocations - before, r.allocates ? 1u : 0u);
        expect_holds(buffer, capacity);
        // The caller owns this buffer, so each row releases its own.
        cuda::release(buffer);
    }
}

// 4,194,304 paths x 200 bands x 4 bytes passes 2^31: the last byte of the
// throughput buffer must exist (the pages are never touched but one).
TEST_F(SimulatorBuffers, SizesPastTwoGibibytesAreComputedInSixtyFourBits) {
    simulator().allocate_buffers(4'194'304, 200);
    // The first factor is already std::size_t, which keeps the product of 3,355,443,200 from being
    // computed in 32 bits.
    const std::size_t bytes = std::size_t{4'194'304} * 200 * 4;
    const float last = 1.0f;
    auto* throughput = static_cast<unsigned char*>(simulator().buffers().throughput);
    EXPECT_EQ(cuda::copy_to_device(throughput + bytes - sizeof(last), &last, sizeof(last)), cuda::kSuccess);
    simulator().free_buffers();
}

TEST_F(SimulatorBuffers, TheSimulatorKeepsItsContextAlive) {
    // The simulator is made on first use, so this call has to come before the fixture gives up its
    // context.
    simulator();
    context_.reset();
    EXPECT_EQ(library_.live_contexts(), 1);
    // Building a pipeline shows that the context is still usable, not merely counted as alive.
    simulator().ensure_four_component_pipeline();
    EXPECT_NE(simulator().pipeline(tarn::optix::PipelineVariant::four_component), nullptr);
    simulator_.reset();
    // The simulator held the last reference, so the context goes with it.
    EXPECT_EQ(library_.live_contexts(), 0);
}

TEST_F(SimulatorBuffers, AFailedReallocationLeavesNoSizeThatLooksAllocated) {
    struct Row {
        const char* step;
        // Choosing the last buffer of a call lets the earlier ones succeed at the new size, which
        // leaves the set half replaced.
        uint32_t failing_allocation;  // of the (2000, 3) call
        std::function<void(Simulator&, int32_t)> allocate;
        std::function<std::vector<std::pair<void*, std::size_t>>(const Simulator&, int32_t)> buffers;
    };
    const Row rows[] = {
        {"rad", 4, [](Simulator& s, int32_t n) { s.allocate_buffers(n, 3); },
         [](const Simulator& s, int32_t n) {
             const auto& b = s.buffers();
             const std::size_t values = static_cast<std::size_t>(n) * 3;
             // Bytes per path are 112 for hits and 16 for generators; the other two hold one float
             // per path and band. For 1000 paths that is 112,000, 16,000 and twice 12,000 bytes.
             return std::vector<std::pair<void*, std::size_t>>{
                 {b.hits, n * 112u}, {b.rngs, n * 16u}, {b.throughput, values * 4}, {b.radiance, values * 4}};
         }},
        {"film", 1, [](Simulator& s, int32_t n) { s.allocate_film(n, 3); },
         [](const Simulator& s, int32_t n) {
             return std::vector<std::pair<void*, std::size_t>>{{s.buffers().film, n * 12u}};
         }},
        {"dynamic spectrum radiance", 2, [](Simulator& s, int32_t n) { s.allocate_dynamic_spectrum(n, 3, true); },
         [](const Simulator& s, int32_t n) {
             const auto& b = s.buffers();
             // With three bands the throughput takes 12 bytes per path and the radiance twice
             // that, 24.
             return std::vector<std::pair<void*, std::size_t>>{{b.dynamic_throughput, n * 12u},
                                                               {b.dynamic_radiance, n * 24u}};
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        // A fresh simulator for each row, so no buffer or recorded size carries over from the row
        // before.
        simulator_.reset();
        row.allocate(simulator(), 1000);
        // Armed only after the first allocation has succeeded, so the count starts with the call
        // for 2000.
        emulation::fail_allocation(row.failing_allocation);
        try {
            row.allocate(simulator(), 2000);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("CUDA: ") + row.step + " - " +
                                                 cuda::error_string(emulation::kMemoryAllocation));
        }
        emulation::fail_allocation(0);
        // This asks for the size that was in place before the failure. If that size were still on
        // record, the call would look unchanged and return without allocating, and the checks
        // below would meet missing or wrong buffers.
        row.allocate(simulator(), 1000);
        for (const auto& [device, bytes] : row.buffers(simulator(), 1000)) expect_holds(device, bytes);
    }
}

TEST_F(SimulatorBuffers, EveryLaunchReceivesTheWholeBlockAsItWasThen) {
    simulator().ensure_backward_pipeline(false, false, false, false, false);
    simulator().build_sbt({});
    simulator().allocate_buffers(4, 1);
    std::vector<std::vector<unsigned char>> received;
    library_.register_program(
        "__raygen__backward",
        [](const TarnTestOptixLaunch* launch, void* data) {
            // The program runs once per launch index, four times for a 2 x 2 launch; keeping only
            // index (0, 0) gives one copy per launch.
            if (launch->index[0] != 0 || launch->index[1] != 0) return;
            const auto* bytes = reinterpret_cast<const unsigned char*>(launch->params);
            // The bytes are copied during the launch, since the block may hold other values by the
            // next one.
            static_cast<std::vector<std::vector<unsigned char>>*>(data)->emplace_back(bytes,
                                                                                      bytes + launch->params_size);
        },
        &received);
    LaunchParams first{};
    first.width = 2;
    first.height = 2;
    first.scene.material_count = 5;
    LaunchParams second = first;
    // The two blocks differ in this field alone, so a launch that received the other's parameters
    // is noticed.
    second.first_row = 1;
    const auto& table = simulator().table(tarn::optix::PipelineVariant::backward_passive_sampled);
    const OptixPipeline pipeline = simulator().pipeline(tarn::optix::PipelineVariant::backward_passive_sampled);
    simulator().launch(pipeline, table, first, 2, 2, context_->stream);
    simulator().launch(pipeline, table, second, 2, 2, context_->stream);
    ASSERT_EQ(received.size(), 2u);
    ASSERT_EQ(received[0].size(), sizeof(LaunchParams));
    // As given, but for the host's stop word, which every launch receives
    // lowered.
    for (std::size_t k = 0; k < 2; ++k) {
        LaunchParams sent = k == 0 ? first : second;
        // The address of the stop word is chosen by the simulator, so it is taken from the
        // received block. The comparison below then covers all the other bytes as the caller gave
        // them.
        std::memcpy(&sent.stop_word, received[k].data() + offsetof(LaunchParams, stop_word), sizeof(sent.stop_word));
        ASSERT_NE(sent.stop_word, 0u);
        // The address can be read directly here because device memory is host memory on the
        // emulated device.
        EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(sent.stop_word), 0u);
        EXPECT_EQ(std::memcmp(received[k].data(), &sent, sizeof(sent)), 0);
    }
    // The registered callback points at the local vector, so it has to be removed before the test
    // returns.
    library_.register_program("__raygen__backward", nullptr, nullptr);
}

}  // namespace
