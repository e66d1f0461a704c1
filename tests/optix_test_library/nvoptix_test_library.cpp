// The project's stand-in for the OptiX library: the entry point fills the
// module's function table with functions that keep the state a test looks
// at. Without TARN_TEST_OPTIX_WITHOUT_ENTRY it exports the entry point; the
// variant without it stands for a library too old for the module.
#include "tests/optix_test_library/nvoptix_test_library.h"

#include <algorithm>
#include <cstring>

#include "optix/api/optix_api.h"
#include "tests/optix_test_library/test_library_state.h"

// Holds the one State that the whole test library shares, together with the helpers that record
// calls, look up armed failures and write logs. Querying the function table checks version and
// size, selects the layout that later calls use to read option structures, and fills in the
// functions. Device context calls are answered here and go through enter(), which takes and
// releases the mutex itself. The exported controls at the end let a test arm results, read the
// recorded calls, count live objects and reset.
#define TARN_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace tarn_test_optix {

// Built on first use, which C++ makes safe when several threads arrive at once.
State& state() {
    static State s;
    return s;
}

// The caller holds the mutex. Device contexts and the layout are kept, so a caller that already
// has its function table can go on using both. Handles to the cleared objects are no longer found
// and are refused from then on.
void State::reset() {
    init_result = 0;
    failures.clear();
    calls.clear();
    script = ModuleScript{};
    tasks.clear();
    modules.clear();
    pipelines.clear();
    groups.clear();
    accel_outputs.clear();
    programs.clear();
    task_threads.clear();
    task_thread_ids.clear();
    launch_shuffle_seed = 0;
    // Numbering restarts, so the first module after a reset is m1 again and expected call texts do
    // not depend on earlier tests.
    module_serial = group_serial = pipeline_serial = 0;
    accel_serial = 0;
}

// Appends one line, as "optixModuleDestroy(m1)", or the bare name when the arguments are empty.
// The caller holds the mutex.
void record(State& s, const char* function, const std::string& arguments) {
    s.calls += function;
    if (!arguments.empty()) s.calls += "(" + arguments + ")";
    s.calls += "\n";
}

// The lookup does not use the failure up: it applies to each later call of that name until it is
// overwritten or reset. The caller holds the mutex.
OptixResult armed(State& s, const char* function) {
    const auto it = s.failures.find(function);
    return it == s.failures.end() ? OPTIX_SUCCESS : static_cast<OptixResult>(it->second);
}

// Leaves the refusal in the call record, so a test can read why a call got
// OPTIX_ERROR_INVALID_VALUE. The caller holds the mutex.
OptixResult refuse(State& s, const char* function, const std::string& reason) {
    record(s, function, "refused: " + reason);
    return OPTIX_ERROR_INVALID_VALUE;
}

// Compares addresses only, so a handle to a destroyed context can be passed in without being read.
bool live_context(State& s, OptixDeviceContext context) {
    for (const Context* c : s.contexts) {
        if (reinterpret_cast<OptixDeviceContext>(const_cast<Context*>(c)) == context) return true;
    }
    return false;
}

// Reports the full length needed, NUL included, even when the text was cut. A 20-character text
// with a size of 8 writes 7 characters and a NUL and sets the size to 21; a size of 0 writes no
// text.
void write_log(char* log, std::size_t* log_size, const std::string& text) {
    if (log_size == nullptr) return;
    if (log != nullptr && *log_size > 0) {
        const std::size_t copied = std::min(text.size(), *log_size - 1);
        std::memcpy(log, text.data(), copied);
        log[copied] = '\0';
    }
    *log_size = text.size() + 1;
}

}  // namespace tarn_test_optix

