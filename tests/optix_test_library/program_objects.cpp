// Program groups, pipelines and shader binding table record headers. A
// packed header names its group by a tag and the group's serial, so that a
// launch finds the ray-generation group of its record.
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/optix_test_library/test_library_state.h"

// Creates and destroys program groups and pipelines, and packs the headers that tie a shader
// binding table record to its group. Each group is checked against the live modules and their PTX
// entries before it exists, and a pipeline accepts only live groups. Objects are owned by the maps
// in the shared State, under its mutex, and the handles are their addresses. Headers carry a
// serial instead of an address, and header_group turns that back into the live group.
#define TARN_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace tarn_test_optix {
namespace {

// Marks headers packed here; header_group rejects bytes that do not begin with it.
constexpr uint32_t kHeaderTag = 0x54534254u;

// The first 8 bytes of a record header. `group` is a serial, so a header whose group was destroyed
// is looked up without following a stale pointer.
struct PackedHeader {
    uint32_t tag;
    uint32_t group;
};

const char* kind_name(OptixProgramGroupKind kind) {
    switch (kind) {
        case OPTIX_PROGRAM_GROUP_KIND_RAYGEN: return "raygen";
        case OPTIX_PROGRAM_GROUP_KIND_MISS: return "miss";
        case OPTIX_PROGRAM_GROUP_KIND_HITGROUP: return "hitgroup";
        default: return "unknown";  // kinds an SDK has that the module never makes
    }
}

Module* live_module(State& s, OptixModule module) {
    const auto it = s.modules.find(reinterpret_cast<Module*>(module));
    return it == s.modules.end() ? nullptr : it->second.get();
}

ProgramGroup* live_group(State& s, OptixProgramGroup group) {
    const auto it = s.groups.find(reinterpret_cast<ProgramGroup*>(group));
    return it == s.groups.end() ? nullptr : it->second.get();
}

Pipeline* live_pipeline(State& s, OptixPipeline pipeline) {
    const auto it = s.pipelines.find(reinterpret_cast<Pipeline*>(pipeline));
    return it == s.pipelines.end() ? nullptr : it->second.get();
}

// Appends one entry of a description: a live module and a name with the
// prefix of its program's kind; both absent is no entry. Returns the reason
// it is refused, or "".
std::string add_entry(State& s, OptixModule module, const char* entry, const char* prefix, ProgramGroup& group) {
    // Lets a hit group leave out any of its three programs; giving only one of module and name is
    // refused below.
    if (module == nullptr && entry == nullptr) return "";
    const Module* m = live_module(s, module);
    if (m == nullptr || entry == nullptr) return std::string("an entry of ") + prefix + " without its live module or name";
    // The length limits the comparison to the prefix, so "__miss__sky" matches "__miss__".
    if (std::strncmp(entry, prefix, std::strlen(prefix)) != 0) {
        return std::string("entry ") + entry + " lacks the prefix " + prefix;
    }
    // Entry names can be checked only for modules whose input was read as PTX; for other input any
    // name with the right prefix passes.
    if (m->from_ptx && m->entries.count(entry) == 0) {
        return std::string("entry ") + entry + " is not in module m" + std::to_string(m->serial);
    }
    // Keeps the module's serial rather than its address, so the group can still be described after
    // the module is destroyed.
    group.entries.push_back({m->serial, entry});
    return "";
}

// Returns the reason for a refusal, or an empty text when the group is complete. The caller throws
// the group away on a refusal, so entries added before the failing one do no harm.
std::string fill_group(State& s, const OptixProgramGroupDesc& d, ProgramGroup& group) {
    if (d.flags != OPTIX_PROGRAM_GROUP_FLAGS_NONE) return "unknown flags";
    group.kind = d.kind;
    std::string reason;
    switch (d.kind) {
        case OPTIX_PROGRAM_GROUP_KIND_RAYGEN:
            reason = add_entry(s, d.raygen.module, d.raygen.entryFunctionName, "__raygen__", group);
            break;
        case OPTIX_PROGRAM_GROUP_KIND_MISS:
            reason = add_entry(s, d.miss.module, d.miss.entryFunctionName, "__miss__", group);
            break;
        case OPTIX_PROGRAM_GROUP_KIND_HITGROUP:
            reason = add_entry(s, d.hitgroup.moduleCH, d.hitgroup.entryFunctionNameCH, "__closesthit__", group);
            // The any-hit and intersection programs are looked at only while nothing was refused,
            // so the first reason is the one reported.
            if (reason.empty()) {
                reason = add_entry(s, d.hitgroup.moduleAH, d.hitgroup.entryFunctionNameAH, "__anyhit__", group);
            }
            if (reason.empty()) {
                reason = add_entry(s, d.hitgroup.moduleIS, d.hitgroup.entryFunctionNameIS, "__intersection__", group);
            }
            // No reason and no entries means that all three programs were absent.
            return reason.empty() && group.entries.empty() ? "a hit group without programs" : reason;
        default: return "unknown kind " + std::to_string(static_cast<int>(d.kind));
    }
    return reason.empty() && group.entries.empty() ? std::string("no entry") : reason;
}

}  // namespace

