#pragma once
// The scene of the CPU module: meshes and their placed instances, the Embree
// device and the two-level acceleration structure built from them (one Embree
// scene per mesh, one top-level scene of instances), and the global primitive
// numbering that every per-primitive table uses.

#include <array>
#include <cstdint>
#include <vector>

#include "common/affine_transform.h"
#include "common/mesh_geometry.h"
#include "common/primitive_geometry.h"
#include "embree/embree_scene_handles.h"

namespace tarn::embree {

struct EmbreeInstance {
    int32_t mesh_id = -1;
    backend::Affine3x4 transform = backend::kIdentityAffine;
    int32_t geometry_id = -1;  // top-level geometry id after a build; -1 before
};

// World box in the order the scene keeps it.
struct SceneBounds {
    float max_z = 0, min_z = 0, min_x = 0, max_x = 0, min_y = 0, max_y = 0;
};

class EmbreeSceneManager {
public:
    struct InstanceInfo {
        int32_t mesh_id;
        int32_t material_id;
        int32_t primitive_offset;
    };

    EmbreeSceneManager();
    ~EmbreeSceneManager();
    EmbreeSceneManager(const EmbreeSceneManager&) = delete;
    EmbreeSceneManager& operator=(const EmbreeSceneManager&) = delete;

    // Geometry.
    int32_t add_mesh(const std::vector<float3>& vertices, const std::vector<float3>& normals,
                     const std::vector<int3>& indices, int32_t material_id, const std::vector<float2>& texcoords);
    int32_t add_instance(int32_t mesh_id, const float* xform);
    int32_t add_instance(int32_t mesh_id, float x, float y, float z, float scale);
    int32_t add_instances_xform(int32_t mesh_id, const float* xforms, std::size_t count);
    void update_instance_transform(int32_t id, const float* xform);

    // Build life cycle.
    void build();
    void build_reuse_gas();
    void refit_ias();
    void clear_for_reuse();
    void set_num_bands(int32_t n) { num_bands_ = n; }

    // Primitive queries (global numbering).
    std::vector<backend::PrimitiveGeometry> primitive_geometry() const;
    std::vector<int32_t> primitive_material_ids() const;
    std::vector<float> primitive_areas() const;
    std::vector<int32_t> instance_triangle_counts() const;
    std::vector<int32_t> instance_primitive_offsets() const;
    int32_t n_primitives() const noexcept { return static_cast<int32_t>(primitive_count_); }
    int32_t total_triangles() const noexcept { return static_cast<int32_t>(total_triangles_); }

    // Read by other parts of the backend.
    bool is_built() const noexcept { return built_; }
    uint64_t geometry_build_revision() const noexcept { return geometry_build_revision_; }
    int32_t num_instances() const noexcept { return static_cast<int32_t>(instances_.size()); }
    bool has_meshes() const noexcept { return !meshes_.empty(); }
    int32_t num_bands() const noexcept { return num_bands_; }
    float measurement_plane_height() const noexcept { return measurement_plane_height_; }
    void set_measurement_plane(float height) noexcept { measurement_plane_height_ = height; }
    const SceneBounds& bounds() const noexcept { return aabb_; }
    RTCDevice device() const noexcept { return device_.get(); }
    RTCScene scene() const noexcept { return scene_.get(); }
    const std::vector<backend::MeshGeometry>& meshes() const noexcept { return meshes_; }
    const std::vector<EmbreeInstance>& instances() const noexcept { return instances_; }
    const std::vector<InstanceInfo>& instance_info() const noexcept { return instance_info_; }
    const std::vector<SceneHandle>& mesh_scenes() const noexcept { return mesh_scenes_; }

private:
    struct EmbreeBuild;  // a complete set of Embree scenes, made before it replaces the current one
    EmbreeBuild build_scene() const;
    SceneBounds compute_aabb() const;
    void check_instance_mesh(int32_t mesh_id) const;
    void reserve_primitives(int32_t mesh_id, std::size_t count) const;

    DeviceHandle device_;
    SceneHandle scene_;
    std::vector<backend::MeshGeometry> meshes_;
    std::vector<backend::MeshBounds> mesh_bounds_;  // one per mesh, kept so bounds need no vertex rescans
    std::vector<EmbreeInstance> instances_;
    int64_t primitive_count_ = 0;  // n_primitives, kept within 32 bits by the adders
    int64_t total_triangles_ = 0;  // over meshes, likewise

    int32_t num_bands_ = 1;
    bool built_ = false;
    uint64_t geometry_build_revision_ = 0;
    SceneBounds aabb_;
    float measurement_plane_height_ = 0.0f;
    std::vector<InstanceInfo> instance_info_;
    std::vector<SceneHandle> mesh_scenes_;
};

}  // namespace tarn::embree
