// Modules compiled through the task tree a test scripted: the creation hands
// back task 0, and each executed task hands back the tasks it spawns, as
// many as the caller's budget takes; those beyond it are handed back by the
// last task handed out, so every scripted task runs once whatever the
// budget.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "tests/optix_test_library/test_library_state.h"

// Simulates module compilation as a tree of tasks whose shape a test sets beforehand. The
// scripting control checks the tree and stores it in the shared State. Module creation copies it
// into the new module and hands out task 0, and each execution uses up its handle and makes
// handles for the tasks that follow. The module reaches its final state when the count of executed
// tasks equals the size of the script. State's mutex guards all of this, and a handle is an
// address that is looked up in the owning maps before it is used.
#define TARN_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace tarn_test_optix {
namespace {

// The caller holds the mutex. The pending list is the task's own scripted children followed by the
// inherited ones, so siblings left over from a small budget travel on with this task. State owns
// the task; the module keeps only its address, so that destroying the module can find it.
Task* make_task(State& s, Module& module, uint32_t number, std::vector<uint32_t> inherited) {
    auto task = std::make_unique<Task>();
    task->module = &module;
    task->number = number;
    task->pending = module.script.children[number];
    task->pending.insert(task->pending.end(), inherited.begin(), inherited.end());
    Task* made = task.get();
    s.tasks.emplace(made, std::move(task));
    module.tasks.insert(made);
    return made;
}

// Searches by address without dereferencing the handle, so a destroyed or foreign handle yields
// null.
Module* live_module(State& s, OptixModule module) {
    const auto it = s.modules.find(reinterpret_cast<Module*>(module));
    return it == s.modules.end() ? nullptr : it->second.get();
}

// The entry functions of PTX text, or none when the input is no PTX.
bool read_ptx_entries(const std::string& input, std::set<std::string>& entries) {
    // A false result makes the module accept whatever entry names program groups ask for, since
    // there is no list to check them against.
    if (input.find(".version") == std::string::npos || input.find(".target") == std::string::npos) return false;
    const std::string directive = ".entry";
    for (std::size_t at = input.find(directive); at != std::string::npos; at = input.find(directive, at + 1)) {
        std::size_t name = at + directive.size();
        while (name < input.size() && (input[name] == ' ' || input[name] == '\t')) ++name;
        // The name ends at the first character that is no letter, digit or underscore: ".entry
        // __raygen__a(" gives "__raygen__a".
        std::size_t end = name;
        while (end < input.size() && (std::isalnum(static_cast<unsigned char>(input[end])) || input[end] == '_')) ++end;
        if (end > name) entries.insert(input.substr(name, end - name));
    }
    return true;
}

}  // namespace

OptixResult module_create_with_tasks(OptixDeviceContext context, const OptixModuleCompileOptions* module_options,
                                     const OptixPipelineCompileOptions* pipeline_options, const char* input,
                                     std::size_t input_size, char* log, std::size_t* log_size, OptixModule* module,
                                     OptixTask* first_task) {
    const char* name = "optixModuleCreateWithTasks";
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The argument checks come before the armed failure is looked up, so a refused call returns
    // OPTIX_ERROR_INVALID_VALUE even when a test armed another result.
    if (!live_context(s, context)) return refuse(s, name, "no live device context");
    if (module_options == nullptr || pipeline_options == nullptr) return refuse(s, name, "no compile options");
    if (module_options->optLevel != OPTIX_COMPILE_OPTIMIZATION_DEFAULT ||
        module_options->debugLevel != OPTIX_COMPILE_DEBUG_LEVEL_NONE) {
        return refuse(s, name, "unknown optimisation or debug level");
    }
    if (input == nullptr || input_size == 0) return refuse(s, name, "no input");
    if (log != nullptr && log_size == nullptr) return refuse(s, name, "a log without its size");
    if (module == nullptr || first_task == nullptr) return refuse(s, name, "no module or task to return");
    // The serial is only predicted here and is taken further down, so a creation that fails by
    // arming leaves the number to the next module. The layout must have been set by a successful
    // query of the function table.
    record(s, name,
           "m" + std::to_string(s.module_serial + 1) + " input=" + std::to_string(input_size) +
               " registers=" + std::to_string(module_options->maxRegisterCount) +
               describe_pipeline_options(*s.layout, pipeline_options) +
               " log=" + std::to_string(log_size != nullptr ? *log_size : 0));
    const OptixResult result = armed(s, name);
    if (result != OPTIX_SUCCESS) {
        write_log(log, log_size, "test library: module refused (" + std::to_string(result) + ")");
        return result;
    }
    auto made = std::make_unique<Module>();
    made->serial = ++s.module_serial;
    made->from_ptx = read_ptx_entries(std::string(input, input_size), made->entries);
    // A copy, so that a later script changes only modules created after it.
    made->script = s.script;
    // The reference is taken before the move, which leaves `made` empty; the module itself stays
    // where it is.
    Module& m = *made;
    s.modules.emplace(made.get(), std::move(made));
    *first_task = nullptr;
    if (m.script.children.empty()) {
        m.state = m.script.final_state;
    } else {
        *first_task = reinterpret_cast<OptixTask>(make_task(s, m, 0, {}));
    }
    *module = reinterpret_cast<OptixModule>(&m);
    write_log(log, log_size, "test library: module m" + std::to_string(m.serial));
    return OPTIX_SUCCESS;
}

OptixResult module_get_compilation_state(OptixModule module, OptixModuleCompileState* compile_state) {
    const char* name = "optixModuleGetCompilationState";
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Module* m = live_module(s, module);
    if (m == nullptr || compile_state == nullptr) return refuse(s, name, "no live module or no state to return");
    record(s, name, "m" + std::to_string(m->serial));
    const OptixResult result = armed(s, name);
    // On an armed failure the caller's variable keeps its old value.
    if (result == OPTIX_SUCCESS) *compile_state = m->state;
    return result;
}

