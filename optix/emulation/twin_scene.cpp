/*
 * Turns the acceleration builds recorded by the OptiX test library into Embree scenes and collects
 * the triangles a ray meets in them. twin_scene answers from a cache behind a mutex, or builds
 * either a bare geometry structure or an instance level over shared geometry structures. Each
 * level is held moved by a shift that the scene remembers, and collect_candidates takes the same
 * shift off the ray origin. Its filter notes each hit and rejects it, so acceptance is left to the
 * caller. A candidate holds indices into its scene, so it means something only together with that
 * scene.
 */
#include "optix/emulation/twin_scene.h"

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <tuple>

#include "embree/embree_adapter.h"
#include "embree/embree_scene_handles.h"
#include "embree/traversal_shift.h"
#include "tests/optix_test_library/nvoptix_test_library.h"

namespace tarn::optix::twin {

// Embree traverses each structure moved exactly toward it, as the CPU scene
// does (embree/traversal_shift.h): in world coordinates its instance level
// let a ray grazing a roof 100 m up pass 17 micrometres inside the roof's
// edge, which the CPU module, tracing moved, meets. Hits read the same
// either way.
struct TwinGeometryStructure {
    // The recorded build this was made from; geometry_of compares it to decide between reuse and
    // rebuilding.
    std::uint64_t generation = 0;
    embree::SceneHandle scene;
    // Unmoved copies of the build inputs, indexed by Embree geometry id.
    std::vector<TwinTriangles> inputs;
    float3 shift{};  // subtracted from every vertex Embree holds
    float3 lower{}, upper{};  // the vertices' bounds, object space
};

// One of two shapes: a triangle build fills geometry and leaves top empty, while an instance build
// fills top, instances and child_generations, the last two in the same order as the instance
// records.
struct TwinScene {
    std::uint64_t generation = 0;
    std::shared_ptr<const TwinGeometryStructure> geometry;  // a bare geometry structure
    embree::SceneHandle top;                                // over the instances
    std::vector<TwinInstance> instances;
    std::vector<std::uint64_t> child_generations;
    float3 shift{};  // subtracted from every ray origin Embree takes
};

namespace {

const TarnTestOptixBuild* recorded_build(OptixTraversableHandle handle) {
    using Lookup = decltype(&tarn_test_optix_recorded_build);
    // RTLD_NOLOAD finds the library only if the process has already loaded it, and the answer is
    // kept for good, null included. The test library must therefore be loaded before the first
    // call.
    static const Lookup lookup = [] {
        void* library = dlopen("libnvoptix.so.1", RTLD_NOW | RTLD_NOLOAD);
        return library != nullptr ? reinterpret_cast<Lookup>(dlsym(library, "tarn_test_optix_recorded_build"))
                                  : nullptr;
    }();
    if (lookup == nullptr) throw std::runtime_error("twin: the OptiX test library records no builds");
    return lookup(handle);
}

std::uint64_t build_generation() {
    using Generation = decltype(&tarn_test_optix_build_generation);
    static const Generation generation = [] {
        void* library = dlopen("libnvoptix.so.1", RTLD_NOW | RTLD_NOLOAD);
        return library != nullptr ? reinterpret_cast<Generation>(dlsym(library, "tarn_test_optix_build_generation"))
                                  : nullptr;
    }();
    return generation != nullptr ? generation() : 0;
}

RTCDevice device() {
    // One Embree device with the default configuration serves every scene here; it is created on
    // first use.
    static const embree::DeviceHandle handle(rtcNewDevice(nullptr));
    return handle.get();
}

// Bounds [lower, upper] grown to hold p; `any`: whether they hold a point yet.
void grow(float3& lower, float3& upper, const float3& p, bool& any) {
    // The first point replaces both bounds, so the zeros they start from never enter the box: a
    // first point at x = 5 gives [5, 5], not [0, 5].
    lower = any ? float3{std::min(lower.x, p.x), std::min(lower.y, p.y), std::min(lower.z, p.z)} : p;
    upper = any ? float3{std::max(upper.x, p.x), std::max(upper.y, p.y), std::max(upper.z, p.z)} : p;
    any = true;
}

// Same flags as the CPU scene's filtered builds: robust traversal, filters
// from the query.
embree::SceneHandle new_scene() {
    embree::SceneHandle scene(rtcNewScene(device()));
    rtcSetSceneFlags(scene.get(), embree::rtc::kSceneFlagsRobustWithArgumentFilters);
    return scene;
}

// Goes over the inputs twice. One shift has to serve all inputs of the structure, so the first
// pass finds the bounds of every vertex, and only the second can fill Embree's buffers with moved
// positions. A build without vertices keeps zero bounds.
std::shared_ptr<TwinGeometryStructure> build_geometry(const TarnTestOptixBuild& build) {
    auto out = std::make_shared<TwinGeometryStructure>();
    out->generation = build.generation;
    out->scene = new_scene();
    bool any = false;
    for (unsigned i = 0; i < build.triangle_input_count; ++i) {
        const TarnTestOptixTriangleInput& in = build.triangle_inputs[i];
        for (unsigned k = 0; k < in.vertex_count; ++k) {
            grow(out->lower, out->upper, {in.vertices[3 * k], in.vertices[3 * k + 1], in.vertices[3 * k + 2]}, any);
        }
    }
    out->shift = embree::exact_shift(out->lower, out->upper);
    const float shift[3] = {out->shift.x, out->shift.y, out->shift.z};
    for (unsigned i = 0; i < build.triangle_input_count; ++i) {
        const TarnTestOptixTriangleInput& in = build.triangle_inputs[i];
        TwinTriangles t;
        // The copies keep the original coordinates, and they outlast the recorded build's own
        // arrays; only Embree's buffer gets moved positions.
        t.vertices.assign(in.vertices, in.vertices + std::size_t{in.vertex_count} * 3);
        t.indices.assign(in.indices, in.indices + std::size_t{in.triangle_count} * 3);
        t.flags = in.flags;
        t.primitive_index_offset = in.primitive_index_offset;
        RTCGeometry g = rtcNewGeometry(device(), RTC_GEOMETRY_TYPE_TRIANGLE);
        // An input without vertices still asks for one slot, so the buffer is never zero-sized;
        // the copy loop then writes nothing.
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                               12, std::max<unsigned>(in.vertex_count, 1)));
        auto* x = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12,
                                                                  in.triangle_count));
        // k % 3 picks the axis: element 7 is the y of vertex 2 and loses shift[1].
        for (std::size_t k = 0; k < t.vertices.size(); ++k) v[k] = t.vertices[k] - shift[k % 3];  // exact
        std::copy(t.indices.begin(), t.indices.end(), x);
        embree::rtc::enable_argument_filter(g);
        rtcCommitGeometry(g);
        // Attached under the input's index, so the geomID of a hit leads straight to inputs[i].
        rtcAttachGeometryByID(out->scene.get(), g, i);
        // The scene took its own reference when the geometry was attached; this gives up only the
        // one from rtcNewGeometry.
        rtcReleaseGeometry(g);
        out->inputs.push_back(std::move(t));
    }
    // Embree needs the scene committed before it is traversed or instanced, so this comes after
    // the last attach.
    rtcCommitScene(out->scene.get());
    embree::rtc::check_device(device(), "twin geometry structure");
    return out;
}

