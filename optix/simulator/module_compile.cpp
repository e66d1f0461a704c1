/*
 * Turns module bytes into an OptiX module by running OptiX's tasks from a shared queue.
 * create_module() obtains the module and its first task, then starts workers that execute tasks
 * and queue whatever further tasks these produce. Once the workers are joined, the first error
 * recorded and the module's final state decide between returning the module and destroying it with
 * a throw.
 */
#include "optix/simulator/module_compile.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "optix/simulator/launch_params.h"

namespace tarn::optix {
namespace {

constexpr std::size_t kLogBytes = 4096;

// Shared by the workers of one create_module() call; tasks, outstanding and first_error are read
// and changed under the mutex while workers run.
struct CompileQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<OptixTask> tasks;
    // Tasks queued or executing, starting at 1 for the first task, which create_module() pushes
    // without counting it.
    std::uint64_t outstanding = 1;
    OptixResult first_error = OPTIX_SUCCESS;
};

// Runs tasks until the queue is empty and none is outstanding. A failed
// task only records its result: the others drain the queue.
void module_task_worker(CompileQueue& queue, unsigned budget) noexcept {
    std::vector<OptixTask> created(budget);
    for (;;) {
        OptixTask task = nullptr;
        {
            std::unique_lock<std::mutex> lock(queue.mutex);
            // An empty queue alone does not end a worker: a task still executing elsewhere may add
            // more. Only when outstanding is also 0 can nothing follow.
            queue.changed.wait(lock, [&] { return !queue.tasks.empty() || queue.outstanding == 0; });
            if (queue.tasks.empty()) return;
            task = queue.tasks.front();
            queue.tasks.pop_front();
        }
        unsigned count = 0;
        // Runs without the lock, so that other workers can take tasks meanwhile.
        const OptixResult result = optixTaskExecute(task, created.data(), budget, &count);
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            // The finished task leaves the count and its new tasks enter it under one lock. With 1
            // outstanding and 3 created, the count goes 1, 0, 3, and no waiting worker sees the 0
            // and quits early.
            --queue.outstanding;
            if (result != OPTIX_SUCCESS && queue.first_error == OPTIX_SUCCESS) queue.first_error = result;
            // Keeps the loop below within created, which has budget entries.
            count = std::min(count, budget);
            for (unsigned i = 0; i < count; ++i) queue.tasks.push_back(created[i]);
            queue.outstanding += count;
        }
        // Wakes all waiters, since several tasks may have arrived, or the count reached 0 and
        // every worker has to leave.
        queue.changed.notify_all();
    }
}

// Overwrites result with the outcome of the query; a query that succeeds on an unfinished module
// becomes OPTIX_ERROR_UNKNOWN.
bool completed(OptixModule module, OptixResult& result) {
    OptixModuleCompileState state = OPTIX_MODULE_COMPILE_STATE_NOT_STARTED;
    result = optixModuleGetCompilationState(module, &state);
    if (result != OPTIX_SUCCESS) return false;
    if (state != OPTIX_MODULE_COMPILE_STATE_COMPLETED) result = OPTIX_ERROR_UNKNOWN;
    return result == OPTIX_SUCCESS;
}

}  // namespace

OptixModuleCompileOptions module_compile_options() {
    OptixModuleCompileOptions options{};
    options.maxRegisterCount = 0;
    options.optLevel = OPTIX_COMPILE_OPTIMIZATION_DEFAULT;
    options.debugLevel = OPTIX_COMPILE_DEBUG_LEVEL_NONE;
    return options;
}

OptixPipelineCompileOptions pipeline_compile_options() {
    OptixPipelineCompileOptions options{};
    options.usesMotionBlur = 0;
    options.traversableGraphFlags = OPTIX_TRAVERSABLE_GRAPH_FLAG_ALLOW_ANY;
    options.numPayloadValues = 2;
    options.numAttributeValues = 2;
    options.exceptionFlags = OPTIX_EXCEPTION_FLAG_NONE;
    options.pipelineLaunchParamsVariableName = "params";
#if OPTIX_ABI_VERSION >= 118
    // The size of that variable as every module file declares it: the
    // launch block, which the microwave programs read their smaller record
    // from (a launch may copy fewer bytes than the variable holds, not more).
    options.pipelineLaunchParamsSizeInBytes = sizeof(LaunchParams);
#endif
    options.usesPrimitiveTypeFlags = 0;
    options.allowOpacityMicromaps = 0;
    return options;
}

OptixModule create_module(OptixDeviceContext context, const OptixPipelineCompileOptions& pipeline_options,
                          const std::string& input, const std::string& name, unsigned hardware_concurrency) {
    const OptixModuleCompileOptions module_options = module_compile_options();
    char log[kLogBytes] = {};
    std::size_t log_size = sizeof(log);
    OptixModule module = nullptr;
    OptixTask first = nullptr;
    OptixResult result = optixModuleCreateWithTasks(context, &module_options, &pipeline_options, input.data(),
                                                    input.size(), log, &log_size, &module, &first);
    bool ok = false;
    if (result == OPTIX_SUCCESS) {
        OptixModuleCompileState state = OPTIX_MODULE_COMPILE_STATE_NOT_STARTED;
        result = optixModuleGetCompilationState(module, &state);
        // Creation may already have finished the module, in which case no worker is needed.
        if (result == OPTIX_SUCCESS && state == OPTIX_MODULE_COMPILE_STATE_COMPLETED) return module;
        if (result == OPTIX_SUCCESS && first != nullptr) {
            // A concurrency of 0 gives 1 worker with a budget of 2 new tasks per execution; 64
            // gives 16 of each.
            const unsigned workers = hardware_concurrency == 0 ? 1u : std::min(hardware_concurrency, 16u);
            const unsigned budget = std::max(workers, 2u);
            CompileQueue queue;
            queue.tasks.push_back(first);
            std::vector<std::thread> threads;
            // With the room reserved, a throw in the loop below comes from starting a thread, and
            // those already started stay in the vector to be joined.
            threads.reserve(workers);
            try {
                for (unsigned i = 0; i < workers; ++i) threads.emplace_back(module_task_worker, std::ref(queue), budget);
            } catch (...) {
                // Threads already started drain the queue alone.
                if (threads.empty()) module_task_worker(queue, budget);
            }
            queue.changed.notify_all();
            // The workers hold references to queue, a local, so they must end before it goes out
            // of scope. After the joins first_error can be read without the lock.
            for (std::thread& t : threads) t.join();
            result = queue.first_error;
            ok = result == OPTIX_SUCCESS && completed(module, result);
        }
    }
    if (ok) return module;
    // Nothing of a failed creation stays alive: a retry starts afresh.
    if (module != nullptr) optixModuleDestroy(module);
    // Keeps the print below within the buffer, whatever was written to it.
    log[kLogBytes - 1] = '\0';
    std::cerr << "[Module " << name << "] " << log << std::endl;
    throw std::runtime_error("Module create failed: " + name);
}

}  // namespace tarn::optix