namespace {

using namespace tarn_test_optix;

// Records the call; the armed result for it, else success.
OptixResult enter(const char* function, const std::string& argument = {}, bool with_argument = false) {
    // The lock ends with this function, so callers take it again for their own work and must not
    // hold it when they call: the mutex is not recursive.
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls += function;
    // The flag keeps an empty argument visible as "()", where record() would leave the parentheses
    // out.
    if (with_argument) s.calls += "(" + argument + ")";
    s.calls += "\n";
    return armed(s, function);
}

// This and the table functions below are referenced only by the entry point, so the variant built
// without it would otherwise warn about unused functions.
[[maybe_unused]] const char* error_name(OptixResult result) {
    switch (result) {
        case OPTIX_SUCCESS: return "OPTIX_SUCCESS";
        case OPTIX_ERROR_INVALID_VALUE: return "OPTIX_ERROR_INVALID_VALUE";
        case OPTIX_ERROR_CUDA_NOT_INITIALIZED: return "OPTIX_ERROR_CUDA_NOT_INITIALIZED";
        case OPTIX_ERROR_UNKNOWN: return "OPTIX_ERROR_UNKNOWN";
        default: return "OPTIX_ERROR_UNKNOWN";
    }
}

[[maybe_unused]] const char* error_string(OptixResult result) {
    switch (result) {
        case OPTIX_SUCCESS: return "Success";
        case OPTIX_ERROR_INVALID_VALUE: return "Invalid value";
        case OPTIX_ERROR_CUDA_NOT_INITIALIZED: return "CUDA is not initialized";
        case OPTIX_ERROR_UNKNOWN: return "Unknown error";
        default: return "Unknown error";
    }
}

[[maybe_unused]] OptixResult context_create(CUcontext, const OptixDeviceContextOptions* options, OptixDeviceContext* context) {
    const OptixResult result = enter("optixDeviceContextCreate");
    // An armed failure creates nothing and leaves the caller's handle as it was.
    if (result != OPTIX_SUCCESS) return result;
    auto* made = new Context{options->logCallbackFunction, options->logCallbackData, options->logCallbackLevel};
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The list owns the context until context_destroy. New ones go to the back, where
    // tarn_test_optix_log looks for the newest.
    s.contexts.push_back(made);
    *context = reinterpret_cast<OptixDeviceContext>(made);
    return OPTIX_SUCCESS;
}

// The context goes away even when the armed result is a failure; that result is still returned.
[[maybe_unused]] OptixResult context_destroy(OptixDeviceContext context) {
    const OptixResult result = enter("optixDeviceContextDestroy");
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto* c = reinterpret_cast<Context*>(context);
    for (auto it = s.contexts.begin(); it != s.contexts.end(); ++it) {
        // Deletes only a context found in the list, so an unknown handle is left alone. The loop
        // has to stop here because the erase invalidates its iterator.
        if (*it == c) {
            s.contexts.erase(it);
            delete c;
            break;
        }
    }
    return result;
}

[[maybe_unused]] OptixResult set_cache_enabled(OptixDeviceContext context, int enabled) {
    const OptixResult result = enter("optixDeviceContextSetCacheEnabled", std::to_string(enabled), true);
    // An armed failure leaves the setting as it was, so a test can check what the caller does with
    // an unchanged cache.
    if (result == OPTIX_SUCCESS) reinterpret_cast<Context*>(context)->cache_enabled = enabled;
    return result;
}

[[maybe_unused]] OptixResult set_cache_location(OptixDeviceContext context, const char* location) {
    const OptixResult result = enter("optixDeviceContextSetCacheLocation", location, true);
    if (result == OPTIX_SUCCESS) reinterpret_cast<Context*>(context)->cache_location = location;
    return result;
}

[[maybe_unused]] OptixResult get_cache_enabled(OptixDeviceContext context, int* enabled) {
    const OptixResult result = enter("optixDeviceContextGetCacheEnabled");
    if (result == OPTIX_SUCCESS) *enabled = reinterpret_cast<Context*>(context)->cache_enabled;
    return result;
}

// Copies the location into the caller's buffer, with its NUL only when the
// buffer has room for it.
[[maybe_unused]] OptixResult get_cache_location(OptixDeviceContext context, char* location, std::size_t size) {
    const OptixResult result = enter("optixDeviceContextGetCacheLocation");
    if (result != OPTIX_SUCCESS) return result;
    const std::string& held = reinterpret_cast<Context*>(context)->cache_location;
    // For a location of 4 characters, a size of 8 copies 5 bytes with the NUL, and a size of 4
    // copies the 4 characters alone.
    std::memcpy(location, held.data(), held.size() < size ? held.size() + 1 : size);
    return OPTIX_SUCCESS;
}

// Reports fixed marks of 1 GiB (2^30) and 2 GiB (2^31) for any context.
[[maybe_unused]] OptixResult get_cache_database_sizes(OptixDeviceContext, std::size_t* low, std::size_t* high) {
    const OptixResult result = enter("optixDeviceContextGetCacheDatabaseSizes");
    if (result != OPTIX_SUCCESS) return result;
    *low = std::size_t{1} << 30;
    *high = std::size_t{1} << 31;
    return OPTIX_SUCCESS;
}

}  // namespace

// Marks the project's own library: a build without an OptiX SDK opens no
// other.
TARN_TEST_EXPORT const int tarnOptixTestLibrary = 1;

TARN_TEST_EXPORT int tarn_test_optix_interface_version() { return OPTIX_ABI_VERSION; }

TARN_TEST_EXPORT int tarn_test_optix_on_sdk_declarations() {
#if defined(TARN_OPTIX_SDK)
    return 1;
#else
    return 0;
#endif
}

