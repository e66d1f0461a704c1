// The Embree build of a scene and its life cycle: build, refit, reuse, clear.
#include <stdexcept>

#include "common/execution/usable_cpus.h"
#include "common/geometry/constants.h"
#include "common/geometry/mesh_geometry.h"
#include "common/geometry/surface_point.h"
#include "common/scene/table_entry.h"
#include "embree/embree_scene_manager.h"
#include "embree/traversal_shift.h"

namespace tarn::embree {

struct EmbreeSceneManager::EmbreeBuild {
    SceneHandle top;
    std::vector<SceneHandle> mesh_scenes;
    std::vector<int32_t> geometry_ids;  // per instance
    std::vector<InstanceInfo> instance_info;
    bool argument_filters = false;  // the scenes were prepared for medium-boundary filters
    float3 shift{};                    // of the world, traversal_shift.h
    std::vector<float3> mesh_shifts;  // of each mesh's vertices
};

// Builds every Embree scene into fresh handles; the manager's own scenes are
// replaced only once everything has committed, so a failure leaves the previous
// build usable.
EmbreeSceneManager::EmbreeBuild EmbreeSceneManager::build_scene() const {
    RTCDevice device = device_.get();
    rtcGetDeviceError(device);  // drop any stale error so the checks below name their own step
    const int threads = backend::usable_cpu_count();
    EmbreeBuild out;
    out.top = SceneHandle(rtcNewScene(device));
    rtc::check_device(device, "top-level scene creation");
    // Boundary queries (the media around a point, rays passing the boundary
    // they start on) need argument filters once a mesh bounds a medium;
    // robust traversal once it bounds a homogeneous one.
    const BoundaryFilters filters = boundary_filters();
    const bool argument_filters = filters != BoundaryFilters::none;
    const RTCSceneFlags filtered = filters == BoundaryFilters::robust ? rtc::kSceneFlagsRobustWithArgumentFilters
                                                                      : rtc::kSceneFlagFilterFunctionInArguments;
    out.argument_filters = argument_filters;
    // Every scene takes argument filters: a ray leaving a surface skips it by one.
    rtcSetSceneFlags(out.top.get(), filtered);

    out.mesh_scenes.reserve(meshes_.size());
    out.mesh_shifts.reserve(meshes_.size());
    out.shift = world_traversal_shift();
    for (std::size_t m = 0; m < meshes_.size(); ++m) {
        const backend::MeshGeometry& mesh = meshes_[m];
        SceneHandle scene(rtcNewScene(device));
        rtc::check_device(device, "mesh scene creation");
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtc::check_device(device, "triangle geometry creation");
        const bool bounds_medium = argument_filters && medium_of_material(mesh.material_id) >= 0;
        rtcSetSceneFlags(scene.get(), bounds_medium ? filtered : rtc::kSceneFlagFilterFunctionInArguments);
        rtc::enable_argument_filter(geometry);
        // One copy of the geometry where it needs no move: Embree reads the
        // host arrays that the hit lookups read too. They never move or change
        // once added (add_mesh leaves the spare vertex of capacity that
        // Embree's reads need).
        const backend::MeshBounds& box = mesh_bounds_[m];
        const float3 mesh_shift = exact_shift(box.min, box.max);
        out.mesh_shifts.push_back(mesh_shift);
        if (mesh_shift.x != 0.0f || mesh_shift.y != 0.0f || mesh_shift.z != 0.0f) {
            auto* moved = static_cast<float3*>(rtcSetNewGeometryBuffer(
                geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, sizeof(float3), mesh.vertices.size()));
            if (moved == nullptr) {
                rtcReleaseGeometry(geometry);
                rtc::check_device(device, "mesh vertex buffer");
                throw std::runtime_error("Embree: mesh vertex buffer failed");
            }
            for (std::size_t k = 0; k < mesh.vertices.size(); ++k) moved[k] = mesh.vertices[k] - mesh_shift;
        } else if (mesh.vertices.capacity() <= mesh.vertices.size()) {
            rtcReleaseGeometry(geometry);
            throw std::logic_error("Embree: mesh vertices lack the spare capacity a shared buffer needs");
        } else {
            rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, mesh.vertices.data(), 0,
                                       sizeof(float3), mesh.vertices.size());
        }
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, mesh.indices.data(), 0,
                                   sizeof(int3), mesh.indices.size());
        rtc::check_device(device, "mesh buffer sharing");
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene.get(), geometry);
        rtcReleaseGeometry(geometry);
        rtc::commit_scene(scene.get(), threads);
        rtc::check_device(device, "mesh scene commit");
        out.mesh_scenes.push_back(std::move(scene));
    }

    out.geometry_ids.reserve(instances_.size());
    out.instance_info.reserve(instances_.size());
    int32_t offset = 0;
    for (const HostInstance& inst : instances_) {
        const auto mesh = static_cast<std::size_t>(inst.mesh_id);
        const unsigned id =
            attach_instance(out.top.get(), out.mesh_scenes[mesh].get(), inst, out.mesh_shifts[mesh], out.shift);
        out.geometry_ids.push_back(static_cast<int32_t>(id));
        const backend::MeshGeometry& m = meshes_[mesh];
        InstanceInfo info{inst.mesh_id, m.material_id, offset, !m.normals.empty() || !m.texcoords.empty(), {}, {}, false};
        place_instance_info(info, inst);
        out.instance_info.push_back(info);
        offset += static_cast<int32_t>(meshes_[mesh].indices.size());
    }
    rtc::commit_scene(out.top.get(), threads);
    rtc::check_device(device, "top-level scene commit");
    return out;
}