// Gives for example "g2 hitgroup m1:__closesthit__a m1:__anyhit__a". The call record and the
// header description share this form.
std::string describe(const ProgramGroup& group) {
    std::string text = "g" + std::to_string(group.serial) + " " + kind_name(group.kind);
    for (const Entry& e : group.entries) text += " m" + std::to_string(e.module) + ":" + e.name;
    return text;
}

// The caller holds the mutex. Null, a foreign tag and the serial of a destroyed group all give
// null.
ProgramGroup* header_group(State& s, const void* header) {
    if (header == nullptr) return nullptr;
    PackedHeader packed{};
    // Copied out because the caller's header is raw memory that need not be aligned for the
    // struct.
    std::memcpy(&packed, header, sizeof(packed));
    if (packed.tag != kHeaderTag) return nullptr;
    // The map is keyed by address, so finding a serial takes a walk over the live groups.
    for (const auto& [pointer, group] : s.groups) {
        if (group->serial == packed.group) return pointer;
    }
    return nullptr;
}

OptixResult program_group_create(OptixDeviceContext context, const OptixProgramGroupDesc* descriptions,
                                 unsigned int count, const OptixProgramGroupOptions* options, char* log,
                                 std::size_t* log_size, OptixProgramGroup* groups) {
    const char* name = "optixProgramGroupCreate";
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!live_context(s, context)) return refuse(s, name, "no live device context");
    if (descriptions == nullptr || count == 0 || options == nullptr || groups == nullptr) {
        return refuse(s, name, "no descriptions, options or groups to return");
    }
    if (log != nullptr && log_size == nullptr) return refuse(s, name, "a log without its size");
    std::vector<std::unique_ptr<ProgramGroup>> made;
    std::string text;
    for (unsigned int i = 0; i < count; ++i) {
        auto group = std::make_unique<ProgramGroup>();
        // Provisional until the counter moves on below: with the counter at 3, two groups become
        // g4 and g5, and if the call fails the next one starts at g4 again.
        group->serial = s.group_serial + i + 1;
        const std::string reason = fill_group(s, descriptions[i], *group);
        // One bad description refuses the whole call. The groups made so far are freed with
        // `made`, and the caller's array is not written.
        if (!reason.empty()) return refuse(s, name, reason);
        text += (i > 0 ? "; " : "") + describe(*group);
        made.push_back(std::move(group));
    }
    record(s, name, text);
    const OptixResult result = armed(s, name);
    // Written before the armed result is acted on, so the caller gets a log for a failure too.
    write_log(log, log_size, "test library: program groups " + std::to_string(result));
    if (result != OPTIX_SUCCESS) return result;
    s.group_serial += count;
    for (unsigned int i = 0; i < count; ++i) {
        // The handle is read before the move on the next line empties made[i]. The group stays at
        // the same address when the map takes it over.
        groups[i] = reinterpret_cast<OptixProgramGroup>(made[i].get());
        s.groups.emplace(made[i].get(), std::move(made[i]));
    }
    return OPTIX_SUCCESS;
}

OptixResult program_group_destroy(OptixProgramGroup group) {
    const char* name = "optixProgramGroupDestroy";
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ProgramGroup* g = live_group(s, group);
    if (g == nullptr) return refuse(s, name, "no live program group");
    record(s, name, "g" + std::to_string(g->serial));
    // The group is erased whatever the armed result is; the result only reaches the caller.
    const OptixResult result = armed(s, name);
    s.groups.erase(g);
    return result;
}

