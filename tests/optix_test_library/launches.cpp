// Launches: the ray-generation record's header leads to its group, and the
// program a test registered for the group's entry runs once per launch
// index on the launching thread, outside the library's lock (a program may
// call the library). A launch of an entry without a program is refused: it
// would leave the launch's outputs as they were, which the caller would read
// as results.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>
#include <string>

#include "tests/optix_test_library/test_library_state.h"

#define TARN_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace tarn_test_optix {
namespace {

// The most launch indices one launch may have.
constexpr uint64_t kLaunchIndexLimit = uint64_t{1} << 30;
// The log level of errors.
constexpr int kErrorLevel = 2;

std::string records_text(const char* kind, CUdeviceptr base, unsigned int count, unsigned int stride) {
    return std::string(" ") + kind + "=" + (base != 0 ? std::to_string(count) + "x" + std::to_string(stride) : "none");
}

}  // namespace

OptixResult launch(OptixPipeline pipeline, CUstream stream, CUdeviceptr params, std::size_t params_size,
                   const OptixShaderBindingTable* sbt, unsigned int width, unsigned int height, unsigned int depth) {
    const char* name = "optixLaunch";
    Program program;
    // The refusal of an entry without a program, logged as a driver logs
    // the reason of a refused call: to the pipeline's context, unlocked.
    OptixLogCallback log = nullptr;
    void* log_data = nullptr;
    std::string unregistered;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto p = s.pipelines.find(reinterpret_cast<Pipeline*>(pipeline));
        if (p == s.pipelines.end()) return refuse(s, name, "no live pipeline");
        if (sbt == nullptr || sbt->raygenRecord == 0) return refuse(s, name, "no ray-generation record");
        // The record's address is the caller's device memory, which the
        // emulated device keeps in host memory.
        ProgramGroup* group = header_group(s, reinterpret_cast<const void*>(sbt->raygenRecord));
        if (group == nullptr) return refuse(s, name, "the ray-generation record has no packed header");
        if (group->kind != OPTIX_PROGRAM_GROUP_KIND_RAYGEN) return refuse(s, name, "the record's group is no raygen");
        const std::vector<ProgramGroup*>& linked = p->second->groups;
        if (std::find(linked.begin(), linked.end(), group) == linked.end()) {
            return refuse(s, name, "the record's group is not in the pipeline");
        }
        if (uint64_t{width} * height * depth > kLaunchIndexLimit) return refuse(s, name, "over 2^30 launch indices");
        // As a driver does: a launch may copy fewer bytes than the launch
        // parameters hold, never more.
        if (p->second->params_size != 0 && params_size > p->second->params_size) {
            return refuse(s, name, "more launch-parameter bytes than the pipeline's compile options give");
        }
        const std::string& entry = group->entries.front().name;
        record(s, name,
               "p" + std::to_string(p->second->serial) + " g" + std::to_string(group->serial) + " " + entry +
                   " params=" + std::to_string(params_size) +
                   records_text("miss", sbt->missRecordBase, sbt->missRecordCount, sbt->missRecordStrideInBytes) +
                   records_text("hit", sbt->hitgroupRecordBase, sbt->hitgroupRecordCount,
                                sbt->hitgroupRecordStrideInBytes) +
                   " size=" + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth) +
                   " stream=" + stream_text(stream));
        const OptixResult result = armed(s, name);
        if (result != OPTIX_SUCCESS) return result;
        const auto registered = s.programs.find(entry);
        if (registered != s.programs.end()) {
            program = registered->second;
        } else {
            unregistered = "optixLaunch: no program is registered for the ray-generation entry " + entry +
                           " (tarn_test_optix_register_program; the module's twin registers its device programs "
                           "with tarn_optix_twin_register_programs())";
            refuse(s, name, "no program registered for " + entry);
            const Context* c = p->second->context;
            if (c != nullptr && live_context(s, reinterpret_cast<OptixDeviceContext>(const_cast<Context*>(c))) &&
                c->log_level >= kErrorLevel) {
                log = c->log;
                log_data = c->log_data;
            }
        }
    }
    if (!unregistered.empty()) {
        if (log != nullptr) log(static_cast<unsigned int>(kErrorLevel), "LAUNCH", unregistered.c_str(), log_data);
        return OPTIX_ERROR_INVALID_VALUE;
    }
    uint64_t seed = 0;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        seed = s.launch_shuffle_seed;
    }
    TarnTestOptixLaunch at{};
    at.dimensions[0] = width;
    at.dimensions[1] = height;
    at.dimensions[2] = depth;
    at.params = params;
    at.params_size = params_size;
    at.shader_binding_table = sbt;
    const uint64_t count = uint64_t{width} * height * depth;
    std::vector<uint64_t> order;
    if (seed != 0) {
        order.resize(count);
        for (uint64_t i = 0; i < count; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937_64(seed));
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t linear = seed != 0 ? order[i] : i;
        at.index[0] = static_cast<unsigned int>(linear % width);
        at.index[1] = static_cast<unsigned int>(linear / width % height);
        at.index[2] = static_cast<unsigned int>(linear / (uint64_t{width} * height));
        program.function(&at, program.user_data);
    }
    return OPTIX_SUCCESS;
}

}  // namespace tarn_test_optix

using namespace tarn_test_optix;

TARN_TEST_EXPORT void tarn_test_optix_register_program(const char* raygen_name, TarnTestOptixProgram program,
                                                       void* user_data) {
    if (raygen_name == nullptr) return;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (program == nullptr) {
        s.programs.erase(raygen_name);
    } else {
        s.programs[raygen_name] = Program{program, user_data};
    }
}

TARN_TEST_EXPORT void tarn_test_optix_empty_program(const TarnTestOptixLaunch*, void*) {}

TARN_TEST_EXPORT void tarn_test_optix_shuffle_launches(unsigned long long seed) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.launch_shuffle_seed = seed;
}