unsigned EmbreeSceneManager::attach_instance(RTCScene top, RTCScene instanced, const HostInstance& inst,
                                             const float3& mesh_shift, const float3& world_shift) const {
    RTCDevice device = device_.get();
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
    rtcSetGeometryInstancedScene(geometry, instanced);
    const auto column_major = traversal_transform(inst.transform, mesh_shift, world_shift);
    rtcSetGeometryTransform(geometry, 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, column_major.data());
    rtcCommitGeometry(geometry);
    const unsigned id = rtcAttachGeometry(top, geometry);
    rtcReleaseGeometry(geometry);
    rtc::check_device(device, "instance geometry creation");
    return id;
}

void EmbreeSceneManager::place_instance_info(InstanceInfo& info, const HostInstance& inst) const {
    const backend::MeshBounds& box = mesh_bounds_[static_cast<std::size_t>(inst.mesh_id)];
    info.magnitude = triangle_magnitude(inst.transform.data(), box.min, box.max, box.max);
    info.normal_matrix = backend::normal_matrix(inst.transform);
    info.only_moves = backend::transform_only_moves(inst.transform.data());
}

EmbreeSceneManager::BoundaryFilters EmbreeSceneManager::boundary_filters() const noexcept {
    BoundaryFilters filters = BoundaryFilters::none;
    for (const backend::MeshGeometry& mesh : meshes_) {
        const int32_t k = medium_of_material(mesh.material_id);
        if (!table_has_entry(k, media_.media().size())) continue;
        if (media_.media()[static_cast<std::size_t>(k)].medium_kind == kHomogeneousMediumKind)
            return BoundaryFilters::robust;
        filters = BoundaryFilters::plain;
    }
    return filters;
}

float3 EmbreeSceneManager::world_traversal_shift() const {
    const PlacedBounds placed = placed_bounds();
    return exact_shift(placed.min, placed.max);
}

void EmbreeSceneManager::set_traversal_transform(std::size_t instance) const {
    const HostInstance& inst = instances_[instance];
    RTCGeometry geometry = rtcGetGeometry(scene_.get(), static_cast<unsigned>(instance_geometry_ids_[instance]));
    if (geometry == nullptr) throw std::runtime_error("Embree: an instance of the scene has no geometry");
    const auto column_major =
        traversal_transform(inst.transform, mesh_shifts_[static_cast<std::size_t>(inst.mesh_id)], traversal_shift_);
    rtcSetGeometryTransform(geometry, 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, column_major.data());
    rtcCommitGeometry(geometry);
}

SceneBounds EmbreeSceneManager::compute_aabb() const {
    const PlacedBounds placed = placed_bounds();
    SceneBounds box;
    box.min_x = placed.min.x;
    box.min_y = placed.min.y;
    box.min_z = placed.min.z;
    box.max_x = placed.max.x;
    box.max_y = placed.max.y;
    box.max_z = placed.max.z;
    return box;
}

void EmbreeSceneManager::build() {
    CompiledSceneFields fields = compile_material_fields();
    EmbreeBuild fresh = build_scene();
    const SceneBounds box = compute_aabb();
    // Nothing below can fail: install the new build in one step.
    drop_watertight_scene();
    install_compiled_fields(std::move(fields));
    instance_geometry_ids_.swap(fresh.geometry_ids);
    mesh_scenes_.swap(fresh.mesh_scenes);
    scene_ = std::move(fresh.top);
    argument_filters_ = fresh.argument_filters;
    traversal_shift_ = fresh.shift;
    mesh_shifts_.swap(fresh.mesh_shifts);
    instance_info_.swap(fresh.instance_info);
    aabb_ = box;
    built_ = true;
    ++geometry_build_revision_;
    sampling_weight_cache_.rebuild(closure_view());
}

void EmbreeSceneManager::build_reuse_gas() {
    // Reuse needs the geometry of an earlier build; marking a never-built scene
    // as built would leave queries without an Embree scene behind them.
    if (!built_ || !scene_) throw std::runtime_error("build_reuse_gas: scene not built. Call build() first.");
    install_compiled_fields(compile_material_fields());
    sampling_weight_cache_.rebuild(closure_view());
}

void EmbreeSceneManager::refit_ias() {
    if (!built_) throw std::runtime_error("refit_ias: scene not built. Call build() first.");
    rtcGetDeviceError(device_.get());
    drop_watertight_scene();
    // Moved instances may call for another move of the world
    // (traversal_shift.h): every instance takes it before the commit.
    const float3 shift = world_traversal_shift();
    if (shift.x != traversal_shift_.x || shift.y != traversal_shift_.y || shift.z != traversal_shift_.z) {
        traversal_shift_ = shift;
        for (std::size_t k = 0; k < instance_geometry_ids_.size(); ++k) set_traversal_transform(k);
    }
    rtc::commit_scene(scene_.get(), backend::usable_cpu_count());
    rtc::check_device(device_.get(), "top-level scene refit");
    aabb_ = compute_aabb();
    ++geometry_build_revision_;
}

void EmbreeSceneManager::clear_for_reuse() {
    clear_scene_settings();
    sampling_weight_cache_.clear();
}

}  // namespace tarn::embree
