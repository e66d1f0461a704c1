/*
 * Flattens a scene's host lists into the arrays that shaders index. pack_scene_tables drives the
 * work: it refuses unsupported scenes, then appends instances, geometry, materials, spectra,
 * fields, textures and media to one SceneTables value. Tables refer to each other by position, so
 * meshes, instances and materials must keep the scene's order: an instance record names a mesh
 * record, which gives the start of that mesh's vertices, normals and triangles. Compiled fields
 * are copied as they stand, so the material compile has to come first. The placeholder helpers
 * supply single records for tables that would otherwise be empty.
 */
#include "vulkan/scene/scene_tables.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/geometry/affine_transform.h"
#include "common/materials/registered_surface_ids.h"
#include "common/validation/band_count.h"
#include "vulkan/scene/normal_transform_rows.h"
#include "vulkan/scene/primitive_order.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

// The type is tested first because the model id decides only for registered surfaces.
bool accepted_surface_model(const MaterialData& m) {
    if (m.type != MaterialType::RegisteredSurface) return false;
    const uint32_t id = m.surface_model_id;
    return id == kSurfaceLambertianId || id == kSurfaceDiffuseTransmitterId || id == kSurfaceRpvId ||
           id == kSurfaceWaterId;
}

// Every refusal before any table is built.
void refuse_unsupported_scene(const VulkanSceneManager& scene, const SceneTableOptions& o) {
    // Looks at every mesh, placed or not, and stops at the first one without normals.
    if (o.normals) {
        // A mesh holds no normals or one per vertex, so emptiness decides.
        for (std::size_t k = 0; k < scene.meshes().size(); ++k)
            if (scene.meshes()[k].normals.empty()) throw std::runtime_error(missing_normals_message(o.pass, k));
    }
    if (o.registered_surfaces_only) {
        for (std::size_t k = 0; k < scene.materials().size(); ++k) {
            const MaterialData& m = scene.materials()[k];
            if (accepted_surface_model(m)) continue;
            const auto material = static_cast<int64_t>(k);
            // A registered surface is refused for its model id, any other material for its type,
            // so the message shows the value that failed.
            const auto named = m.type == MaterialType::RegisteredSurface
                                   ? backend::named_counts({{"material", material},
                                                            {"surface model id", m.surface_model_id}})
                                   : backend::named_counts({{"material", material},
                                                            {"material type", static_cast<int32_t>(m.type)}});
            throw std::runtime_error("Vulkan " + o.pass + " requires a registered surface model" + named);
        }
    }
}

uint32_t size32(std::size_t n) { return static_cast<uint32_t>(n); }

// Each mesh record takes the current table sizes before its own data is appended, so they are its
// start positions. After a first mesh of 4 vertices and 2 triangles, the second gets first_vertex
// 4 and first_triangle 2.
void append_geometry(const VulkanSceneManager& scene, const SceneTableOptions& o, SceneTables& t) {
    for (std::size_t m = 0; m < scene.meshes().size(); ++m) {
        const backend::MeshGeometry& mesh = scene.meshes()[m];
        t.meshes.push_back({size32(t.positions.size()), o.normals ? size32(t.normals.size()) : 0u,
                            size32(t.triangles.size()), static_cast<uint32_t>(mesh.material_id)});
        for (const float3& p : mesh.vertices) t.positions.push_back({p.x, p.y, p.z, 1.0f});
        if (o.normals) {
            for (const float3& n : mesh.normals) t.normals.push_back({n.x, n.y, n.z, 0.0f});
        }
        if (o.texcoords) {
            // A mesh without coordinates still adds one record per vertex, since first_vertex
            // indexes this table as well as the positions. Skipping them would shift the
            // coordinates of every later mesh. The third component, 1 for real coordinates and 0
            // here, tells the two apart.
            if (mesh.texcoords.empty())
                t.texcoords.insert(t.texcoords.end(), mesh.vertices.size(), GpuFloat4{0.0f, 0.0f, 0.0f, 0.0f});
            for (const float2& uv : mesh.texcoords) t.texcoords.push_back({uv.x, uv.y, 1.0f, 0.0f});
        }
        for (std::size_t k = 0; k < mesh.indices.size(); ++k) {
            const int3& tri = mesh.indices[k];
            // Vertex indices stay local to the mesh, so a reader has to add the mesh's
            // first_vertex.
            t.triangles.push_back({static_cast<uint32_t>(tri.x), static_cast<uint32_t>(tri.y),
                                   static_cast<uint32_t>(tri.z), caller_triangle(scene, m, k)});
        }
    }
}

