// The twin's device calls: launches of registered ray-generation programs
// through the test library, and optixTrace with the traversal semantics the
// device programs rely on (flags, interval, mask, record selection, miss
// index, payloads, any-hit acceptance with a shrinking interval).
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/scene/table_entry.h"
#include "optix/emulation/twin_device_api.h"
#include "optix/emulation/twin_scene.h"
#include "optix/simulator/launch_stop.h"
#include "tests/optix_test_library/nvoptix_test_library.h"

namespace tarn::optix::twin {
namespace {

// What any-hit decided about the current candidate; it stands at accept unless the program calls
// one of the two controls.
enum class AnyHitOutcome { accept, ignore, terminate };

// Filled by raygen_trampoline before the ray-generation program runs, and read by the launch
// getters and optixTrace.
struct LaunchState {
    Uint3 index{}, dimensions{};
    const void* params = nullptr;
    const OptixShaderBindingTable* sbt = nullptr;
    const void* raygen_data = nullptr;
};

// The ray a program runs for, and its current hit.
struct Frame {
    Float3 origin{}, direction{};
    float tmin = 0.0f, tmax = 0.0f;
    unsigned flags = 0;
    // These point at the variables given to optixTrace, so a program's write reaches the tracing
    // program directly. They stay null in a ray-generation frame, which has no ray.
    unsigned* payload[2] = {nullptr, nullptr};
    const TwinScene* scene = nullptr;
    Candidate hit{};
    // Tells whether hit means anything; it is false in ray-generation and miss programs.
    bool has_hit = false;
    bool front = true;
    const void* data = nullptr;
    AnyHitOutcome outcome = AnyHitOutcome::accept;
};

thread_local LaunchState t_launch;
// The top of a stack of frames. raygen_trampoline and each optixTrace put their own frame here and
// keep the previous one in a local, so a program that traces again finds its own ray and hit
// unchanged afterwards.
thread_local Frame* t_frame = nullptr;

// The mutex guards all the other members.
struct Registry {
    std::mutex mutex;
    std::map<std::string, Program> programs;
    // Program-group serial -> (closest hit, any hit) or miss programs.
    std::map<std::uint32_t, std::pair<Program, Program>> resolved;
    CandidateOrder order = CandidateOrder::embree;
    std::uint64_t seed = 1;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Finds a symbol in the test library, which must already be loaded. It throws rather than
// returning null, so a function-local static initialised from it is not left null: its
// initialisation is tried again at the next call.
template <class F>
F library_function(const char* name) {
    void* library = dlopen("libnvoptix.so.1", RTLD_NOW | RTLD_NOLOAD);
    F f = library != nullptr ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
    if (f == nullptr) throw std::runtime_error(std::string("twin: the OptiX test library lacks ") + name);
    return f;
}

// The programs a record's packed header names: (closest hit or miss, any hit).
std::pair<Program, Program> programs_of(const void* record) {
    std::uint32_t header[2];
    std::memcpy(header, record, sizeof(header));
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.resolved.find(header[1]);
    if (found != r.resolved.end()) return found->second;
    static const auto describe = library_function<decltype(&tarn_test_optix_describe_header)>(
        "tarn_test_optix_describe_header");
    std::istringstream words(describe(record));
    std::string word;
    std::pair<Program, Program> out{nullptr, nullptr};
    while (words >> word) {
        // The entry name is what follows the first colon: a word "k:__anyhit__a" gives
        // "__anyhit__a", which fills the second place. Names without the any-hit prefix fill the
        // first.
        const std::size_t colon = word.find(':');
        if (colon == std::string::npos) continue;
        const std::string entry = word.substr(colon + 1);
        const auto program = r.programs.find(entry);
        if (program == r.programs.end()) continue;
        if (entry.rfind("__anyhit__", 0) == 0) {
            out.second = program->second;
        } else {
            out.first = program->second;
        }
    }
    r.resolved[header[1]] = out;
    return out;
}

// Gives the address of one record, or throws when the table is absent or the index lies outside
// it. The offset is computed in std::size_t, so a large index times the stride does not wrap at 32
// bits: index 3 with stride 48 is 144 bytes in.
const unsigned char* record_at(CUdeviceptr base, unsigned stride, unsigned count, unsigned index, const char* kind) {
    if (base == 0 || !table_has_entry(index, count)) {
        throw std::out_of_range(std::string("twin optixTrace: ") + kind + " record " + std::to_string(index) +
                                " beyond the table's " + std::to_string(count));
    }
    return reinterpret_cast<const unsigned char*>(base) + std::size_t{index} * stride;
}

// The normal follows the winding p0, p1, p2, and a face is front when the ray runs against it. For
// (0,0,0), (1,0,0), (0,1,0) the normal is (0,0,1), so a ray along (0,0,-1) gives -1 and meets the
// front.
bool front_face(const TwinScene& scene, const Candidate& c, const Float3& direction) {
    const TwinTriangles& t = candidate_triangles(scene, c);
    const unsigned* tri = &t.indices[std::size_t{c.primitive} * 3];
    const float* p0 = &t.vertices[std::size_t{tri[0]} * 3];
    const float* p1 = &t.vertices[std::size_t{tri[1]} * 3];
    const float* p2 = &t.vertices[std::size_t{tri[2]} * 3];
    const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    // Facing is decided in object space: a mirroring instance turns it,
    // and an instance's flip flag turns it back.
    float d[3] = {direction.x, direction.y, direction.z};
    bool flipped = false;
    if (const TwinInstance* inst = candidate_instance(scene, c)) {
        const float* m = inst->world_to_object;
        const float w[3] = {d[0], d[1], d[2]};
        // w is a copy because d is overwritten row by row. The result is not normalised, as only
        // the sign of the dot product counts.
        for (int r = 0; r < 3; ++r) d[r] = m[3 * r] * w[0] + m[3 * r + 1] * w[1] + m[3 * r + 2] * w[2];
        flipped = (inst->record.flags & OPTIX_INSTANCE_FLAG_FLIP_TRIANGLE_FACING) != 0;
    }
    return (n[0] * d[0] + n[1] * d[1] + n[2] * d[2] < 0.0f) != flipped;
}

// Called by the test library for a ray-generation program, with the pointer register_program
// handed over. It sets this thread's launch state first, then runs the program in a frame that has
// record data but no ray, scene or hit.
void raygen_trampoline(const TarnTestOptixLaunch* launch, void* program) {
    t_launch.index = {launch->index[0], launch->index[1], launch->index[2]};
    t_launch.dimensions = {launch->dimensions[0], launch->dimensions[1], launch->dimensions[2]};
    t_launch.params = reinterpret_cast<const void*>(launch->params);
    t_launch.sbt = static_cast<const OptixShaderBindingTable*>(launch->shader_binding_table);
    // Record data begins after the 32-byte header, here and for hit and miss records.
    t_launch.raygen_data = reinterpret_cast<const unsigned char*>(t_launch.sbt->raygenRecord) + 32;
    Frame frame;
    frame.data = t_launch.raygen_data;
    Frame* outer = t_frame;
    t_frame = &frame;
    reinterpret_cast<Program>(program)();
    t_frame = outer;
}

Frame& frame() {
    if (t_frame == nullptr) throw std::logic_error("twin: a device call outside a launch");
    return *t_frame;
}

}  // namespace

void register_program(const char* entry, Program program) {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.programs[entry] = program;
        // Remembered pairs may hold the program just replaced, or a null where this entry was
        // missing, so all are resolved anew.
        r.resolved.clear();
    }
    // Only ray-generation programs go to the test library, since its launches start them; this
    // needs the library loaded. The registry's lock is already released here.
    if (std::strncmp(entry, "__raygen__", 10) == 0) {
        static const auto add = library_function<decltype(&tarn_test_optix_register_program)>(
            "tarn_test_optix_register_program");
        add(entry, raygen_trampoline, reinterpret_cast<void*>(program));
    }
}

void clear_programs() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The test library's launches forget the ray-generation programs too, so
    // a later launch never calls one whose hit and miss programs are gone.
    for (const auto& [entry, program] : r.programs) {
        if (std::strncmp(entry.c_str(), "__raygen__", 10) != 0) continue;
        static const auto remove = library_function<decltype(&tarn_test_optix_register_program)>(
            "tarn_test_optix_register_program");
        remove(entry.c_str(), nullptr, nullptr);
    }
    r.programs.clear();
    r.resolved.clear();
    // The seed can stay: it is read only for shuffled order, and choosing that order sets a seed
    // too.
    r.order = CandidateOrder::embree;
}

