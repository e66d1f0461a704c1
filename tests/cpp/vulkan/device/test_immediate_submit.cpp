// The context's one submission road: a compute pipeline built from our SPIR-V
// through the context's pipeline cache runs to completion, and a recorder
// that fails leaves the context able to submit again.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../../watchdog.h"
#include "../lavapipe_device.h"
#include "../thrown_message.h"
#include "vulkan/device/buffer.h"
#include "vulkan/device/result_check.h"
#include "vulkan/device/spirv_file.h"

namespace {

using tarn::vulkan::Buffer;
using tarn::vulkan::check_scene;
using tarn::vulkan::VulkanContext;

using tarn::test::Watchdog;

// The test shader's pipeline: a buffer address and two words as push constants.
struct FillWordsPipeline {
    explicit FillWordsPipeline(const VulkanContext& c) : context(c) {
        const std::vector<uint32_t> code = tarn::vulkan::read_spirv(TARN_TEST_SHADER_DIRECTORY "/fill_words.spv");
        VkShaderModuleCreateInfo module_info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        // Vulkan takes the code size in bytes, while the vector counts 32-bit words.
        module_info.codeSize = code.size() * 4;
        module_info.pCode = code.data();
        check_scene(vkCreateShaderModule(c.device, &module_info, nullptr, &module), "vkCreateShaderModule");
        // 16 bytes are the 8-byte address and the two 4-byte words of the struct that recorder()
        // pushes. The two must change together, as a push outside the declared range is invalid.
        VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, 16};
        VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        layout_info.pushConstantRangeCount = 1;
        layout_info.pPushConstantRanges = &range;
        check_scene(vkCreatePipelineLayout(c.device, &layout_info, nullptr, &layout), "vkCreatePipelineLayout");
        VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
        info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        info.stage.module = module;
        info.stage.pName = "main";
        info.layout = layout;
        check_scene(vkCreateComputePipelines(c.device, c.pipeline_cache, 1, &info, nullptr, &pipeline),
                    "vkCreateComputePipelines");
    }
    // Vulkan forbids destroying a pipeline that pending work still uses. The tests submit through
    // immediate_submit, which returns after completion, so nothing is pending when this runs at
    // the end of a test.
    ~FillWordsPipeline() {
        vkDestroyPipeline(context.device, pipeline, nullptr);
        vkDestroyPipelineLayout(context.device, layout, nullptr);
        vkDestroyShaderModule(context.device, module, nullptr);
    }

    std::function<void(VkCommandBuffer)> recorder(const Buffer& words, uint32_t count, uint32_t seed) const {
        struct {
            VkDeviceAddress address;
            uint32_t count;
            uint32_t seed;
        } push{words.device_address(), count, seed};
        // The push constants are captured by value, but the pipeline through this and the buffer
        // only by its address. Both objects must outlive the submission that runs the returned
        // function.
        return [this, push, count](VkCommandBuffer cmd) {
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
            vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
            // Rounds up to groups of 64: 1000 words need 16 groups, 64 words need one.
            vkCmdDispatch(cmd, (count + 63) / 64, 1, 1);
        };
    }

    // Held by reference, so the context must outlive this object.
    const VulkanContext& context;
    VkShaderModule module = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
};

