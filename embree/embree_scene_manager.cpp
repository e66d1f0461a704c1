#include "embree/embree_scene_manager.h"

#include <stdexcept>
#include <string>

#include "common/scene/table_entry.h"


namespace tarn::embree {
namespace {

RTCDevice create_device() {
    RTCDevice device = rtcNewDevice(nullptr);
    if (device == nullptr) throw std::runtime_error("Failed to create Embree device");
    return device;
}

}  // namespace

EmbreeSceneManager::EmbreeSceneManager() : HostScene("Embree", {StateFieldRebinding::Immediate, PrimitiveNumberingCheck::AtAddition}), device_(create_device()) {}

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
    check_new_mesh(mesh);
    return append_mesh(std::move(mesh));
}

void EmbreeSceneManager::update_instance_transform(int32_t id, const float* xform) {
    if (!table_has_entry(id, instances_.size()))
        throw std::runtime_error("update_instance_transform: id " + std::to_string(id) + " out of range [0, " +
                                 std::to_string(instances_.size()) + ")");
    check_placement(instances_[static_cast<std::size_t>(id)].mesh_id, xform, "instance transform");
    HostInstance& inst = instances_[static_cast<std::size_t>(id)];
    inst.transform = transform_from(xform);
    // Hits read the new transform at once (hit_record), so its info follows it.
    if (table_has_entry(id, instance_info_.size()))
        place_instance_info(instance_info_[static_cast<std::size_t>(id)], inst);
    // Instances added since the last build have no geometry id yet.
    const int32_t geometry_id =
        table_has_entry(id, instance_geometry_ids_.size()) ? instance_geometry_ids_[static_cast<std::size_t>(id)] : -1;
    if (!built_ || geometry_id < 0 || !scene_) return;  // takes effect at the next build
    drop_watertight_scene();
    set_traversal_transform(static_cast<std::size_t>(id));
    rtc::check_device(device_.get(), "instance transform update");
}

}  // namespace tarn::embree