OptixResult module_destroy(OptixModule module) {
    const char* name = "optixModuleDestroy";
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Module* m = live_module(s, module);
    if (m == nullptr) return refuse(s, name, "no live module");
    record(s, name, "m" + std::to_string(m->serial));
    const OptixResult result = armed(s, name);
    // Tasks point to their module, so they go first, while the set that lists them still exists.
    // The module is destroyed even when the armed result reports a failure.
    for (Task* t : m->tasks) s.tasks.erase(t);
    s.modules.erase(m);
    return result;
}

OptixResult task_execute(OptixTask task, OptixTask* additional, unsigned int budget, unsigned int* created) {
    const char* name = "optixTaskExecute";
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.tasks.find(reinterpret_cast<Task*>(task));
    if (it == s.tasks.end()) return refuse(s, name, "no live task");
    if (created == nullptr || (budget > 0 && additional == nullptr)) return refuse(s, name, "no task slots");
    Task& t = *it->second;
    Module& m = *t.module;
    // With no slot there would be no last task to carry the pending ones on, and they would be
    // lost. The refused task stays live and can be executed again with a larger budget.
    if (budget == 0 && !t.pending.empty()) return refuse(s, name, "a budget of 0 for a task that spawns");
    record(s, name, "m" + std::to_string(m.serial) + " task=" + std::to_string(t.number) +
                        " budget=" + std::to_string(budget));
    // Noted after the refusals, so only threads whose call got through count, including those
    // whose task then fails.
    s.task_threads.insert(std::this_thread::get_id());
    s.task_thread_ids.insert(static_cast<long>(syscall(SYS_gettid)));
    OptixResult result = armed(s, name);
    // An armed failure of the function wins over the scripted one. A failing_task outside the tree
    // matches no task.
    if (result == OPTIX_SUCCESS && t.number == m.script.failing_task) {
        result = static_cast<OptixResult>(m.script.failing_result);
    }
    *created = 0;
    // The list is moved out because erasing the task destroys it; `t` must not be used after that.
    const std::vector<uint32_t> pending = std::move(t.pending);
    m.tasks.erase(&t);
    s.tasks.erase(it);
    // The pending tasks are dropped here and not created, while tasks handed out earlier stay
    // live.
    if (result != OPTIX_SUCCESS) {
        m.state = OPTIX_MODULE_COMPILE_STATE_FAILED;
        return result;
    }
    const std::size_t handed = std::min<std::size_t>(pending.size(), budget);
    for (std::size_t i = 0; i < handed; ++i) {
        std::vector<uint32_t> inherited;
        // With pending {1, 2, 3} and a budget of 2, task 1 inherits nothing and task 2 inherits
        // {3}, which it hands back after its own children.
        if (i + 1 == handed) inherited.assign(pending.begin() + static_cast<std::ptrdiff_t>(handed), pending.end());
        additional[i] = reinterpret_cast<OptixTask>(make_task(s, m, pending[i], std::move(inherited)));
    }
    *created = static_cast<unsigned int>(handed);
    ++m.executed;
    // A failure sticks: tasks that succeed later do not bring the module back from the failed
    // state.
    if (m.state != OPTIX_MODULE_COMPILE_STATE_FAILED) {
        m.state = m.executed == m.script.children.size() ? m.script.final_state : OPTIX_MODULE_COMPILE_STATE_STARTED;
    }
    return OPTIX_SUCCESS;
}

}  // namespace tarn_test_optix

using namespace tarn_test_optix;

TARN_TEST_EXPORT int tarn_test_optix_script_module(const unsigned int* spawns, unsigned int task_count,
                                                   unsigned int failing_task, int failing_result, int final_state) {
    ModuleScript script;
    script.failing_task = failing_task;
    script.failing_result = failing_result;
    script.final_state = static_cast<OptixModuleCompileState>(final_state);
    if (task_count > 0 && spawns == nullptr) return OPTIX_ERROR_INVALID_VALUE;
    script.children.resize(task_count);
    // Breadth-first numbering: task t must exist (t below the next number)
    // before it spawns, and the spawns must number exactly task_count tasks.
    uint64_t next = task_count > 0 ? 1 : 0;
    // For spawns {2, 1, 0, 0}, task 0 gets {1, 2} and task 1 gets {3}, and next ends at 4, the
    // task count. The 64-bit sum cannot wrap.
    for (uint32_t t = 0; t < task_count; ++t) {
        if (spawns[t] > 0 && t >= next) return OPTIX_ERROR_INVALID_VALUE;
        if (next + spawns[t] > task_count) return OPTIX_ERROR_INVALID_VALUE;
        for (uint32_t c = 0; c < spawns[t]; ++c) script.children[t].push_back(static_cast<uint32_t>(next++));
    }
    // Catches tasks that nobody spawns: {0, 0} passes the loop but leaves next at 1 instead of 2.
    if (next != task_count) return OPTIX_ERROR_INVALID_VALUE;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Replaced only after all checks, so a rejected script leaves the previous one in force.
    s.script = std::move(script);
    return 0;
}

TARN_TEST_EXPORT int tarn_test_optix_live_task_threads() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const long caller = static_cast<long>(syscall(SYS_gettid));
    int live = 0;
    for (const long tid : s.task_thread_ids) {
        // Linux lists each running thread of the process under /proc/self/task by its kernel id,
        // which is why that id is kept beside the std::thread one.
        live += tid != caller && access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0;
    }
    return live;
}

TARN_TEST_EXPORT int tarn_test_optix_task_threads() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.task_threads.size());
}
