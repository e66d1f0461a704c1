#pragma once
// What the OptiX test library keeps: the objects its calls made, the calls
// it recorded, the failures a test armed, the module script and the
// registered programs. One mutex guards it all; the library's functions hold
// it for their whole call except while a launch runs host programs.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "optix/api/optix_api.h"
#include "tests/optix_test_library/interface_layouts.h"
#include "tests/optix_test_library/nvoptix_test_library.h"

namespace tarn_test_optix {

struct Context {
    OptixLogCallback log = nullptr;
    void* log_data = nullptr;
    int log_level = 0;  // the most verbose level logged
    std::string cache_location = "/var/cache/optix";
    int cache_enabled = 0;
};

// How the next modules compile: a tree of tasks numbered breadth first
// (task t spawns the tasks listed in children[t]).
struct ModuleScript {
    std::vector<std::vector<uint32_t>> children;
    uint32_t failing_task = UINT32_MAX;
    int failing_result = 0;
    OptixModuleCompileState final_state = OPTIX_MODULE_COMPILE_STATE_COMPLETED;
};

struct Module;

struct Task {
    Module* module = nullptr;
    uint32_t number = 0;
    // Tasks it hands back when executed: its own children, and those an
    // earlier task could not hand back within its budget.
    std::vector<uint32_t> pending;
};

struct Module {
    uint32_t serial = 0;
    // A module made from PTX text offers its ".entry" functions alone, as a
    // driver's does; other input (a test's stand-in bytes) offers any entry.
    bool from_ptx = false;
    std::set<std::string> entries;
    ModuleScript script;
    OptixModuleCompileState state = OPTIX_MODULE_COMPILE_STATE_NOT_STARTED;
    uint32_t executed = 0;
    std::set<Task*> tasks;  // handed out, not yet executed
};

struct Entry {
    uint32_t module = 0;  // the module's serial
    std::string name;
};

struct ProgramGroup {
    uint32_t serial = 0;
    OptixProgramGroupKind kind = OPTIX_PROGRAM_GROUP_KIND_RAYGEN;
    std::vector<Entry> entries;  // raygen or miss: one; hit group: closest hit, any hit, intersection as given
};

struct Pipeline {
    uint32_t serial = 0;
    Context* context = nullptr;
    std::vector<ProgramGroup*> groups;
    std::size_t params_size = 0;  // its compile options' launch-parameter size (0: none given)
};

// A triangle build input as built: its vertices and index triplets copied
// out of the caller's buffers (sequential triplets for unindexed input).
struct RecordedTriangles {
    std::vector<float> vertices;
    std::vector<unsigned int> indices;
    TarnTestOptixTriangleInput view{};
};

struct AccelStructure {
    OptixTraversableHandle handle = 0;
    OptixBuildInputType type = OPTIX_BUILD_INPUT_TYPE_TRIANGLES;
    bool updatable = false;
    uint64_t primitives = 0;
    // What the twin traverses: the inputs of the latest build or update.
    std::vector<std::unique_ptr<RecordedTriangles>> triangles;
    std::vector<TarnTestOptixTriangleInput> triangle_views;
    std::vector<OptixInstance> instances;
    TarnTestOptixBuild view{};
};

struct Program {
    TarnTestOptixProgram function = nullptr;
    void* user_data = nullptr;
};

struct State {
    std::mutex mutex;
    int init_result = 0;
    // The layout of the interface version the entry point last granted
    // (kept by a reset, as the module's table is).
    const InterfaceLayout* layout = nullptr;
    std::map<std::string, int> failures;
    std::string calls;
    std::vector<Context*> contexts;
    ModuleScript script;
    std::map<Module*, std::unique_ptr<Module>> modules;
    std::map<Task*, std::unique_ptr<Task>> tasks;
    std::map<ProgramGroup*, std::unique_ptr<ProgramGroup>> groups;
    std::map<Pipeline*, std::unique_ptr<Pipeline>> pipelines;
    std::map<CUdeviceptr, AccelStructure> accel_outputs;  // by output buffer
    std::map<std::string, Program> programs;              // by raygen entry name
    std::set<std::thread::id> task_threads;               // threads that executed a task
    std::set<long> task_thread_ids;                       // and their kernel thread ids
    uint32_t module_serial = 0;
    uint32_t group_serial = 0;
    uint32_t pipeline_serial = 0;
    OptixTraversableHandle accel_serial = 0;
    uint64_t build_generation = 0;
    uint64_t launch_shuffle_seed = 0;  // 0: launch indices in order