OptixResult pipeline_create(OptixDeviceContext context, const OptixPipelineCompileOptions* pipeline_options,
                            const OptixPipelineLinkOptions* link_options, const OptixProgramGroup* groups,
                            unsigned int group_count, char* log, std::size_t* log_size, OptixPipeline* pipeline) {
    const char* name = "optixPipelineCreate";
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!live_context(s, context)) return refuse(s, name, "no live device context");
    if (pipeline_options == nullptr || link_options == nullptr || pipeline == nullptr) {
        return refuse(s, name, "no options or pipeline to return");
    }
    if (groups == nullptr || group_count == 0) return refuse(s, name, "no program groups");
    if (log != nullptr && log_size == nullptr) return refuse(s, name, "a log without its size");
    auto made = std::make_unique<Pipeline>();
    std::string listed;
    for (unsigned int i = 0; i < group_count; ++i) {
        ProgramGroup* g = live_group(s, groups[i]);
        // Names the position in the caller's array, counted from 0, since a group that is not live
        // has no serial to show.
        if (g == nullptr) return refuse(s, name, "program group " + std::to_string(i) + " is not live");
        made->groups.push_back(g);
        listed += (i > 0 ? "," : "") + ("g" + std::to_string(g->serial));
    }
    // The serial is the one the pipeline will get if the call succeeds; an armed failure leaves
    // the counter alone. The layout comes from a successful query of the function table.
    record(s, name, "p" + std::to_string(s.pipeline_serial + 1) + " groups=" + listed +
                        describe_link_options(*s.layout, link_options) +
                        describe_pipeline_options(*s.layout, pipeline_options));
    const OptixResult result = armed(s, name);
    write_log(log, log_size, "test library: pipeline " + std::to_string(result));
    if (result != OPTIX_SUCCESS) return result;
    made->serial = ++s.pipeline_serial;
    made->context = reinterpret_cast<Context*>(context);
    // Worked out now because the options belong to the caller and are not kept.
    made->params_size = launch_params_size(*s.layout, pipeline_options);
    *pipeline = reinterpret_cast<OptixPipeline>(made.get());
    s.pipelines.emplace(made.get(), std::move(made));
    return OPTIX_SUCCESS;
}

OptixResult pipeline_destroy(OptixPipeline pipeline) {
    const char* name = "optixPipelineDestroy";
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Pipeline* p = live_pipeline(s, pipeline);
    if (p == nullptr) return refuse(s, name, "no live pipeline");
    record(s, name, "p" + std::to_string(p->serial));
    const OptixResult result = armed(s, name);
    // As with groups, an armed failure is returned but the pipeline is gone all the same.
    s.pipelines.erase(p);
    return result;
}

// The sizes are only recorded, in parameter order, as "p1 0 0 2048 2"; nothing is stored in the
// pipeline, and the values are not checked.
OptixResult pipeline_set_stack_size(OptixPipeline pipeline, unsigned int from_traversal, unsigned int from_state,
                                    unsigned int continuation, unsigned int graph_depth) {
    const char* name = "optixPipelineSetStackSize";
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Pipeline* p = live_pipeline(s, pipeline);
    if (p == nullptr) return refuse(s, name, "no live pipeline");
    record(s, name, "p" + std::to_string(p->serial) + " " + std::to_string(from_traversal) + " " +
                        std::to_string(from_state) + " " + std::to_string(continuation) + " " +
                        std::to_string(graph_depth));
    return armed(s, name);
}

OptixResult sbt_record_pack_header(OptixProgramGroup group, void* header) {
    const char* name = "optixSbtRecordPackHeader";
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ProgramGroup* g = live_group(s, group);
    if (g == nullptr || header == nullptr) return refuse(s, name, "no live program group or no header");
    record(s, name, "g" + std::to_string(g->serial));
    const OptixResult result = armed(s, name);
    // An armed failure leaves the caller's header bytes untouched.
    if (result != OPTIX_SUCCESS) return result;
    // The rest of the header is zeroed, so packing the same group twice gives identical bytes. The
    // caller must provide OPTIX_SBT_RECORD_HEADER_SIZE bytes.
    unsigned char bytes[OPTIX_SBT_RECORD_HEADER_SIZE] = {};
    const PackedHeader packed{kHeaderTag, g->serial};
    std::memcpy(bytes, &packed, sizeof(packed));
    std::memcpy(header, bytes, sizeof(bytes));
    return OPTIX_SUCCESS;
}

}  // namespace tarn_test_optix

using namespace tarn_test_optix;

TARN_TEST_EXPORT const char* tarn_test_optix_describe_header(const void* header) {
    // One text per thread: the returned pointer holds until the same thread calls again, and calls
    // from other threads or a reset do not disturb it.
    static thread_local std::string text;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const ProgramGroup* g = header_group(s, header);
    text = g != nullptr ? describe(*g) : "";
    return text.c_str();
}