void set_candidate_order(CandidateOrder order, std::uint64_t seed) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.order = order;
    r.seed = seed;
}

Uint3 optixGetLaunchIndex() { return t_launch.index; }
Uint3 optixGetLaunchDimensions() { return t_launch.dimensions; }
const void* optixGetLaunchParams() { return t_launch.params; }

// Gathers every candidate first, then decides over them in the chosen order as a device would:
// mask, culling, record, any-hit, acceptance. f.tmax shrinks with each accepted hit, so the
// nearest accepted one remains in any order unless the trace is ended early. Then closest-hit runs
// for that hit, or the miss program if none was accepted. The programs run inside this call and
// read the ray through f. The ray time is ignored.
void optixTrace(OptixTraversableHandle handle, Float3 origin, Float3 direction, float tmin, float tmax, float,
                unsigned visibility_mask, unsigned ray_flags, unsigned sbt_offset, unsigned sbt_stride,
                unsigned miss_index, unsigned& payload0, unsigned& payload1) {
    const OptixShaderBindingTable* sbt = t_launch.sbt;
    if (sbt == nullptr) throw std::logic_error("twin: optixTrace outside a launch");
    // The launch runs on the host's thread: the host's look for Ctrl-C,
    // which it makes beside a device's launch, is made from here.
    look_during_launch();
    // Held for the whole trace, so a rebuild made meanwhile cannot free what f.scene points to.
    const std::shared_ptr<const TwinScene> scene = twin_scene(handle);
    if (!scene) throw std::invalid_argument("twin optixTrace: the handle names no acceleration build");

    Frame f;
    f.origin = origin;
    f.direction = direction;
    f.tmin = tmin;
    f.tmax = tmax;
    f.flags = ray_flags;
    f.payload[0] = &payload0;
    f.payload[1] = &payload1;
    f.scene = scene.get();
    Frame* outer = t_frame;
    t_frame = &f;
    // A destructor puts the outer frame back on the early returns below and when a program or a
    // record lookup throws.
    struct Restore {
        Frame* outer;
        ~Restore() { t_frame = outer; }
    } restore{outer};

    std::vector<Candidate> candidates;
    // A negative tmin, a reversed interval or a NaN bound yields no candidates, so such a trace
    // ends in the miss program.
    if (tmin >= 0.0f && tmin <= tmax) {
        const float o[3] = {origin.x, origin.y, origin.z};
        const float d[3] = {direction.x, direction.y, direction.z};
        candidates = collect_candidates(*scene, o, d, tmin, tmax);
    }
    CandidateOrder order;
    std::uint64_t seed;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        order = r.order;
        seed = r.seed;
    }
    if (order == CandidateOrder::reversed) std::reverse(candidates.begin(), candidates.end());
    // Each trace starts a new generator from the same seed, so a repeated run sees the same order.
    if (order == CandidateOrder::shuffled) std::shuffle(candidates.begin(), candidates.end(), std::mt19937_64(seed));

    bool accepted = false;
    Candidate best{};
    bool best_front = true;
    const unsigned char* best_record = nullptr;
    for (const Candidate& c : candidates) {
        // Until something is accepted, a candidate at exactly tmax counts. After that only a
        // strictly nearer one does, so the first of two equal distances wins. Distances 5, 3, 4
        // accept 5, then 3, and skip 4.
        if (accepted && !(c.t < f.tmax)) continue;
        const TwinInstance* inst = candidate_instance(*scene, c);
        // Only the low 8 bits count, and one shared bit is enough: instance mask 2 with ray mask 1
        // is skipped, with ray mask 3 it is kept.
        if (inst != nullptr && (inst->record.visibilityMask & visibility_mask & 0xffu) == 0) continue;
        // A bare structure has no mask of its own, so only a ray mask with its low 8 bits clear
        // hides it.
        if (inst == nullptr && (visibility_mask & 0xffu) == 0) continue;
        const bool front = front_face(*scene, c, direction);
        if ((front && (ray_flags & kRayFlagCullFrontFacingTriangles)) ||
            (!front && (ray_flags & kRayFlagCullBackFacingTriangles))) {
            continue;
        }
        // Instance offset 4, trace offset 1, stride 2 and build input 3 select record 4 + 1 + 6 =
        // 11.
        const unsigned index = (inst != nullptr ? inst->record.sbtOffset : 0u) + sbt_offset + sbt_stride * c.geometry;
        const unsigned char* record =
            record_at(sbt->hitgroupRecordBase, sbt->hitgroupRecordStrideInBytes, sbt->hitgroupRecordCount, index, "hit");
        const TwinTriangles& triangles = candidate_triangles(*scene, c);
        // Enforcing any-hit wins over both the ray's disable flag and the geometry's.
        const bool any_hit_on = (ray_flags & kRayFlagEnforceAnyHit) ||
                                ((ray_flags & kRayFlagDisableAnyHit) == 0 &&
                                 (triangles.flags & kGeometryFlagDisableAnyHit) == 0);
        // f serves all candidates, so the decision on the previous one must be cleared; this also
        // stands when no any-hit runs.
        f.outcome = AnyHitOutcome::accept;
        const Program any_hit = any_hit_on ? programs_of(record).second : nullptr;
        if (any_hit != nullptr) {
            const float interval = f.tmax;
            f.hit = c;
            f.has_hit = true;
            f.front = front;
            f.data = record + 32;
            f.tmax = c.t;  // the candidate's distance, as any-hit reads it
            any_hit();
            // The interval comes back before the decision is read, so an ignored candidate does
            // not shorten the ray.
            f.tmax = interval;
            if (f.outcome == AnyHitOutcome::ignore) continue;
        }
        accepted = true;
        best = c;
        best_front = front;
        best_record = record;
        f.tmax = c.t;
        // Ending here accepts this candidate and looks at no other, so the hit kept may not be the
        // nearest of all.
        if (f.outcome == AnyHitOutcome::terminate || (ray_flags & kRayFlagTerminateOnFirstHit)) break;
    }

    if (accepted) {
        // Neither closest-hit nor miss runs in this case; the payloads stay as any-hit left them.
        if ((ray_flags & kRayFlagDisableClosestHit) != 0) return;
        // f.hit may describe a later candidate that any-hit ignored, so the accepted one is put
        // back before closest-hit reads it.
        f.hit = best;
        f.has_hit = true;
        f.front = best_front;
        f.data = best_record + 32;
        f.tmax = best.t;
        if (const Program closest = programs_of(best_record).first) closest();
        return;
    }
    // Any-hit on an ignored candidate leaves this true; cleared, the miss program gets the
    // identity matrix.
    f.has_hit = false;
    f.tmax = tmax;
    // The miss index selects the record directly, without the offsets and stride used for hits.
    const unsigned char* record =
        record_at(sbt->missRecordBase, sbt->missRecordStrideInBytes, sbt->missRecordCount, miss_index, "miss");
    f.data = record + 32;
    if (const Program miss = programs_of(record).first) miss();
}