// Inverts the linear part of a row-major 3 x 4 matrix by cofactors over the determinant; the
// translation in elements 3, 7 and 11 is not read. Returns false and leaves out untouched when the
// determinant is exactly zero. For the diagonal 2, 4, 5 the determinant is 40 and the first
// element becomes 20 / 40 = 0.5.
bool invert3(const float m[12], float out[9]) {
    const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (det == 0.0f) return false;
    const float r = 1.0f / det;
    const float inv[9] = {(e * i - f * h) * r, (c * h - b * i) * r, (b * f - c * e) * r,
                          (f * g - d * i) * r, (a * i - c * g) * r, (c * d - a * f) * r,
                          (d * h - e * g) * r, (b * g - a * h) * r, (a * e - b * d) * r};
    std::copy(inv, inv + 9, out);
    return true;
}

// The move of the world the instances are placed in: exact for the bounds
// of every placed structure (each box's corners, placed in double).
float3 world_shift(const std::vector<TwinInstance>& instances) {
    float3 lower{}, upper{};
    bool any = false;
    for (const TwinInstance& inst : instances) {
        const float* m = inst.record.transform;
        const TwinGeometryStructure& g = *inst.child;
        for (int corner = 0; corner < 8; ++corner) {
            // The bits of corner choose the upper or lower bound per axis: corner 5 (binary 101)
            // is upper x, lower y, upper z.
            const double p[3] = {corner & 1 ? g.upper.x : g.lower.x, corner & 2 ? g.upper.y : g.lower.y,
                                 corner & 4 ? g.upper.z : g.lower.z};
            float q[3];
            for (int i = 0; i < 3; ++i)
                q[i] = static_cast<float>(m[4 * i] * p[0] + m[4 * i + 1] * p[1] + m[4 * i + 2] * p[2] + m[4 * i + 3]);
            grow(lower, upper, {q[0], q[1], q[2]}, any);
        }
    }
    return embree::exact_shift(lower, upper);
}

