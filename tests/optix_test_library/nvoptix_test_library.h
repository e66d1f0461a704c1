#pragma once
// Controls of the project's OptiX test library (built as libnvoptix.so.1),
// which stands in for the driver's OptiX library where there is none. It
// answers the module's calls through the function table, records them, and
// fails the ones a test arms; modules compile through a task tree the test
// scripts, and launches run host programs the test registers. C functions,
// so that Python drives it through ctypes as C++ does.

#include <cstddef>

extern "C" {

// The declarations the library is compiled on, which are the build's: the
// interface version they ask for (OPTIX_ABI_VERSION), and whether they are
// an OptiX SDK's (1) or the project's own (0), whose table differs in order.
int tarn_test_optix_interface_version();
int tarn_test_optix_on_sdk_declarations();

// Forgets armed failures, recorded calls, the cache state, the module
// script, registered programs, and every module, task, program group,
// pipeline and acceleration structure (device contexts stay).
void tarn_test_optix_reset();
// The result the entry point returns (0: fill the table).
void tarn_test_optix_set_init_result(int result);
// The next calls of `function` (a table entry's name, as
// "optixDeviceContextCreate") return `result`, until reset.
void tarn_test_optix_fail(const char* function, int result);
// The calls made since the last reset, one per line: the function's name,
// and for most "(<arguments>)"; a call refused for its arguments records
// "(refused: <reason>)".
const char* tarn_test_optix_calls();
// Device contexts created and not destroyed.
int tarn_test_optix_live_contexts();
// Live objects of a kind: "modules", "tasks" (handed out, not executed),
// "program groups", "pipelines"; -1 for another kind.
int tarn_test_optix_live(const char* kind);
// Sends a message to the log callback of the newest live context.
void tarn_test_optix_log(unsigned int level, const char* tag, const char* message);

// How modules created from now on compile. Task 0 is the first task;
// spawns[t] is the number of tasks task t spawns, numbered breadth first
// (task 0 spawns tasks 1 .. spawns[0], task 1 the next spawns[1], ...), so
// 1 + the sum of the spawns must equal task_count. With task_count 0 the
// creation returns no task and the module is at once in `final_state`.
// Executing task `failing_task` returns `failing_result` and spawns nothing
// (the module then reports failed); otherwise, once every task ran, the
// module reports `final_state` (an OptixModuleCompileState). Without a
// script a module compiles at once. Returns 0, or 7001 (nothing changed)
// when the spawns do not form a tree of task_count tasks.
int tarn_test_optix_script_module(const unsigned int* spawns, unsigned int task_count, unsigned int failing_task,
                                  int failing_result, int final_state);
// How many distinct threads executed a task since the last reset.
int tarn_test_optix_task_threads();
// How many of those, other than the calling thread, are still running.
int tarn_test_optix_live_task_threads();

// What a packed shader binding table record header names, as recorded:
// "g<group> <kind> m<module>:<entry> ...", or "" when it is no header of a
// live group.
const char* tarn_test_optix_describe_header(const void* header);

// The inputs of an acceleration build as the library recorded them, for a
// twin that traverses what the caller built.
typedef struct TarnTestOptixTriangleInput {
    const float* vertices;  // 3 per vertex
    unsigned int vertex_count;
    const unsigned int* indices;  // 3 per triangle
    unsigned int triangle_count;
    unsigned int flags;  // the input's geometry flags (of its one record)
    unsigned int primitive_index_offset;
} TarnTestOptixTriangleInput;

typedef struct TarnTestOptixBuild {
    unsigned long long generation;  // new at every build or update
    int type;                       // an OptixBuildInputType
    unsigned int build_flags;
    unsigned int triangle_input_count;
    const TarnTestOptixTriangleInput* triangle_inputs;
    unsigned int instance_count;
    const void* instances;  // instance_count OptixInstance records of 80 bytes
} TarnTestOptixBuild;

// The latest build of the structure `handle` names, or null. Valid until the
// next build into the same output buffer or the next reset.
const TarnTestOptixBuild* tarn_test_optix_recorded_build(unsigned long long handle);

// The generation of the latest build or update (of any structure), so that
// a twin knows when nothing was built since it looked.
unsigned long long tarn_test_optix_build_generation();

// Launches from now on visit their indices in an order shuffled by `seed`
// (0: in order, x fastest).
void tarn_test_optix_shuffle_launches(unsigned long long seed);

// A launch index as a registered program sees it.
typedef struct TarnTestOptixLaunch {
    unsigned int index[3];
    unsigned int dimensions[3];
    unsigned long long params;         // the launch's parameter block (a device address)
    std::size_t params_size;
    const void* shader_binding_table;  // the launch's OptixShaderBindingTable
} TarnTestOptixLaunch;
typedef void (*TarnTestOptixProgram)(const TarnTestOptixLaunch* launch, void* user_data);

// The program a launch runs, on the launching thread, once per launch index
// (x fastest, then y, then z) when its ray-generation record's group has the
// entry `raygen_name`; a null program forgets it. A launch of an entry with
// no program is refused (OPTIX_ERROR_INVALID_VALUE), with the reason, which
// names this registration, logged at level 2 to its pipeline's context: it
// would leave the launch's outputs as they were.
void tarn_test_optix_register_program(const char* raygen_name, TarnTestOptixProgram program, void* user_data);
// A program that does nothing, for tests whose launches are to run nothing
// (their outputs stay as the caller left them).
void tarn_test_optix_empty_program(const TarnTestOptixLaunch* launch, void* user_data);

}  // extern "C"