unsigned optixGetPayload_0() { return *frame().payload[0]; }
unsigned optixGetPayload_1() { return *frame().payload[1]; }
void optixSetPayload_0(unsigned value) { *frame().payload[0] = value; }
void optixSetPayload_1(unsigned value) { *frame().payload[1] = value; }

Float3 optixGetWorldRayOrigin() { return frame().origin; }
Float3 optixGetWorldRayDirection() { return frame().direction; }
float optixGetRayTmin() { return frame().tmin; }
float optixGetRayTmax() { return frame().tmax; }
unsigned optixGetRayFlags() { return frame().flags; }
Float2 optixGetTriangleBarycentrics() { return {frame().hit.u, frame().hit.v}; }

unsigned optixGetPrimitiveIndex() {
    const Frame& f = frame();
    // Numbering goes on from the input's offset: triangle 2 of an input with offset 100 reads as
    // 102.
    return f.hit.primitive + candidate_triangles(*f.scene, f.hit).primitive_index_offset;
}

unsigned optixGetInstanceId() {
    const Frame& f = frame();
    const TwinInstance* inst = candidate_instance(*f.scene, f.hit);
    return inst != nullptr ? inst->record.instanceId : 0u;
}

unsigned optixGetInstanceIndex() {
    const Frame& f = frame();
    // 0 stands for the first instance and also for a bare structure.
    return f.hit.instance < 0 ? 0u : static_cast<unsigned>(f.hit.instance);
}

unsigned optixGetSbtGASIndex() { return frame().hit.geometry; }
bool optixIsFrontFaceHit() { return frame().front; }

void optixGetObjectToWorldTransformMatrix(float matrix[12]) {
    const Frame& f = frame();
    static const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // has_hit must be tested first: a ray-generation frame has a null scene, which must not be
    // dereferenced.
    const TwinInstance* inst = f.has_hit ? candidate_instance(*f.scene, f.hit) : nullptr;
    std::memcpy(matrix, inst != nullptr ? inst->record.transform : identity, 12 * sizeof(float));
}

const void* optixGetSbtDataPointer() { return frame().data; }

// Both controls only note the decision, which optixTrace reads once the program has returned.
// Statements after the call still run, and of two calls the later one counts.
void optixIgnoreIntersection() { frame().outcome = AnyHitOutcome::ignore; }
void optixTerminateRay() { frame().outcome = AnyHitOutcome::terminate; }

}  // namespace tarn::optix::twin