// twin_scene holds the mutex for its whole run, which covers both maps. Geometry structures have a
// map of their own so that several instances, and several instance levels, share one structure per
// handle, and so that dropping the scenes does not drop geometry that is still good.
struct Cache {
    std::mutex mutex;
    std::map<OptixTraversableHandle, std::shared_ptr<const TwinScene>> scenes;
    std::map<OptixTraversableHandle, std::shared_ptr<const TwinGeometryStructure>> geometries;
    // The library's build generation when the scenes were last checked:
    // while it stands, no scene can be stale.
    std::uint64_t checked_generation = 0;
};

Cache& cache() {
    static Cache c;
    return c;
}

// The caller holds the cache's mutex. A stale structure is replaced in its slot, never altered, so
// a scene that still points to the old one keeps it alive and unchanged.
std::shared_ptr<const TwinGeometryStructure> geometry_of(Cache& c, OptixTraversableHandle handle,
                                                         const TarnTestOptixBuild& build) {
    auto& slot = c.geometries[handle];
    if (!slot || slot->generation != build.generation) slot = build_geometry(build);
    return slot;
}

bool current(const TwinScene& scene, const TarnTestOptixBuild& build) {
    if (scene.generation != build.generation) return false;
    for (std::size_t k = 0; k < scene.instances.size(); ++k) {
        const TarnTestOptixBuild* child = recorded_build(scene.instances[k].record.traversableHandle);
        if (child == nullptr || child->generation != scene.child_generations[k]) return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<const TwinScene> twin_scene(OptixTraversableHandle handle) {
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    const std::uint64_t generation = build_generation();
    // Any new build drops all scenes, because an instance level can go stale through a rebuilt
    // child while its own record stays the same. The geometries stay, so what follows rebuilds
    // only structures whose generation moved. A caller still holding a dropped scene keeps it
    // through its shared_ptr.
    if (generation != c.checked_generation) {
        c.scenes.clear();
        c.checked_generation = generation;
    } else if (const auto found = c.scenes.find(handle); found != c.scenes.end()) {
        return found->second;
    }
    const TarnTestOptixBuild* build = recorded_build(handle);
    if (build == nullptr) return nullptr;
    auto& slot = c.scenes[handle];
    if (slot && current(*slot, *build)) return slot;

    auto scene = std::make_shared<TwinScene>();
    scene->generation = build->generation;
    if (build->type == OPTIX_BUILD_INPUT_TYPE_TRIANGLES) {
        scene->geometry = geometry_of(c, handle, *build);
        scene->shift = scene->geometry->shift;
    } else {
        scene->top = new_scene();
        const auto* records = static_cast<const OptixInstance*>(build->instances);
        for (unsigned k = 0; k < build->instance_count; ++k) {
            TwinInstance inst;
            inst.record = records[k];
            const TarnTestOptixBuild* child = recorded_build(inst.record.traversableHandle);
            // Instancing is one level deep here: a child must be a triangle build, not another
            // instance level.
            if (child == nullptr || child->type != OPTIX_BUILD_INPUT_TYPE_TRIANGLES) {
                throw std::runtime_error("twin: instance " + std::to_string(k) + " names no geometry structure");
            }
            inst.child = geometry_of(c, inst.record.traversableHandle, *child);
            scene->child_generations.push_back(child->generation);
            scene->instances.push_back(std::move(inst));
        }
        // The instances take two loops because this shift depends on the bounds of every child,
        // and each Embree transform below depends on this shift.
        scene->shift = world_shift(scene->instances);
        for (unsigned k = 0; k < build->instance_count; ++k) {
            TwinInstance& inst = scene->instances[k];
            // A singular transform places nothing: Embree would divide by zero.
            const bool placed = invert3(inst.record.transform, inst.world_to_object);
            backend::Affine3x4 m{};
            std::copy(inst.record.transform, inst.record.transform + 12, m.begin());
            // The child's vertices are held moved and the world is moved as well, so the transform
            // has to make up for both. With a translation of 100, a child shift of 10 and a world
            // shift of 90, a vertex at 12 is held as 2 and belongs at 112 - 90 = 22, which takes a
            // translation of 20.
            const auto moved = embree::traversal_transform(m, inst.child->shift, scene->shift);
            RTCGeometry g = rtcNewGeometry(device(), RTC_GEOMETRY_TYPE_INSTANCE);
            rtcSetGeometryInstancedScene(g, inst.child->scene.get());
            rtcSetGeometryTransform(g, 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, moved.data());
            // Disabled but still attached: the Embree ids go on matching the instance indices, and
            // no ray meets this one. Its world_to_object stays zero.
            if (!placed) rtcDisableGeometry(g);
            rtcCommitGeometry(g);
            rtcAttachGeometryByID(scene->top.get(), g, k);
            rtcReleaseGeometry(g);
        }
        rtcCommitScene(scene->top.get());
        embree::rtc::check_device(device(), "twin instance structure");
    }
    slot = scene;
    return slot;
}

namespace {

struct CollectContext {
    embree::rtc::RayQueryContext base;  // first: Embree hands it back to the filter
    std::vector<Candidate>* out;
    std::set<std::tuple<int, unsigned, unsigned>>* seen;
};

// Records the candidate and rejects it, so traversal goes on to every other.
void collect(const RTCFilterFunctionNArguments* args) {
    auto* context = reinterpret_cast<CollectContext*>(args->context);
    for (unsigned i = 0; i < args->N; ++i) {
        // Lanes marked 0 carry no hit to look at.
        if (args->valid[i] == 0) continue;
        Candidate c;
        // During a filter call the ray's tfar holds the distance of the hit being offered, not the
        // end of the ray.
        c.t = RTCRayN_tfar(args->ray, args->N, i);
        c.u = RTCHitN_u(args->hit, args->N, i);
        c.v = RTCHitN_v(args->hit, args->N, i);
        c.primitive = RTCHitN_primID(args->hit, args->N, i);
        c.geometry = RTCHitN_geomID(args->hit, args->N, i);
        // Traversing a bare geometry structure leaves no instance id; the -1 stored for it is what
        // candidate_triangles and candidate_instance test.
        const unsigned instance = RTCHitN_instID(args->hit, args->N, i, 0);
        c.instance = instance == RTC_INVALID_GEOMETRY_ID ? -1 : static_cast<int>(instance);
        // The key names one triangle of one instance, so a triangle offered twice is kept once, at
        // its first place in the order.
        if (context->seen->insert({c.instance, c.geometry, c.primitive}).second) context->out->push_back(c);
        // A rejected hit does not shorten the ray, so farther triangles are still offered after a
        // near one.
        args->valid[i] = 0;
    }
}

}  // namespace

std::vector<Candidate> collect_candidates(const TwinScene& scene, const float origin[3], const float direction[3],
                                          float tmin, float tmax) {
    std::vector<Candidate> out;
    std::set<std::tuple<int, unsigned, unsigned>> seen;
    CollectContext context{};
    embree::rtc::init_ray_query_context(&context.base);
    context.out = &out;
    context.seen = &seen;
    RTCRayHit rh{};
    // Only the origin moves. A translation changes neither directions nor distances, so tmin, tmax
    // and each t read as in the world: with a shift of 100, an origin at 105 becomes 5, a wall at
    // 110 is held at 10, and t is 5 both ways.
    rh.ray.org_x = origin[0] - scene.shift.x;
    rh.ray.org_y = origin[1] - scene.shift.y;
    rh.ray.org_z = origin[2] - scene.shift.z;
    rh.ray.dir_x = direction[0];
    rh.ray.dir_y = direction[1];
    rh.ray.dir_z = direction[2];
    rh.ray.tnear = tmin;
    rh.ray.tfar = tmax;
    // Open to everything: visibility masks are applied to each candidate later, in optixTrace.
    rh.ray.mask = 0xffffffffu;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    RTCScene target = scene.geometry ? scene.geometry->scene.get() : scene.top.get();
    // rh is not read afterwards, since the filter rejects every hit; the results are in out.
    embree::rtc::intersect1(target, &rh, {&context.base, collect});
    return out;
}

// The reference points into the scene's structures, so the caller must keep the scene alive while
// using it.
const TwinTriangles& candidate_triangles(const TwinScene& scene, const Candidate& c) {
    const TwinGeometryStructure& g =
        c.instance < 0 ? *scene.geometry : *scene.instances[static_cast<std::size_t>(c.instance)].child;
    return g.inputs[c.geometry];
}

// Null for a candidate of a bare geometry structure, which callers take as no transform, mask or
// record offset.
const TwinInstance* candidate_instance(const TwinScene& scene, const Candidate& c) {
    return c.instance < 0 ? nullptr : &scene.instances[static_cast<std::size_t>(c.instance)];
}

}  // namespace tarn::optix::twin
