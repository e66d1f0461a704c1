#pragma once
// The flat copy of a scene that the tracing passes give their shaders:
// geometry, instance, material, spectral, field, texture and medium tables,
// rebuilt from the scene's host lists at every call. Every record is a wire
// format of little-endian 32-bit words.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/media/optical_turbid_medium.h"
#include "vulkan/scene/field_tables.h"

namespace tarn::vulkan {

class VulkanSceneManager;

struct GpuFloat4 {
    float x, y, z, w;
};
static_assert(sizeof(GpuFloat4) == 16);

struct GpuUInt4 {
    uint32_t x, y, z, w;
};
static_assert(sizeof(GpuUInt4) == 16);

struct GpuMeshInfo {
    uint32_t first_vertex;    // in positions and texture coordinates
    uint32_t first_normal;    // 0 where no normals table is built
    uint32_t first_triangle;
    uint32_t material_id;
};
static_assert(sizeof(GpuMeshInfo) == 16);
static_assert(offsetof(GpuMeshInfo, first_normal) == 4 && offsetof(GpuMeshInfo, first_triangle) == 8 &&
              offsetof(GpuMeshInfo, material_id) == 12);

struct GpuInstanceInfo {
    GpuFloat4 rows[3];  // normal rows or transform rows, by the pass's form
    uint32_t mesh_id;
    uint32_t mirrored;  // 1 where the transform mirrors, else 0
    uint32_t reserved[2];
};
static_assert(sizeof(GpuInstanceInfo) == 64);
static_assert(offsetof(GpuInstanceInfo, mesh_id) == 48 && offsetof(GpuInstanceInfo, mirrored) == 52);

// MaterialData fields by number: 0 type, 1 model id, 2 spectral offset, 3
// spectrum count, 4-11 scalar parameters, 23 first compiled property.
struct GpuMaterialInfo {
    int32_t type;              // field 0
    int32_t spectral_offset;   // field 2
    int32_t compiled_class;    // field 3
    int32_t property_index;    // field 23
    float params[8];           // fields 4-11
    uint32_t surface_model_id;  // field 1
    uint32_t reserved[3];
};
static_assert(sizeof(GpuMaterialInfo) == 64);
static_assert(offsetof(GpuMaterialInfo, compiled_class) == 8 && offsetof(GpuMaterialInfo, property_index) == 12 &&
              offsetof(GpuMaterialInfo, params) == 16 && offsetof(GpuMaterialInfo, surface_model_id) == 48);

std::vector<GpuMaterialInfo> pack_material_infos(const std::vector<MaterialData>& materials);

// Instance rows: the inverse transpose of the linear part (passes that shade
// surfaces), or the stored transform rows (the four-component pass).
enum class InstanceRows { normal, transform };

struct SceneTableOptions {
    std::string pass;  // names the refusals: "Vulkan <pass> requires ..."
    InstanceRows rows = InstanceRows::normal;
    bool normals = true;    // build the normals table; every mesh must then have normals
    bool texcoords = true;  // build the texture-coordinate table
    bool registered_surfaces_only = false;  // every material one of the four built-in surface models
};

struct SceneTables {
    std::vector<GpuFloat4> positions;  // (x, y, z, 1)
    std::vector<GpuFloat4> normals;    // (x, y, z, 0)
    std::vector<GpuFloat4> texcoords;  // (u, v, 1, 0); (0, 0, 0, 0) per vertex of a mesh without
    // Local vertex indices, as stored; the fourth word of record first_triangle
    // + k is the mesh's caller index of the triangle its bottom level numbers k.
    std::vector<GpuUInt4> triangles;
    std::vector<GpuMeshInfo> meshes;
    std::vector<GpuInstanceInfo> instances;
    std::vector<uint32_t> instance_primitive_offsets;
    uint32_t primitive_count = 0;  // the running total after the last instance
    std::vector<GpuMaterialInfo> materials;
    std::vector<float> spectral;  // the spectral parameter table, then the band wavelengths
    uint32_t wavelength_offset = 0;
    std::vector<GpuFieldDescriptor> field_descriptors;
    std::vector<GpuOpticalProperty> optical_properties;
    std::vector<GpuTexture2DResource> textures;
    std::vector<float> texel_values;         // one 0 when there are no texels
    std::vector<float> texture_wavelengths;  // one 0 when there are none
    std::vector<OpticalTurbidMediumData> media;
    std::vector<int32_t> material_medium_ids;
};

// The tables of the scene as it stands (compile its material fields first).
// Refusals come before anything is built: a mesh without normals where
// normals are built (missing_normals_message), a
// material that is not an accepted surface model where only those are
// ("Vulkan <pass> requires a registered surface model"), a singular instance
// transform in the normal form, more primitives than a 32-bit index holds.
SceneTables pack_scene_tables(const VulkanSceneManager& scene, const SceneTableOptions& options);

// The refusal of a mesh without normals by a pass that needs one per vertex,
// naming the mesh and what to give add_mesh.
std::string missing_normals_message(const std::string& pass, std::size_t mesh);

// Placeholders for tables a pass binds while the scene has none.
// One material medium id, -1.
std::vector<int32_t> placeholder_material_medium_ids();
// One medium record, zero but for its homogeneous spectral offset (word 97), -1.
OpticalTurbidMediumData placeholder_medium();
// The four-component pass's: one position (0, 0, 0, 1), one zero triangle,
// one zero mesh record and one zero instance record where those tables are empty.
void fill_geometry_placeholders(SceneTables& tables);

}  // namespace tarn::vulkan
