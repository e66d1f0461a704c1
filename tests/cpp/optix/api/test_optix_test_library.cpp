// Module task trees, program groups, pipelines, acceleration builds, SBT
// headers and launches through the module's OptiX function table, over the
// project's test library.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "optix/api/optix_api.h"
#include "optix/api/optix_init.h"
#include "optix/simulator/sbt_record.h"
#include "tests/cpp/optix/optix_test_library_controls.h"

namespace {

// A final newline gives no extra empty line, so the last element is the last recorded call. Empty
// text gives an empty vector, which last_call() has to allow for.
std::vector<std::string> split_lines(const char* text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// OptiX expects the header at the start of a record, aligned to 16 bytes. With 32 header bytes and
// four floats the size is 48, the stride seen for the miss records in the call record. The zeroed
// header marks a record as not packed, and the known data values show whether packing wrote past
// the header.
struct alignas(OPTIX_SBT_RECORD_ALIGNMENT) Record {
    unsigned char header[OPTIX_SBT_RECORD_HEADER_SIZE] = {};
    float data[4] = {1.0f, 2.0f, 3.0f, 4.0f};
};

// Passes host memory where OptiX takes a device address. The buffers behind these addresses belong
// to the tests and must stay alive for the call that gets them.
CUdeviceptr address(const void* pointer) { return reinterpret_cast<CUdeviceptr>(pointer); }

// The launch-parameter size and the link-time graph depth exist from
// interface version 118 (OptiX 9.1) on; the record shows the fields the
// build's declarations have.
#if OPTIX_ABI_VERSION >= 118
constexpr bool kOptionSizes = true;
#else
constexpr bool kOptionSizes = false;
#endif
// The leading space belongs to the optional field, so with older declarations the expected text
// closes up without a gap. 1824 must agree with compile_options(), and the depth of 2 with
// create_pipeline().
const std::string kParamsSizeText = kOptionSizes ? " params_size=1824" : "";
const std::string kGraphDepthText = kOptionSizes ? " graph_depth=2" : "";

OptixPipelineCompileOptions compile_options() {
    OptixPipelineCompileOptions options{};
    options.traversableGraphFlags = OPTIX_TRAVERSABLE_GRAPH_FLAG_ALLOW_ANY;
    options.numPayloadValues = 2;
    options.numAttributeValues = 2;
    options.exceptionFlags = OPTIX_EXCEPTION_FLAG_NONE;
    options.pipelineLaunchParamsVariableName = "params";
#if OPTIX_ABI_VERSION >= 118
    // This is also an upper bound at launch: the launch test passes one byte more and expects a
    // refusal.
    options.pipelineLaunchParamsSizeInBytes = 1824;
#endif
    return options;
}

// Counts the launch indices a program saw.
struct Visits {
    // The count starts at zero on first sight of an index, so comparing with a map of ones finds
    // both a skipped index and one that ran twice.
    std::map<std::array<unsigned int, 3>, int> indices;
    std::array<unsigned int, 3> dimensions{};
    unsigned long long params = 0;
    const void* sbt = nullptr;
};

// Has the signature the library calls for a registered program; `data` must point to a Visits. The
// dimensions, parameters and table are overwritten on each call, so they hold the last call's
// values. The map has no lock, so calls must come one at a time.
void visit(const TarnTestOptixLaunch* launch, void* data) {
    auto* visits = static_cast<Visits*>(data);
    ++visits->indices[{launch->index[0], launch->index[1], launch->index[2]}];
    visits->dimensions = {launch->dimensions[0], launch->dimensions[1], launch->dimensions[2]};
    visits->params = launch->params;
    visits->sbt = launch->shader_binding_table;
}

// The build's declarations (the project's own, an SDK's or the stand-in's)
// have the public layout of the interface version they declare where the
// module passes a struct, and declare the record header the module writes.
TEST(OptixDeclarations, HaveThePublicLayoutOfTheirInterfaceVersion) {
    // On a 64-bit build payloadTypes is an 8-byte pointer at offset 32, which ends the older
    // struct at 40 bytes. The newer one places baseModule there and ends at 48. A different offset
    // would make the library read the module's options from the wrong place.
    EXPECT_EQ(offsetof(OptixModuleCompileOptions, payloadTypes), 32u);
#if OPTIX_ABI_VERSION >= 118
    EXPECT_EQ(offsetof(OptixModuleCompileOptions, baseModule), 40u);
    EXPECT_EQ(sizeof(OptixModuleCompileOptions), 48u);
#else
    EXPECT_EQ(sizeof(OptixModuleCompileOptions), 40u);
#endif
    // The module has a header size of its own; if it differed, the data of its records would start
    // at the wrong byte.
    EXPECT_EQ(OPTIX_SBT_RECORD_HEADER_SIZE, tarn::optix::kSbtHeaderBytes);
}

// Keeps what the library logs, "<level> <tag> <message>" per line.
void keep_log(unsigned int level, const char* tag, const char* message, void* data) {
    // `data` must be the vector given as the callback data. It has to live as long as the context,
    // since the library may log until the context is destroyed.
    static_cast<std::vector<std::string>*>(data)->push_back(std::to_string(level) + " " + tag + " " + message);
}

class OptixTestLibrary : public ::testing::Test {
protected:
    // A failed assertion here skips the test's body, but GoogleTest still calls TearDown(), which
    // therefore has to cope with a half-finished setup.
    void SetUp() override {
        ASSERT_TRUE(library_.load());
        library_.reset();
        // The library is loaded first, so that the module's initialisation can find it and fill
        // the function table the tests call through. Zero means success.
        ASSERT_EQ(tarn::optix::optix_init(), 0);
        OptixDeviceContextOptions options{};
        options.logCallbackFunction = &keep_log;
        options.logCallbackData = &logged_;
        // Level 4 is the most talkative in OptiX, so errors, warnings and plain messages all reach
        // keep_log().
        options.logCallbackLevel = 4;
        ASSERT_EQ(optixDeviceContextCreate(nullptr, &options, &context_), OPTIX_SUCCESS);
        library_.reset();  // the record starts after the context
    }
    // The live counts are read before the context is destroyed and the library reset, so they show
    // what the test itself left behind. This makes each test responsible for destroying its
    // modules, groups and pipelines.
    void TearDown() override {
        for (const char* kind : {"modules", "tasks", "program groups", "pipelines"}) {
            EXPECT_EQ(library_.live(kind), 0) << kind << " left live";
        }
        // The context is still null if SetUp() stopped before creating it.
        if (context_ != nullptr) optixDeviceContextDestroy(context_);
        library_.reset();
        library_.unload();
    }

    // The input length of 6 and the log size of 64 reappear in the call record as "input=6" and
    // "log=64". `log_size` goes in as the buffer's capacity. If the compile has tasks,
    // `first_task` receives the root of their tree, which run_tasks() takes from there.
    OptixResult create_module(OptixModule* module, OptixTask* first_task) {
        OptixModuleCompileOptions options{};
        options.optLevel = OPTIX_COMPILE_OPTIMIZATION_DEFAULT;
        options.debugLevel = OPTIX_COMPILE_DEBUG_LEVEL_NONE;
        char log[64];
        std::size_t log_size = sizeof(log);
        return optixModuleCreateWithTasks(context_, &options, &pipeline_options_, "module", 6, log, &log_size, module,
                                          first_task);
    }

    OptixModule module_without_tasks() {
        OptixModule module = nullptr;
        OptixTask first = nullptr;
        // GoogleTest's ASSERT macros return without a value, so they cannot be used in a function
        // that returns one. A failure is reported here and the caller goes on with whatever handle
        // it got.
        EXPECT_EQ(create_module(&module, &first), OPTIX_SUCCESS);
        return module;
    }

    OptixModuleCompileState state_of(OptixModule module) {
        OptixModuleCompileState state = OPTIX_MODULE_COMPILE_STATE_NOT_STARTED;
        EXPECT_EQ(optixModuleGetCompilationState(module, &state), OPTIX_SUCCESS);
        return state;
    }

    // Runs the tree on `threads` threads sharing one first-in first-out
    // queue, each call with `budget` slots; the first failure.
    OptixResult run_tasks(OptixTask first, unsigned int budget, unsigned int threads = 1) {
        // The mutex guards the queue, the count of outstanding tasks, the first error and the
        // budget flag. Only the call into the library runs without it.
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<OptixTask> queue{first};
        // Counts tasks that are queued or being executed, beginning with the first one.
        uint64_t outstanding = 1;
        OptixResult first_error = OPTIX_SUCCESS;
        bool over_budget = false;
        const auto work = [&] {
            // Each thread has its own slots, since the library writes to them while the mutex is
            // released.
            std::vector<OptixTask> slots(budget);
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                // An empty queue does not mean the end: a task still running on another thread may
                // hand back sub-tasks. A worker therefore waits until there is a task to take or
                // nothing is outstanding.
                changed.wait(lock, [&] { return !queue.empty() || outstanding == 0; });
                // After the wait, an empty queue can only mean that nothing is outstanding, so the
                // worker may leave.
                if (queue.empty()) return;
                const OptixTask task = queue.front();
                queue.pop_front();
                // Released during the execution so that other workers can run their tasks at the
                // same time.
                lock.unlock();
                // If the call does not write the count, this value exceeds the budget and the
                // check at the end fails.
                unsigned int created = UINT_MAX;
                const OptixResult result = optixTaskExecute(task, slots.data(), budget, &created);
                lock.lock();
                // The finished task is taken off and its sub-tasks are added under one hold of the
                // lock. Otherwise another worker could see a count of zero in between and leave
                // too early.
                --outstanding;
                // An error does not stop the loop: tasks already queued still run, and later
                // errors do not replace the first.
                if (result != OPTIX_SUCCESS && first_error == OPTIX_SUCCESS) first_error = result;
                over_budget = over_budget || created > budget;
                // The bound keeps the loop inside the slots even if the library reports more tasks
                // than it was allowed.
                for (unsigned int i = 0; i < std::min(created, budget); ++i) {
                    queue.push_back(slots[i]);
                    ++outstanding;
                }
                // Wakes all waiters, because several tasks may have been added, and because after
                // the last task every sleeping worker must see the zero count and leave.
                changed.notify_all();
            }
        };
        std::vector<std::thread> workers;
        for (unsigned int i = 0; i < threads; ++i) workers.emplace_back(work);
        // Joining first makes it possible to read the budget flag and the error without the lock.
        for (std::thread& worker : workers) worker.join();
        EXPECT_FALSE(over_budget) << "more tasks handed back than the budget";
        return first_error;
    }

    // The numbers of the tasks executed, from the record, in ascending order.
    std::vector<unsigned int> executed_tasks() {
        // Keeps lines that begin with the task call and contain " task=", whose six characters are
        // skipped to reach the number; std::stoul stops at the first character that is not a
        // digit. Sorting removes the order of the threads but keeps duplicates, so a task that ran
        // twice is still visible.
        std::vector<unsigned int> numbers;
        for (const std::string& line : split_lines(library_.calls())) {
            const std::size_t at = line.find(" task=");
            if (line.rfind("optixTaskExecute(", 0) == 0 && at != std::string::npos) {
                numbers.push_back(static_cast<unsigned int>(std::stoul(line.substr(at + 6))));
            }
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    OptixResult create_group(OptixProgramGroupKind kind, OptixModule module, const char* entry,
                             OptixProgramGroup* group, const char* any_hit = nullptr) {
        OptixProgramGroupDesc description{};
        description.kind = kind;
        if (kind == OPTIX_PROGRAM_GROUP_KIND_HITGROUP) {
            description.hitgroup.moduleCH = module;
            description.hitgroup.entryFunctionNameCH = entry;
            // The any-hit module is set only together with a name, as OptiX expects both or
            // neither.
            description.hitgroup.moduleAH = any_hit != nullptr ? module : nullptr;
            description.hitgroup.entryFunctionNameAH = any_hit;
        } else {
            // Miss groups take this path too. In the OptiX description, `raygen` and `miss` are
            // union members of the same type, a module and an entry name, so filling one fills the
            // other; `kind` tells the library which is meant.
            description.raygen.module = module;
            description.raygen.entryFunctionName = entry;
        }
        const OptixProgramGroupOptions options{};
        return optixProgramGroupCreate(context_, &description, 1, &options, nullptr, nullptr, group);
    }

    OptixProgramGroup group(OptixProgramGroupKind kind, OptixModule module, const char* entry) {
        OptixProgramGroup made = nullptr;
        EXPECT_EQ(create_group(kind, module, entry, &made), OPTIX_SUCCESS);
        return made;
    }

    OptixResult create_pipeline(const std::vector<OptixProgramGroup>& groups, OptixPipeline* pipeline) {
        OptixPipelineLinkOptions link{};
        // Appears as "depth=2" in the record. The graph depth below it appears as "graph_depth=2"
        // where the declarations have that field.
        link.maxTraceDepth = 2;
#if OPTIX_ABI_VERSION >= 118
        link.maxTraversableGraphDepth = 2;
#endif
        return optixPipelineCreate(context_, &pipeline_options_, &link, groups.data(),
                                   static_cast<unsigned int>(groups.size()), nullptr, nullptr, pipeline);
    }

    OptixPipeline pipeline(const std::vector<OptixProgramGroup>& groups) {
        OptixPipeline made = nullptr;
        EXPECT_EQ(create_pipeline(groups, &made), OPTIX_SUCCESS);
        return made;
    }

    // Gives an empty string when nothing has been recorded, where back() on an empty vector would
    // be undefined.
    std::string last_call() {
        const std::vector<std::string> lines = split_lines(library_.calls());
        return lines.empty() ? "" : lines.back();
    }

    tarn::test::OptixTestLibraryControls library_;
    std::vector<std::string> logged_;
    OptixDeviceContext context_ = nullptr;
    // One copy serves create_module() and create_pipeline(), since OptiX wants a pipeline and its
    // modules compiled with the same pipeline options.
    OptixPipelineCompileOptions pipeline_options_ = compile_options();
};

// Set by name: an SDK's options have more fields (motion) than the module sets.
OptixAccelBuildOptions build_options(unsigned int flags, OptixBuildOperation operation) {
    OptixAccelBuildOptions options{};
    options.buildFlags = flags;
    options.operation = operation;
    return options;
}

// A build input of `triplets` indexed triangles over `vertices` vertices.
OptixBuildInput triangle_input(const CUdeviceptr* vertex_buffer, CUdeviceptr index_buffer, unsigned int vertices,
                               unsigned int triplets, const unsigned int* flags) {
    // The input keeps the pointers `vertex_buffer` and `flags`, not what they point to, so both
    // must outlive the calls that use it. The strides of 12 are three floats and three 32-bit
    // indices. With one SBT record, `flags` needs one element.
    OptixBuildInput input{};
    input.type = OPTIX_BUILD_INPUT_TYPE_TRIANGLES;
    input.triangleArray.vertexBuffers = vertex_buffer;
    input.triangleArray.numVertices = vertices;
    input.triangleArray.vertexFormat = OPTIX_VERTEX_FORMAT_FLOAT3;
    input.triangleArray.vertexStrideInBytes = 12;
    input.triangleArray.indexBuffer = index_buffer;
    input.triangleArray.numIndexTriplets = triplets;
    input.triangleArray.indexFormat = OPTIX_INDICES_FORMAT_UNSIGNED_INT3;
    input.triangleArray.indexStrideInBytes = 12;
    input.triangleArray.flags = flags;
    input.triangleArray.numSbtRecords = 1;
    return input;
}

// Stores the address of the caller's array, which must therefore stay in place until the build has
// been made.
OptixBuildInput instance_input(const OptixInstance* instances, unsigned int count) {
    OptixBuildInput input{};
    input.type = OPTIX_BUILD_INPUT_TYPE_INSTANCES;
    input.instanceArray.instances = address(instances);
    input.instanceArray.numInstances = count;
    return input;
}

TEST_F(OptixTestLibrary, ScriptedTaskTreesRunToTheEndWhateverTheBudgetAndThreads) {
    struct Case {
        const char* name;
        std::vector<unsigned int> spawns;
        unsigned int budget;
        unsigned int threads;
    };
    // Entry i of `spawns` is the number of sub-tasks task i creates, and sub-tasks are numbered in
    // the order of their parents. In {2, 2, 1, 0, 0, 0}, task 0 creates 1 and 2, task 1 creates 3
    // and 4, and task 2 creates 5. The length is thus one more than the sum, here 5 + 1 = 6.
    const std::vector<Case> cases = {
        {"one task", {0}, 2, 1},
        {"four sub-tasks over a budget of two", {4, 0, 0, 0, 0}, 2, 1},
        {"three levels", {2, 2, 1, 0, 0, 0}, 16, 1},
        {"a budget of one", {3, 0, 1, 0, 0}, 1, 1},
        {"eight sub-tasks on four threads", {8, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 4},
        {"three levels on three threads", {2, 2, 1, 0, 0, 0}, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the record of the case before, whose tasks executed_tasks() would otherwise count
        // again. The context survives this, as the next module is created in it.
        library_.reset();
        const auto count = static_cast<unsigned int>(c.spawns.size());
        // No task has the number UINT_MAX, so no failure is scripted.
        ASSERT_EQ(library_.script_module(c.spawns.data(), count, UINT_MAX, 0, OPTIX_MODULE_COMPILE_STATE_COMPLETED),
                  0);
        OptixModule module = nullptr;
        OptixTask first = nullptr;
        ASSERT_EQ(create_module(&module, &first), OPTIX_SUCCESS);
        ASSERT_NE(first, nullptr);
        // Creating a scripted module runs none of its tasks; the state moves on when run_tasks()
        // executes them.
        EXPECT_EQ(state_of(module), OPTIX_MODULE_COMPILE_STATE_NOT_STARTED);
        EXPECT_EQ(run_tasks(first, c.budget, c.threads), OPTIX_SUCCESS);
        std::vector<unsigned int> all(count);
        for (unsigned int i = 0; i < count; ++i) all[i] = i;
        EXPECT_EQ(executed_tasks(), all) << "each scripted task runs once";
        EXPECT_EQ(state_of(module), OPTIX_MODULE_COMPILE_STATE_COMPLETED);
        EXPECT_EQ(library_.live("tasks"), 0);
        EXPECT_EQ(optixModuleDestroy(module), OPTIX_SUCCESS);
    }
}

TEST_F(OptixTestLibrary, ModulesWithoutTasksAreAtOnceInTheirState) {
    for (const OptixModuleCompileState final_state :
         {OPTIX_MODULE_COMPILE_STATE_COMPLETED, OPTIX_MODULE_COMPILE_STATE_STARTED}) {
        ASSERT_EQ(library_.script_module(nullptr, 0, UINT_MAX, 0, final_state), 0);
        OptixModule module = nullptr;
        // A value other than null, so the check below proves that the call wrote null and did not
        // just leave the variable alone.
        OptixTask first = reinterpret_cast<OptixTask>(1);
        ASSERT_EQ(create_module(&module, &first), OPTIX_SUCCESS);
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(state_of(module), final_state);
        EXPECT_EQ(optixModuleDestroy(module), OPTIX_SUCCESS);
    }
}

TEST_F(OptixTestLibrary, AFailingTaskSurfacesItsCodeAndLeavesNothingLive) {
    struct Case {
        const char* name;
        // `final_state` is what the script gives a module whose tasks all succeed, while `state`
        // is what the test expects to read at the end. They differ where a task fails.
        std::vector<unsigned int> spawns;
        unsigned int failing_task;
        int code;
        OptixModuleCompileState final_state;
        std::vector<unsigned int> executed;
        OptixModuleCompileState state;
    };
    // In the first case task 0 creates 1 and 2. Task 1 fails before creating task 3, but task 2 is
    // already queued and still runs, so 0, 1 and 2 are executed. The failure overrides the
    // scripted completed state. The last case has code 0: every task succeeds, yet the module
    // stays in the started state.
    const std::vector<Case> cases = {
        {"task 1 fails: its sub-task never runs", {2, 1, 0, 0}, 1, 7200, OPTIX_MODULE_COMPILE_STATE_COMPLETED,
         {0, 1, 2}, OPTIX_MODULE_COMPILE_STATE_FAILED},
        {"the first task fails", {2, 0, 0}, 0, 7250, OPTIX_MODULE_COMPILE_STATE_COMPLETED, {0},
         OPTIX_MODULE_COMPILE_STATE_FAILED},
        {"the last task fails", {2, 0, 0}, 2, 7001, OPTIX_MODULE_COMPILE_STATE_COMPLETED, {0, 1, 2},
         OPTIX_MODULE_COMPILE_STATE_FAILED},
        {"every task runs, the module does not complete", {1, 0}, UINT_MAX, 0, OPTIX_MODULE_COMPILE_STATE_STARTED,
         {0, 1}, OPTIX_MODULE_COMPILE_STATE_STARTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library_.reset();
        ASSERT_EQ(library_.script_module(c.spawns.data(), static_cast<unsigned int>(c.spawns.size()), c.failing_task,
                                         c.code, c.final_state),
                  0);
        OptixModule module = nullptr;
        OptixTask first = nullptr;
        ASSERT_EQ(create_module(&module, &first), OPTIX_SUCCESS);
        EXPECT_EQ(static_cast<int>(run_tasks(first, 2)), c.code);
        EXPECT_EQ(executed_tasks(), c.executed);
        EXPECT_EQ(state_of(module), c.state);
        // Sub-tasks that a failed task did not create must not be counted as live either, as with
        // task 3 of the first case.
        EXPECT_EQ(library_.live("tasks"), 0);
        EXPECT_EQ(optixModuleDestroy(module), OPTIX_SUCCESS);
        EXPECT_EQ(library_.live("modules"), 0);
    }
}

TEST_F(OptixTestLibrary, DestroyingAModuleReleasesItsTasksNotRun) {
    const unsigned int spawns[] = {3, 0, 0, 0};
    ASSERT_EQ(library_.script_module(spawns, 4, UINT_MAX, 0, OPTIX_MODULE_COMPILE_STATE_COMPLETED), 0);
    OptixModule module = nullptr;
    OptixTask first = nullptr;
    ASSERT_EQ(create_module(&module, &first), OPTIX_SUCCESS);
    OptixTask slots[3] = {};
    unsigned int created = 0;
    // Three slots take the three sub-tasks in one call. The executed first task is no longer live,
    // so the count below is 3 and not 4.
    ASSERT_EQ(optixTaskExecute(first, slots, 3, &created), OPTIX_SUCCESS);
    EXPECT_EQ(created, 3u);
    EXPECT_EQ(library_.live("tasks"), 3);
    EXPECT_EQ(optixModuleDestroy(module), OPTIX_SUCCESS);
    EXPECT_EQ(library_.live("tasks"), 0);
    // The handle went with its module, and the library has to recognise this and refuse it.
    EXPECT_EQ(optixTaskExecute(slots[0], slots, 3, &created), OPTIX_ERROR_INVALID_VALUE);
}

TEST_F(OptixTestLibrary, EachCallIsRecordedWithItsParameters) {
    // The record names objects by kind and order of creation: this module is m1, the
    // ray-generation group g1, the two groups made together g2 and g3, the pipeline p1. Moving a
    // creation changes the expected text below.
    const OptixModule module = module_without_tasks();
    const OptixProgramGroup raygen = group(OPTIX_PROGRAM_GROUP_KIND_RAYGEN, module, "__raygen__backward");
    OptixProgramGroupDesc shared[2] = {};
    shared[0].kind = OPTIX_PROGRAM_GROUP_KIND_MISS;
    shared[0].miss = {module, "__miss__radiance"};
    shared[1].kind = OPTIX_PROGRAM_GROUP_KIND_HITGROUP;
    // The pairs are closest hit, any hit and intersection. The last is null, as the triangles need
    // no intersection program of their own.
    shared[1].hitgroup = {module, "__closesthit__radiance", module, "__anyhit__medium_boundary", nullptr, nullptr};
    OptixProgramGroup miss_and_hit[2] = {};
    const OptixProgramGroupOptions group_options{};
    // Two descriptions in one call yield two groups and one line in the record, with the groups
    // separated by a semicolon.
    ASSERT_EQ(optixProgramGroupCreate(context_, shared, 2, &group_options, nullptr, nullptr, miss_and_hit),
              OPTIX_SUCCESS);
    const OptixPipeline linked = pipeline({raygen, miss_and_hit[0], miss_and_hit[1]});
    // The arguments are the two direct-callable stack sizes, the continuation stack size and the
    // traversable graph depth; the record lists them in this order.
    ASSERT_EQ(optixPipelineSetStackSize(linked, 0, 0, 4096, 3), OPTIX_SUCCESS);

    // Four vertices of three floats. Their values can stay zero because the record compares
    // counts, strides and flags.
    const float vertices[12] = {};
    const unsigned int indices[6] = {0, 1, 2, 0, 2, 3};
    const CUdeviceptr vertex_buffer = address(vertices);
    const unsigned int geometry_flags[1] = {OPTIX_GEOMETRY_FLAG_NONE};
    const OptixBuildInput triangles = triangle_input(&vertex_buffer, address(indices), 4, 2, geometry_flags);
    const OptixAccelBuildOptions gas_options =
        build_options(OPTIX_BUILD_FLAG_PREFER_FAST_TRACE, OPTIX_BUILD_OPERATION_BUILD);
    OptixAccelBufferSizes gas_sizes{};
    ASSERT_EQ(optixAccelComputeMemoryUsage(context_, &gas_options, &triangles, 1, &gas_sizes), OPTIX_SUCCESS);
    // Sized exactly as the library asked. The expected record has 384 output bytes for two
    // triangles, which is 256 + 2 x 64, and half of that, 192, as temporary space.
    std::vector<unsigned char> gas_temp(gas_sizes.tempSizeInBytes), gas_output(gas_sizes.outputSizeInBytes);
    OptixTraversableHandle gas = 0;
    ASSERT_EQ(optixAccelBuild(context_, nullptr, &gas_options, &triangles, 1, address(gas_temp.data()),
                              gas_temp.size(), address(gas_output.data()), gas_output.size(), &gas, nullptr, 0),
              OPTIX_SUCCESS);

    const OptixInstance instances[3] = {};
    const OptixBuildInput instance_array = instance_input(instances, 3);
    OptixAccelBuildOptions ias_options =
        build_options(OPTIX_BUILD_FLAG_ALLOW_UPDATE | OPTIX_BUILD_FLAG_PREFER_FAST_TRACE, OPTIX_BUILD_OPERATION_BUILD);
    OptixAccelBufferSizes ias_sizes{};
    ASSERT_EQ(optixAccelComputeMemoryUsage(context_, &ias_options, &instance_array, 1, &ias_sizes), OPTIX_SUCCESS);
    // The same rule gives 256 + 3 x 64 = 448 output bytes for three instances and 224 temporary
    // ones. An update needs its own, smaller scratch buffer of 112.
    std::vector<unsigned char> ias_temp(ias_sizes.tempSizeInBytes), ias_output(ias_sizes.outputSizeInBytes),
        ias_update(ias_sizes.tempUpdateSizeInBytes);
    OptixTraversableHandle ias = 0;
    ASSERT_EQ(optixAccelBuild(context_, nullptr, &ias_options, &instance_array, 1, address(ias_temp.data()),
                              ias_temp.size(), address(ias_output.data()), ias_output.size(), &ias, nullptr, 0),
              OPTIX_SUCCESS);
    // OptiX updates a structure in place and requires that it was built with ALLOW_UPDATE. So the
    // flags, the input and the output buffer stay those of the build, and only the operation and
    // the temporary buffer change.
    ias_options.operation = OPTIX_BUILD_OPERATION_UPDATE;
    // A separate variable, so that the comparison with `ias` checks what the update wrote.
    OptixTraversableHandle refitted = 0;
    ASSERT_EQ(optixAccelBuild(context_, nullptr, &ias_options, &instance_array, 1, address(ias_update.data()),
                              ias_update.size(), address(ias_output.data()), ias_output.size(), &refitted, nullptr,
                              0),
              OPTIX_SUCCESS);
    EXPECT_NE(gas, 0u);
    EXPECT_NE(ias, gas);
    EXPECT_EQ(refitted, ias) << "an update keeps the handle";

    Record record;
    ASSERT_EQ(optixSbtRecordPackHeader(raygen, record.header), OPTIX_SUCCESS);
    // A const object without an initialiser is allowed here because both members of Record have
    // default values. These headers stay unpacked, and the launch is still accepted; the launch
    // line names just the group of the ray-generation record.
    const Record miss_records[2];
    const Record hit_records[6];
    OptixShaderBindingTable sbt{};
    sbt.raygenRecord = address(&record);
    sbt.missRecordBase = address(miss_records);
    sbt.missRecordStrideInBytes = sizeof(Record);
    sbt.missRecordCount = 2;
    sbt.hitgroupRecordBase = address(hit_records);
    sbt.hitgroupRecordStrideInBytes = 80;
    sbt.hitgroupRecordCount = 6;
    const std::vector<unsigned char> params(1824);
    Visits visits;
    // Must come before the launch, which the library refuses when the ray-generation entry has no
    // registered program.
    library_.register_program("__raygen__backward", &visit, &visits);
    ASSERT_EQ(optixLaunch(linked, nullptr, address(params.data()), params.size(), &sbt, 4, 3, 1), OPTIX_SUCCESS);

    // Released in the reverse order of dependence: the pipeline, then its groups, then their
    // module. These calls are part of the expected record too.
    EXPECT_EQ(optixPipelineDestroy(linked), OPTIX_SUCCESS);
    for (const OptixProgramGroup g : {raygen, miss_and_hit[0], miss_and_hit[1]}) {
        EXPECT_EQ(optixProgramGroupDestroy(g), OPTIX_SUCCESS);
    }
    EXPECT_EQ(optixModuleDestroy(module), OPTIX_SUCCESS);

    const std::string gas_text =
        "build flags=fast_trace triangles vertices=4 stride=12 triplets=2 stride=12 records=1 flags=0 offsets=no "
        "pretransform=no first=0";
    // Leaves out the operation, unlike the text for the triangles, because the same input is
    // recorded once as a build and once as an update.
    const std::string ias_text = "flags=update|fast_trace instances count=3";
    // The comparison covers the whole record in order, so one additional OptiX call in this test
    // would break it. Registering a program goes through the controls and leaves no line.
    const std::vector<std::string> expected = {
        "optixModuleCreateWithTasks(m1 input=6 registers=0 payloads=2 attributes=2 params=params" + kParamsSizeText +
            " log=64)",
        "optixProgramGroupCreate(g1 raygen m1:__raygen__backward)",
        "optixProgramGroupCreate(g2 miss m1:__miss__radiance; "
        "g3 hitgroup m1:__closesthit__radiance m1:__anyhit__medium_boundary)",
        "optixPipelineCreate(p1 groups=g1,g2,g3 depth=2" + kGraphDepthText + " payloads=2 attributes=2 params=params" +
            kParamsSizeText + ")",
        "optixPipelineSetStackSize(p1 0 0 4096 3)",
        "optixAccelComputeMemoryUsage(" + gas_text + ")",
        "optixAccelBuild(" + gas_text + " temp=192 output=384 stream=default)",
        "optixAccelComputeMemoryUsage(build " + ias_text + ")",
        "optixAccelBuild(build " + ias_text + " temp=224 output=448 stream=default)",
        "optixAccelBuild(update " + ias_text + " temp=112 output=448 stream=default)",
        "optixSbtRecordPackHeader(g1)",
        "optixLaunch(p1 g1 __raygen__backward params=1824 miss=2x48 hit=6x80 size=4x3x1 stream=default)",
        "optixPipelineDestroy(p1)",
        "optixProgramGroupDestroy(g1)",
        "optixProgramGroupDestroy(g2)",
        "optixProgramGroupDestroy(g3)",
        "optixModuleDestroy(m1)",
    };
    EXPECT_EQ(split_lines(library_.calls()), expected);
}

TEST_F(OptixTestLibrary, PackedHeadersNameTheirGroup) {
    const OptixModule module = module_without_tasks();
    const OptixProgramGroup raygen = group(OPTIX_PROGRAM_GROUP_KIND_RAYGEN, module, "__raygen__lidar");
    const OptixProgramGroup shadow = group(OPTIX_PROGRAM_GROUP_KIND_HITGROUP, module, "__closesthit__shadow");
    Record records[2];
    ASSERT_EQ(optixSbtRecordPackHeader(raygen, records[0].header), OPTIX_SUCCESS);
    ASSERT_EQ(optixSbtRecordPackHeader(shadow, records[1].header), OPTIX_SUCCESS);
    EXPECT_STREQ(library_.describe_header(records[0].header), "g1 raygen m1:__raygen__lidar");
    EXPECT_STREQ(library_.describe_header(records[1].header), "g2 hitgroup m1:__closesthit__shadow");
    for (const Record& r : records) {
        EXPECT_EQ(std::vector<float>(r.data, r.data + 4), (std::vector<float>{1, 2, 3, 4})) << "data kept";
    }
    // The zeroed header names no group, which gives the empty description expected here.
    const Record unpacked;
    EXPECT_STREQ(library_.describe_header(unpacked.header), "");
    // The bytes in records[1] do not change when the group goes. The description turns empty
    // because the header is looked up among the live groups.
    EXPECT_EQ(optixProgramGroupDestroy(shadow), OPTIX_SUCCESS);
    EXPECT_STREQ(library_.describe_header(records[1].header), "") << "a destroyed group's header names nothing";
    EXPECT_EQ(optixProgramGroupDestroy(raygen), OPTIX_SUCCESS);
    EXPECT_EQ(optixModuleDestroy(module), OPTIX_SUCCESS);
}

TEST_F(OptixTestLibrary, ALaunchRunsTheRegisteredProgramOncePerIndex) {
    const OptixModule module = module_without_tasks();
    const OptixProgramGroup lidar = group(OPTIX_PROGRAM_GROUP_KIND_RAYGEN, module, "__raygen__lidar");
    const OptixProgramGroup flux = group(OPTIX_PROGRAM_GROUP_KIND_RAYGEN, module, "__raygen__flux");
    const OptixProgramGroup miss = group(OPTIX_PROGRAM_GROUP_KIND_MISS, module, "__miss__radiance");
    // A live ray-generation group whose program gets registered below, but which is left out of
    // the pipeline. Its later refusal can thus be put down to the pipeline alone.
    const OptixProgramGroup outside = group(OPTIX_PROGRAM_GROUP_KIND_RAYGEN, module, "__raygen__forward");
    const OptixPipeline linked = pipeline({lidar, flux, miss});
    Visits lidar_visits, other_visits;
    library_.register_program("__raygen__lidar", &visit, &lidar_visits);
    library_.register_program("__raygen__forward", &visit, &other_visits);
    // The index of a record selects the launch tried below: 0 is the valid one, 1 has no
    // registered program, 2 is a miss group and 3 lies outside the pipeline.
    Record records[4];
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(optixSbtRecordPackHeader(std::array{lidar, flux, miss, outside}[i], records[i].header),
                  OPTIX_SUCCESS);
    }
    const unsigned char params[16] = {};
    OptixShaderBindingTable sbt{};
    sbt.raygenRecord = address(&records[0]);

    // The sizes cover 6, 24, 1 and 0 indices. A launch with a zero dimension succeeds without
    // calling the program.
    for (const std::array<unsigned int, 3> size : {std::array{3u, 2u, 1u}, std::array{2u, 3u, 4u},
                                                   std::array{1u, 1u, 1u}, std::array{0u, 5u, 1u}}) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) + "x" + std::to_string(size[2]));
        // Drops the counts of the previous size, which would otherwise add up with these.
        lidar_visits = Visits{};
        ASSERT_EQ(optixLaunch(linked, nullptr, address(params), sizeof(params), &sbt, size[0], size[1], size[2]),
                  OPTIX_SUCCESS);
        std::map<std::array<unsigned int, 3>, int> every_index_once;
        for (unsigned int z = 0; z < size[2]; ++z) {
            for (unsigned int y = 0; y < size[1]; ++y) {
                for (unsigned int x = 0; x < size[0]; ++x) every_index_once[{x, y, z}] = 1;
            }
        }
        EXPECT_EQ(lidar_visits.indices, every_index_once);
        // Without a call to visit() the other fields keep their defaults, so they are compared
        // only if an index was expected.
        if (!every_index_once.empty()) {
            EXPECT_EQ(lidar_visits.dimensions, size);
            EXPECT_EQ(lidar_visits.params, address(params));
            EXPECT_EQ(lidar_visits.sbt, &sbt);
        }
    }

    // An entry without a program is refused, the reason logged: it would
    // leave the outputs as they were.
    const std::string unregistered =
        "2 LAUNCH optixLaunch: no program is registered for the ray-generation entry __raygen__flux "
        "(tarn_test_optix_register_program; the module's twin registers its device programs with "
        "tarn_optix_twin_register_programs())";
    // Starts the refusals from empty counts, so that the emptiness checks below prove that no
    // refused launch ran the program.
    lidar_visits = Visits{};
    sbt.raygenRecord = address(&records[1]);
    EXPECT_EQ(optixLaunch(linked, nullptr, address(params), sizeof(params), &sbt, 2, 2, 1), OPTIX_ERROR_INVALID_VALUE);
    // The log is compared as a whole, which also shows that the accepted launches before this one
    // logged nothing.
    EXPECT_EQ(logged_, std::vector<std::string>{unregistered});
    EXPECT_EQ(split_lines(library_.calls()).back(), "optixLaunch(refused: no program registered for __raygen__flux)");
    EXPECT_TRUE(lidar_visits.indices.empty());
    for (const int refused : {2, 3}) {
        sbt.raygenRecord = address(&records[refused]);
        EXPECT_EQ(optixLaunch(linked, nullptr, address(params), sizeof(params), &sbt, 2, 2, 1),
                  OPTIX_ERROR_INVALID_VALUE)
            << "a miss record, a group outside the pipeline";
    }
    // Back to the valid record, so that the size is the one thing wrong: 2^16 x 2^15 = 2^31
    // indices, twice the limit.
    sbt.raygenRecord = address(&records[0]);
    EXPECT_EQ(optixLaunch(linked, nullptr, address(params), sizeof(params), &sbt, 1u << 16, 1u << 15, 1),
              OPTIX_ERROR_INVALID_VALUE)
        << "over 2^30 indices";
#if OPTIX_ABI_VERSION >= 118
    EXPECT_EQ(optixLaunch(linked, nullptr, address(params), pipeline_options_.pipelineLaunchParamsSizeInBytes + 1, &sbt,
                          2, 2, 1),
              OPTIX_ERROR_INVALID_VALUE)
        << "more launch-parameter bytes than the compile options give";
#endif
    // The second half shows that the program registered for the group outside the pipeline did not
    // run either.
    EXPECT_TRUE(lidar_visits.indices.empty() && other_visits.indices.empty());
    // Registering null removes the program, and the launch that worked above is now refused.
    library_.register_program("__raygen__lidar", nullptr, nullptr);
    EXPECT_EQ(optixLaunch(linked, nullptr, address(params), sizeof(params), &sbt, 2, 2, 1), OPTIX_ERROR_INVALID_VALUE)
        << "a forgotten program";
    EXPECT_TRUE(lidar_visits.indices.empty());

    EXPECT_EQ(optixPipelineDestroy(linked), OPTIX_SUCCESS);
    for (const OptixProgramGroup g : {lidar, flux, miss, outside}) EXPECT_EQ(optixProgramGroupDestroy(g), OPTIX_SUCCESS);
    EXPECT_EQ(optixModuleDestroy(module), OPTIX_SUCCESS);
}

TEST_F(OptixTestLibrary, AnArmedFailureReturnsItsCodeAndMakesNothing) {
    const OptixModule module = module_without_tasks();
    const OptixProgramGroup raygen = group(OPTIX_PROGRAM_GROUP_KIND_RAYGEN, module, "__raygen__eb_rrt");
    const OptixPipeline linked = pipeline({raygen});
    Record record;
    ASSERT_EQ(optixSbtRecordPackHeader(raygen, record.header), OPTIX_SUCCESS);
    OptixShaderBindingTable sbt{};
    sbt.raygenRecord = address(&record);
    Visits visits;
    library_.register_program("__raygen__eb_rrt", &visit, &visits);
    const float vertices[9] = {};
    const CUdeviceptr vertex_buffer = address(vertices);
    const unsigned int geometry_flags[1] = {OPTIX_GEOMETRY_FLAG_NONE};
    // No index buffer: the three vertices form one triangle. triangle_input() sets an index format
    // regardless, so it is replaced on the next line.
    OptixBuildInput triangles = triangle_input(&vertex_buffer, 0, 3, 0, geometry_flags);
    triangles.triangleArray.indexFormat = OPTIX_INDICES_FORMAT_NONE;
    const OptixAccelBuildOptions build = build_options(OPTIX_BUILD_FLAG_NONE, OPTIX_BUILD_OPERATION_BUILD);
    std::vector<unsigned char> buffer(4096);
    const unsigned int spawns[] = {1, 0};

    // Apart from the armed failure these calls have what they need, such as a live pipeline and a
    // registered program. The returned code can then be traced to fail() and not to an argument
    // check. The names are the keys that fail() takes.
    const std::vector<std::pair<const char*, std::function<OptixResult()>>> calls = {
        {"optixModuleCreateWithTasks",
         [&] {
             OptixModule made = nullptr;
             OptixTask first = nullptr;
             return create_module(&made, &first);
         }},
        {"optixModuleGetCompilationState",
         [&] {
             OptixModuleCompileState state{};
             return optixModuleGetCompilationState(module, &state);
         }},
        {"optixTaskExecute",
         [&] {
             library_.script_module(spawns, 2, UINT_MAX, 0, OPTIX_MODULE_COMPILE_STATE_COMPLETED);
             // Code 0 disarms a function. Creating the scripted module has to succeed here, so
             // that the armed failure meets the task.
             library_.fail("optixModuleCreateWithTasks", 0);
             OptixModule scripted = nullptr;
             OptixTask first = nullptr;
             EXPECT_EQ(create_module(&scripted, &first), OPTIX_SUCCESS);
             OptixTask slots[2] = {};
             // Starts at a value the call should not leave, so the check for 0 shows that the
             // count is written on failure too.
             unsigned int created = 7;
             const OptixResult result = optixTaskExecute(first, slots, 2, &created);
             EXPECT_EQ(created, 0u) << "a failed task spawns nothing";
             EXPECT_EQ(state_of(scripted), OPTIX_MODULE_COMPILE_STATE_FAILED);
             // Destroyed inside the call, so that the live counts compared by the loop below come
             // out unchanged.
             EXPECT_EQ(optixModuleDestroy(scripted), OPTIX_SUCCESS);
             return result;
         }},
        {"optixProgramGroupCreate",
         [&] {
             OptixProgramGroup made = nullptr;
             return create_group(OPTIX_PROGRAM_GROUP_KIND_MISS, module, "__miss__eb_rrt", &made);
         }},
        {"optixPipelineCreate",
         [&] {
             OptixPipeline made = nullptr;
             return create_pipeline({raygen}, &made);
         }},
        {"optixPipelineSetStackSize", [&] { return optixPipelineSetStackSize(linked, 0, 0, 4096, 1); }},
        {"optixAccelComputeMemoryUsage",
         [&] {
             OptixAccelBufferSizes sizes{};
             return optixAccelComputeMemoryUsage(context_, &build, &triangles, 1, &sizes);
         }},
        {"optixAccelBuild",
         [&] {
             OptixTraversableHandle handle = 0;
             return optixAccelBuild(context_, nullptr, &build, &triangles, 1, address(buffer.data()), buffer.size(),
                                    address(buffer.data()), buffer.size(), &handle, nullptr, 0);
         }},
        {"optixSbtRecordPackHeader",
         [&] {
             Record other;
             const OptixResult result = optixSbtRecordPackHeader(raygen, other.header);
             EXPECT_STREQ(library_.describe_header(other.header), "") << "no header written";
             return result;
         }},
        {"optixLaunch", [&] { return optixLaunch(linked, nullptr, 0, 0, &sbt, 2, 2, 1); }},
    };
    // Raised before use, so the ten functions get 7101 to 7110. As no two share a code, a result
    // from the wrong function would be noticed.
    int code = 7100;
    for (const auto& [function, call] : calls) {
        SCOPED_TRACE(function);
        ++code;
        library_.fail(function, code);
        // Compared with the counts after the call. They are not zero, since the module, group and
        // pipeline made at the start stay live throughout.
        const int modules = library_.live("modules"), groups = library_.live("program groups");
        const int pipelines = library_.live("pipelines");
        EXPECT_EQ(static_cast<int>(call()), code);
        EXPECT_EQ(library_.live("modules"), modules);
        EXPECT_EQ(library_.live("program groups"), groups);
        EXPECT_EQ(library_.live("pipelines"), pipelines);
        EXPECT_EQ(library_.live("tasks"), 0);
        // Disarmed before the next entry, whose own calls may go through this function.
        library_.fail(function, 0);
    }
    EXPECT_TRUE(visits.indices.empty()) << "a failed launch runs no program";

    // A failed release still releases.
    for (const char* function : {"optixPipelineDestroy", "optixProgramGroupDestroy", "optixModuleDestroy"}) {
        library_.fail(function, 7300);
    }
    // The codes come back, but the objects are gone all the same: TearDown() would otherwise
    // report them as left live.
    EXPECT_EQ(optixPipelineDestroy(linked), 7300);
    EXPECT_EQ(optixProgramGroupDestroy(raygen), 7300);
    EXPECT_EQ(optixModuleDestroy(module), 7300);
}

TEST_F(OptixTestLibrary, CallsWithWrongArgumentsAreRefusedAndRecorded) {
    const OptixModule module = module_without_tasks();
    const float vertices[9] = {};
    const CUdeviceptr vertex_buffer = address(vertices);
    const unsigned int indices[3] = {0, 1, 2};
    const unsigned int geometry_flags[1] = {OPTIX_GEOMETRY_FLAG_NONE};
    const OptixBuildInput triangles = triangle_input(&vertex_buffer, address(indices), 3, 1, geometry_flags);
    std::vector<unsigned char> temp(4096), output(4096);
    OptixTraversableHandle handle = 0;
    // `output_size` is the size stated to the library and may be less than the real buffer. One
    // triangle needs 256 + 64 = 320 bytes, so the case that states 319 is one byte short. The
    // flags leave out ALLOW_UPDATE, which is what makes the update case invalid.
    const auto build_into = [&](std::size_t output_size, OptixBuildOperation operation) {
        const OptixAccelBuildOptions options = build_options(OPTIX_BUILD_FLAG_PREFER_FAST_TRACE, operation);
        return optixAccelBuild(context_, nullptr, &options, &triangles, 1, address(temp.data()), temp.size(),
                               address(output.data()), output_size, &handle, nullptr, 0);
    };
    const std::vector<std::pair<const char*, std::function<OptixResult()>>> cases = {
        {"a module of no live context",
         [&] {
             OptixModuleCompileOptions options{};
             options.optLevel = OPTIX_COMPILE_OPTIMIZATION_DEFAULT;
             options.debugLevel = OPTIX_COMPILE_DEBUG_LEVEL_NONE;
             OptixModule made = nullptr;
             OptixTask first = nullptr;
             return optixModuleCreateWithTasks(nullptr, &options, &pipeline_options_, "m", 1, nullptr, nullptr,
                                               &made, &first);
         }},
        {"module compile options left unfilled",
         [&] {
             // Zeroed options have neither the optimisation nor the debug level that
             // create_module() sets; the context and pipeline options are valid.
             const OptixModuleCompileOptions options{};
             OptixModule made = nullptr;
             OptixTask first = nullptr;
             return optixModuleCreateWithTasks(context_, &options, &pipeline_options_, "m", 1, nullptr, nullptr,
                                               &made, &first);
         }},
        {"a ray-generation group of a miss entry",
         [&] {
             // The module is live, but OptiX ties the kind of a group to the prefix of its entry
             // name, and "__miss__" does not fit a ray-generation group.
             OptixProgramGroup made = nullptr;
             return create_group(OPTIX_PROGRAM_GROUP_KIND_RAYGEN, module, "__miss__radiance", &made);
         }},
        {"a hit group without programs",
         [&] {
             OptixProgramGroup made = nullptr;
             // The any-hit name defaults to null as well, so the description names no program at
             // all.
             return create_group(OPTIX_PROGRAM_GROUP_KIND_HITGROUP, nullptr, nullptr, &made);
         }},
        {"a pipeline of a group that is not live",
         [&] {
             OptixPipeline made = nullptr;
             return create_pipeline({nullptr}, &made);
         }},
        {"an output buffer below its size", [&] { return build_into(256 + 64 - 1, OPTIX_BUILD_OPERATION_BUILD); }},
        {"an update of a build without updates",
         [&] {
             // The update needs a finished structure in the output buffer, so this build must
             // succeed first; the refusal then comes from the missing update flag.
             EXPECT_EQ(build_into(output.size(), OPTIX_BUILD_OPERATION_BUILD), OPTIX_SUCCESS);
             return build_into(output.size(), OPTIX_BUILD_OPERATION_UPDATE);
         }},
        {"a task of no module",
         [&] {
             unsigned int created = 0;
             // The address of a local variable serves as a handle that no module has given out.
             // The library must find this out by looking it up, without reading through it.
             return optixTaskExecute(reinterpret_cast<OptixTask>(&created), nullptr, 0, &created);
         }},
    };
    for (const auto& [name, call] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), OPTIX_ERROR_INVALID_VALUE);
        // Requires the text "(refused: " to begin at the first parenthesis of the line, directly
        // after the function's name.
        EXPECT_EQ(last_call().find("(refused: "), last_call().find('(')) << last_call();
    }
    EXPECT_EQ(library_.live("program groups"), 0);
    EXPECT_EQ(library_.live("pipelines"), 0);

    // The sum of 1 fits two tasks, but task 0 creates none, so task 1 would have no parent. A
    // valid script needs each task to be reachable from the first, and not just the right total.
    const unsigned int forest[] = {0, 1};
    const unsigned int too_many[] = {3};
    EXPECT_EQ(library_.script_module(forest, 2, UINT_MAX, 0, OPTIX_MODULE_COMPILE_STATE_COMPLETED), 7001);
    EXPECT_EQ(library_.script_module(too_many, 2, UINT_MAX, 0, OPTIX_MODULE_COMPILE_STATE_COMPLETED), 7001);
    EXPECT_EQ(optixModuleDestroy(module), OPTIX_SUCCESS);
}

}  // namespace