#if !defined(TARN_TEST_OPTIX_WITHOUT_ENTRY)
TARN_TEST_EXPORT OptixResult optixQueryFunctionTable(int abi_version, unsigned int, void*, const void**, void* table,
                                                     std::size_t table_size) {
    // Recorded before any check, so rejected queries show up too. The armed result is not used
    // here: the result a test sets for the entry point is kept apart in init_result.
    enter("optixQueryFunctionTable");
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.init_result != 0) return static_cast<OptixResult>(s.init_result);
    // Its table is the one of the declarations it is compiled on (the
    // build's: its own or an OptiX SDK's), filled entry by entry by name.
    if (abi_version != OPTIX_ABI_VERSION || interface_layout(abi_version) == nullptr) {
        return OPTIX_ERROR_UNSUPPORTED_ABI_VERSION;
    }
    // The copy at the end writes sizeof(OptixFunctionTable) bytes, so the caller's table must have
    // exactly that size.
    if (table_size != sizeof(OptixFunctionTable)) return OPTIX_ERROR_FUNCTION_TABLE_SIZE_MISMATCH;
    // Module and pipeline calls dereference this layout to describe options, so a successful query
    // has to come before them.
    s.layout = interface_layout(abi_version);
    // Starts zeroed, so an entry not assigned below stays null. The caller's table is written in
    // one copy at the end and is untouched when the query fails.
    OptixFunctionTable filled{};
    filled.optixGetErrorName = &error_name;
    filled.optixGetErrorString = &error_string;
    filled.optixDeviceContextCreate = &context_create;
    filled.optixDeviceContextDestroy = &context_destroy;
    filled.optixDeviceContextSetCacheEnabled = &set_cache_enabled;
    filled.optixDeviceContextSetCacheLocation = &set_cache_location;
    filled.optixDeviceContextGetCacheEnabled = &get_cache_enabled;
    filled.optixDeviceContextGetCacheLocation = &get_cache_location;
    filled.optixDeviceContextGetCacheDatabaseSizes = &get_cache_database_sizes;
    filled.optixModuleCreateWithTasks = &module_create_with_tasks;
    filled.optixModuleGetCompilationState = &module_get_compilation_state;
    filled.optixModuleDestroy = &module_destroy;
    filled.optixTaskExecute = &task_execute;
    filled.optixProgramGroupCreate = &program_group_create;
    filled.optixProgramGroupDestroy = &program_group_destroy;
    filled.optixPipelineCreate = &pipeline_create;
    filled.optixPipelineDestroy = &pipeline_destroy;
    filled.optixPipelineSetStackSize = &pipeline_set_stack_size;
    filled.optixAccelComputeMemoryUsage = &accel_compute_memory_usage;
    filled.optixAccelBuild = &accel_build;
    filled.optixSbtRecordPackHeader = &sbt_record_pack_header;
    filled.optixLaunch = &launch;
    std::memcpy(table, &filled, sizeof(filled));
    return OPTIX_SUCCESS;
}
#endif

TARN_TEST_EXPORT void tarn_test_optix_reset() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.reset();
}

// A nonzero result takes precedence over the version and size checks of the entry point.
TARN_TEST_EXPORT void tarn_test_optix_set_init_result(int result) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.init_result = result;
}

TARN_TEST_EXPORT void tarn_test_optix_fail(const char* function, int result) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A second call for the same name replaces the first, and a result of 0 makes the function
    // succeed again.
    s.failures[function] = result;
}

TARN_TEST_EXPORT const char* tarn_test_optix_calls() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Points into the live record, so the caller should copy the text before the next recorded
    // call or reset.
    return s.calls.c_str();
}

TARN_TEST_EXPORT int tarn_test_optix_live_contexts() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.contexts.size());
}

TARN_TEST_EXPORT int tarn_test_optix_live(const char* kind) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::string k = kind != nullptr ? kind : "";
    if (k == "modules") return static_cast<int>(s.modules.size());
    if (k == "tasks") return static_cast<int>(s.tasks.size());
    if (k == "program groups") return static_cast<int>(s.groups.size());
    if (k == "pipelines") return static_cast<int>(s.pipelines.size());
    return -1;
}

TARN_TEST_EXPORT void tarn_test_optix_log(unsigned int level, const char* tag, const char* message) {
    Context* newest = nullptr;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.contexts.empty()) newest = s.contexts.back();
    }
    // Called after the lock is released, so the callback may itself call into the library without
    // deadlocking.
    if (newest != nullptr && newest->log != nullptr) newest->log(level, tag, message, newest->log_data);
}