// Primitives are numbered through the instances in order, and a mesh placed twice counts twice.
// Instances of meshes with 2, 3 and 2 triangles get offsets 0, 2 and 5, and the primitive count is
// 7.
void append_instances(const VulkanSceneManager& scene, const SceneTableOptions& o, SceneTables& t) {
    t.instances.reserve(scene.instances().size());
    t.instance_primitive_offsets.reserve(scene.instances().size());
    uint64_t total = 0;
    for (const SceneInstance& inst : scene.instances()) {
        // The braces zero the reserved words, which nothing below sets.
        GpuInstanceInfo info{};
        const float* m = inst.transform.data();
        if (o.rows == InstanceRows::normal) {
            const NormalTransformRows rows = normal_transform_rows(m);
            for (int r = 0; r < 3; ++r) info.rows[r] = {rows[r][0], rows[r][1], rows[r][2], rows[r][3]};
        } else {
            // The stored transform is row by row, four values each: row 1 is m[4] to m[7].
            for (int r = 0; r < 3; ++r) info.rows[r] = {m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]};
        }
        info.mesh_id = static_cast<uint32_t>(inst.mesh_id);
        // Taken from the stored transform in both row forms, so the flag does not depend on the
        // pass.
        info.mirrored = backend::transform_mirrors(m) ? 1u : 0u;
        t.instances.push_back(info);
        t.instance_primitive_offsets.push_back(static_cast<uint32_t>(total));
        total += scene.meshes()[static_cast<std::size_t>(inst.mesh_id)].indices.size();
        // Checked after every instance, so the offset pushed in the next round is within the int32
        // range and its cast loses nothing. The 64-bit total keeps the sum from wrapping before
        // this test.
        if (total > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            throw std::overflow_error("Vulkan primitive count exceeds int range");
    }
    t.primitive_count = static_cast<uint32_t>(total);
}

}  // namespace

std::string missing_normals_message(const std::string& pass, std::size_t mesh) {
    return "Vulkan " + pass + " requires one normal per vertex: mesh " + std::to_string(mesh) +
           " has none; give add_mesh a normals array of shape (N, 3), one row per vertex";
}

std::vector<GpuMaterialInfo> pack_material_infos(const std::vector<MaterialData>& materials) {
    std::vector<GpuMaterialInfo> out;
    out.reserve(materials.size());
    for (const MaterialData& m : materials) {
        GpuMaterialInfo g{};
        g.type = static_cast<int32_t>(m.type);
        g.spectral_offset = m.spectral_offset;
        g.compiled_class = m.compiled_class;
        g.property_index = m.property_index;
        // Copies exactly eight values, the length of the record's params array.
        std::copy(m.params, m.params + 8, g.params);
        g.surface_model_id = m.surface_model_id;
        out.push_back(g);
    }
    return out;
}

// Options affect the refusals, the normals, the texture coordinates and the instance rows; the
// remaining tables are built for every pass.
SceneTables pack_scene_tables(const VulkanSceneManager& scene, const SceneTableOptions& options) {
    refuse_unsupported_scene(scene, options);
    SceneTables t;
    // Instances first: a singular transform refuses before the larger tables are built.
    append_instances(scene, options, t);
    append_geometry(scene, options, t);
    t.materials = pack_material_infos(scene.materials());
    t.spectral = scene.spectral_params();
    // Must be read before the wavelengths are appended, as it marks where they begin. With 12
    // spectral values, the offset is 12 and the wavelength of band 3 is at entry 15.
    t.wavelength_offset = size32(t.spectral.size());
    t.spectral.insert(t.spectral.end(), scene.band_wavelengths().begin(), scene.band_wavelengths().end());
    pack_field_tables(scene.field_descriptors(), scene.compiled_optical(), t.field_descriptors, t.optical_properties);
    pack_texture_resources(scene.field_resources().textures(), t.textures);
    t.texel_values = pack_texture_values_with_validity(scene.field_resources());
    // Keeps the table from being empty, because a Vulkan buffer cannot have size zero. Empty
    // geometry tables are left alone here and are filled by fill_geometry_placeholders.
    if (t.texel_values.empty()) t.texel_values.push_back(0.0f);
    t.texture_wavelengths = scene.field_resources().wavelengths();
    if (t.texture_wavelengths.empty()) t.texture_wavelengths.push_back(0.0f);
    t.media = scene.optical_turbid_media();
    t.material_medium_ids = scene.material_medium_ids();
    return t;
}

std::vector<int32_t> placeholder_material_medium_ids() { return {-1}; }

// The braces zero the record; the offset then becomes -1, because 0 could be a real position in a
// table.
OpticalTurbidMediumData placeholder_medium() {
    OpticalTurbidMediumData m{};
    m.material_id = 0;
    m.homogeneous_spectral_offset = -1;
    return m;
}

// Fills only tables that are empty and leaves primitive_count as it was, so a scene without
// primitives still counts 0. The instance placeholder has all-zero rows, not an identity
// transform.
void fill_geometry_placeholders(SceneTables& t) {
    if (t.positions.empty()) t.positions.push_back({0.0f, 0.0f, 0.0f, 1.0f});
    if (t.triangles.empty()) t.triangles.push_back({0u, 0u, 0u, 0u});
    if (t.meshes.empty()) t.meshes.push_back({0u, 0u, 0u, 0u});
    if (t.instances.empty()) t.instances.push_back(GpuInstanceInfo{});
}

}  // namespace tarn::vulkan