class ImmediateSubmit : public vulkan_test::LavapipeTest {
protected:
    Buffer words_buffer(uint32_t count) {
        // The ull suffix makes the byte count a 64-bit product. The device address usage flag is
        // required because the shader reaches the buffer through device_address().
        return Buffer(context(), count * 4ull,
                      VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    }
    static std::vector<uint32_t> expected(uint32_t count, uint32_t seed) {
        std::vector<uint32_t> words(count);
        // The arithmetic wraps modulo 2^32. Word 0 is the seed itself, and with seed 7 word 1 is
        // 2654435768.
        for (uint32_t i = 0; i < count; ++i) words[i] = i * 2654435761u + seed;
        return words;
    }
};

TEST_F(ImmediateSubmit, RunsOurShaderToCompletionBeforeReturning) {
    const uint32_t count = 1000;
    FillWordsPipeline fill(context());
    Buffer words = words_buffer(count);
    // The second seed changes each word of the same buffer, so results left from the first pass
    // can't satisfy the second comparison.
    for (const uint32_t seed : {7u, 11u}) {
        context().immediate_submit(fill.recorder(words, count, seed));
        std::vector<uint32_t> read(count);
        words.download(read.data(), count * 4ull);
        EXPECT_EQ(read, expected(count, seed));
    }
}

TEST_F(ImmediateSubmit, FailedRecorderPassesItsErrorAndTheNextSubmitCompletes) {
    const uint32_t count = 64;
    FillWordsPipeline fill(context());
    Buffer words = words_buffer(count);
    // The recorder's own exception type must reach the caller unchanged. The empty function below
    // fails differently, by throwing std::bad_function_call when it is called, and the valid
    // submission has to work after both.
    EXPECT_THROW(context().immediate_submit([](VkCommandBuffer) { throw std::domain_error("recorder failed"); }),
                 std::domain_error);
    EXPECT_THROW(context().immediate_submit(std::function<void(VkCommandBuffer)>()), std::bad_function_call);
    {
        // A context left locked or waiting by the failures would block here forever, so the wait
        // gets a time limit.
        Watchdog watchdog(std::chrono::seconds(30), "the submission after a failed recorder");
        context().immediate_submit(fill.recorder(words, count, 3));
    }
    std::vector<uint32_t> read(count);
    words.download(read.data(), count * 4ull);
    EXPECT_EQ(read, expected(count, 3));
}

// A release asked for while a batch is under way (a scene dropped by another
// thread, or by a signal handler inside this thread's own call) waits for
// no batch: it is kept, and runs once that batch has ended; at once when the
// queue is free. A submission from inside this thread's own batch, which
// would wait for itself, is refused.
TEST_F(ImmediateSubmit, ReleasesDuringABatchRunOnceItHasEndedAndASubmissionInsideOneIsRefused) {
    std::mutex mutex;
    std::condition_variable changed;
    // Two flags guarded by the mutex: recording tells this thread that the batch is open, and
    // go_on lets the recorder finish.
    bool recording = false, go_on = false;
    std::atomic<int> released{0};
    const auto count_release = [&] { ++released; };
    std::thread batch([&] {
        context().immediate_submit([&](VkCommandBuffer) {
            std::unique_lock<std::mutex> lock(mutex);
            recording = true;
            changed.notify_all();
            // Waiting gives up the mutex, so the main thread can see recording, and holds the
            // batch open until go_on is set.
            changed.wait(lock, [&] { return go_on; });
        });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also covers a notification that came before this wait began.
        changed.wait(lock, [&] { return recording; });
    }
    {
        Watchdog watchdog(std::chrono::seconds(30), "a release beside another thread's batch");
        // This call must return without waiting for the batch, which can't end until this same
        // thread sets go_on further down.
        context().release_when_idle(count_release);
    }
    EXPECT_EQ(released.load(), 0);
    {
        // Setting the flag under the mutex keeps the recorder from missing the wakeup between
        // testing its predicate and going to sleep.
        const std::lock_guard<std::mutex> lock(mutex);
        go_on = true;
    }
    changed.notify_all();
    batch.join();
    // The batch's own call runs the kept release before it returns, so joining the thread is
    // enough to see the count at 1.
    EXPECT_EQ(released.load(), 1);

    std::string refused;
    {
        Watchdog watchdog(std::chrono::seconds(30), "a release and a submission inside this thread's batch");
        context().immediate_submit([&](VkCommandBuffer) {
            context().release_when_idle(count_release);
            // Still 1: the release requested on the line before waits for this batch, although the
            // same thread asked for it.
            EXPECT_EQ(released.load(), 1);
            // The refusal is caught inside the recorder, so the outer batch goes on to complete,
            // and its end then raises the count to 2.
            refused = vulkan_test::thrown_message<std::runtime_error>(
                [&] { context().immediate_submit([](VkCommandBuffer) {}); });
        });
    }
    EXPECT_EQ(released.load(), 2);
    EXPECT_EQ(refused,
              "Vulkan: a batch of this thread's call is under way on the context (this is a call from a signal "
              "handler inside it); call again once that call returns");
    // With no batch under way the release has run by the time the call returns.
    context().release_when_idle(count_release);
    EXPECT_EQ(released.load(), 3);
}

TEST_F(ImmediateSubmit, MemoryTypeMustOfferEveryRequestedFlag) {
    // A type mask of 0 admits no memory type, so the search fails even though no flags are
    // requested.
    EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>([&] { context().find_memory_type(0, 0); }),
              "Vulkan: no compatible memory type");
    const uint32_t visible = context().find_memory_type(~0u, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(context().physical_device, &memory);
    EXPECT_TRUE(memory.memoryTypes[visible].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    // The choice must be the lowest matching index: no earlier type may be host visible. Vulkan
    // orders memory types so that the first match is the preferred one.
    for (uint32_t i = 0; i < visible; ++i) {
        EXPECT_FALSE(memory.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) << "type " << i;
    }
}

}  // namespace