    // Forgets everything but the contexts (which their owners destroy).
    void reset();
};

State& state();

// Appends one line "<function>(<arguments>)" to the record (state locked).
void record(State& s, const char* function, const std::string& arguments);
// The armed result of `function`, else success (state locked).
OptixResult armed(State& s, const char* function);
// Records the call as refused and returns OPTIX_ERROR_INVALID_VALUE.
OptixResult refuse(State& s, const char* function, const std::string& reason);
bool live_context(State& s, OptixDeviceContext context);
// Writes `text` into a caller's log buffer, cut to its size, and sets the
// size to the whole text's with its NUL.
void write_log(char* log, std::size_t* log_size, const std::string& text);

// The table entries, by area.
OptixResult module_create_with_tasks(OptixDeviceContext context, const OptixModuleCompileOptions* module_options,
                                     const OptixPipelineCompileOptions* pipeline_options, const char* input,
                                     std::size_t input_size, char* log, std::size_t* log_size, OptixModule* module,
                                     OptixTask* first_task);
OptixResult module_get_compilation_state(OptixModule module, OptixModuleCompileState* state);
OptixResult module_destroy(OptixModule module);
OptixResult task_execute(OptixTask task, OptixTask* additional, unsigned int budget, unsigned int* created);
OptixResult program_group_create(OptixDeviceContext context, const OptixProgramGroupDesc* descriptions,
                                 unsigned int count, const OptixProgramGroupOptions* options, char* log,
                                 std::size_t* log_size, OptixProgramGroup* groups);
OptixResult program_group_destroy(OptixProgramGroup group);
OptixResult pipeline_create(OptixDeviceContext context, const OptixPipelineCompileOptions* pipeline_options,
                            const OptixPipelineLinkOptions* link_options, const OptixProgramGroup* groups,
                            unsigned int group_count, char* log, std::size_t* log_size, OptixPipeline* pipeline);
OptixResult pipeline_destroy(OptixPipeline pipeline);
OptixResult pipeline_set_stack_size(OptixPipeline pipeline, unsigned int from_traversal, unsigned int from_state,
                                    unsigned int continuation, unsigned int graph_depth);
OptixResult sbt_record_pack_header(OptixProgramGroup group, void* header);
OptixResult accel_compute_memory_usage(OptixDeviceContext context, const OptixAccelBuildOptions* options,
                                       const OptixBuildInput* inputs, unsigned int input_count,
                                       OptixAccelBufferSizes* sizes);
OptixResult accel_build(OptixDeviceContext context, CUstream stream, const OptixAccelBuildOptions* options,
                        const OptixBuildInput* inputs, unsigned int input_count, CUdeviceptr temp,
                        std::size_t temp_size, CUdeviceptr output, std::size_t output_size,
                        OptixTraversableHandle* handle, const OptixAccelEmitDesc* emitted, unsigned int emitted_count);
OptixResult launch(OptixPipeline pipeline, CUstream stream, CUdeviceptr params, std::size_t params_size,
                   const OptixShaderBindingTable* sbt, unsigned int width, unsigned int height, unsigned int depth);

// The group a packed header names, or null (state locked).
ProgramGroup* header_group(State& s, const void* header);
// "g<serial> <kind> m<module>:<entry> ..." (state locked).
std::string describe(const ProgramGroup& group);
// "default" for the legacy default stream, else its address.
std::string stream_text(CUstream stream);

}  // namespace tarn_test_optix
