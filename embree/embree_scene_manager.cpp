#include "embree/embree_scene_manager.h"

#include <limits>
#include <stdexcept>
#include <string>


namespace tarn::embree {
namespace {

RTCDevice create_device() {
    RTCDevice device = rtcNewDevice(nullptr);
    if (device == nullptr) throw std::runtime_error("Failed to create Embree device");
    return device;
}

}  // namespace

EmbreeSceneManager::EmbreeSceneManager() : HostScene("Embree"), device_(create_device()) {}

// Members go in reverse order: mesh scenes, then the top-level scene, then the device.
EmbreeSceneManager::~EmbreeSceneManager() = default;

int32_t EmbreeSceneManager::add_mesh(const std::vector<float3>& vertices, const std::vector<float3>& normals,
                                     const std::vector<int3>& indices, int32_t material_id,
                                     const std::vector<float2>& texcoords) {
    backend::MeshGeometry mesh{{}, normals, texcoords, indices, material_id};
    // The build shares these arrays with Embree, which reads 16 bytes at the
    // last vertex: one spare vertex of capacity keeps that read inside.
    mesh.vertices.reserve(vertices.size() + 1);
    mesh.vertices.assign(vertices.begin(), vertices.end());
    check_new_mesh(mesh, total_triangles_);
    const int32_t id = append_mesh(std::move(mesh));
    total_triangles_ += static_cast<int64_t>(meshes_.back().indices.size());
    return id;
}

// Global primitive indices are 32-bit: refuse instances that would wrap them.
void EmbreeSceneManager::reserve_primitives(int32_t mesh_id, std::size_t count) const {
    const auto per_instance = static_cast<int64_t>(meshes_[static_cast<std::size_t>(mesh_id)].indices.size());
    const int64_t room = std::numeric_limits<int32_t>::max() - primitive_count_;
    if (count > 0 && per_instance > 0 && static_cast<int64_t>(count) > room / per_instance) {
        throw std::overflow_error("instances would exceed the 32-bit primitive numbering (2147483647 primitives)");
    }
    if (count > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) - instances_.size()) {
        throw std::overflow_error("instances would exceed the 32-bit instance numbering");
    }
}

int32_t EmbreeSceneManager::add_instance(int32_t mesh_id, const float* xform) {
    check_new_instance(mesh_id, xform);
    reserve_primitives(mesh_id, 1);
    const int32_t id = append_instance(mesh_id, xform);
    primitive_count_ += static_cast<int64_t>(meshes_[static_cast<std::size_t>(mesh_id)].indices.size());
    return id;
}

int32_t EmbreeSceneManager::add_instance(int32_t mesh_id, float x, float y, float z, float scale) {
    const backend::Affine3x4 m = backend::affine_from_scale_translation(x, y, z, scale);
    return add_instance(mesh_id, m.data());
}

int32_t EmbreeSceneManager::add_instances_xform(int32_t mesh_id, const float* xforms, std::size_t count) {
    const auto first = static_cast<int32_t>(instances_.size());
    if (count == 0) return first;
    check_new_instances(mesh_id, xforms, count);
    reserve_primitives(mesh_id, count);
    append_instances(mesh_id, xforms, count);
    primitive_count_ +=
        static_cast<int64_t>(count) * static_cast<int64_t>(meshes_[static_cast<std::size_t>(mesh_id)].indices.size());
    return first;
}

void EmbreeSceneManager::update_instance_transform(int32_t id, const float* xform) {
    if (id < 0 || static_cast<std::size_t>(id) >= instances_.size())
        throw std::runtime_error("update_instance_transform: id out of range");
    check_placement(instances_[static_cast<std::size_t>(id)].mesh_id, xform, "instance transform");
    HostInstance& inst = instances_[static_cast<std::size_t>(id)];
    inst.transform = transform_from(xform);
    // Instances added since the last build have no geometry id yet.
    const int32_t geometry_id = static_cast<std::size_t>(id) < instance_geometry_ids_.size()
                                    ? instance_geometry_ids_[static_cast<std::size_t>(id)]
                                    : -1;
    if (!built_ || geometry_id < 0 || !scene_) return;  // takes effect at the next build
    RTCGeometry geometry = rtcGetGeometry(scene_.get(), static_cast<unsigned>(geometry_id));
    if (geometry == nullptr) throw std::runtime_error("update_instance_transform: rtcGetGeometry returned null");
    const auto column_major = backend::affine_to_column_major_4x4(inst.transform);
    rtcSetGeometryTransform(geometry, 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, column_major.data());
    rtcCommitGeometry(geometry);
    rtc::check_device(device_.get(), "instance transform update");
}

}  // namespace tarn::embree
