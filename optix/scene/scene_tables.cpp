// The tables both builds upload: compiled materials and fields, emitter,
// optical turbid media, per-primitive tables, instance lookup tables and the
// per-primitive and per-instance state.
#include <algorithm>

#include "common/materials/material_compilation.h"
#include "common/materials/registered_surface_ids.h"
#include "optix/scene/device_upload.h"
#include "optix/scene/scene_manager.h"

namespace tarn::optix {

// The uploads of materials, emitter and media run on every call. Only the material compile and the
// per-primitive areas and normals are skipped, while their dirty flags are clear.
void SceneManager::upload_scene_tables() {
    upload_materials();
    upload_emitter();
    upload_optical_turbid_media();
    upload_primitive_tables();
    upload_state_buffers();
}

// Compiles into a local first, so a compile that throws leaves the installed fields as they were.
// The flag is cleared last, so the next call then tries again.
void SceneManager::compile_materials() {
    if (!fields_dirty_) return;
    CompiledSceneFields compiled = compile_scene_fields(material_inputs(modes_.thermal()));
    install_compiled_fields(std::move(compiled));  // cannot fail
    fields_dirty_ = false;
}

void SceneManager::upload_materials() {
    // The compile has to come first: the uploads send the host tables as they stand and never look
    // at the dirty flag.
    compile_materials();
    upload_field_tables();
}

// Mirrors the host tables without compiling them, so after a material change the way in is
// upload_materials(). The text given with each upload names the step in a failure.
void SceneManager::upload_field_tables() {
    upload_exact(device_materials_, materials_, "mat");
    upload_exact(device_descriptors_, descriptors_, "field descriptor upload");
    upload_exact(device_optical_, compiled_optical_, "optical property upload");
    upload_exact(device_thermal_, compiled_thermal_, "thermal property upload");
    upload_exact(device_texture_resources_, field_resources_.textures(), "texture resource upload");
    upload_exact(device_texels_, field_resources_.texels(), "texture value upload");
    upload_exact(device_texture_wavelengths_, field_resources_.wavelengths(), "texture wavelength upload");
    upload_exact(device_texture_validity_, field_resources_.validity(), "texture validity upload");
    upload_exact(device_state_resources_, process_state_fields_.registry().resources(), "state resource upload");
    upload_exact(device_state_values_, process_state_fields_.registry().values(), "state value upload");
}

void SceneManager::upload_emitter() {
    const EmitterData record = emitter_record(emitter_);
    upload_exact(device_emitter_, &record, 1, "emit");
    // Recorded only after the upload has succeeded, so it names the offset in the record the
    // device holds. Simulator::simulate passes such a launched offset to its light check.
    uploaded_sun_offset_ = record.spectral_offset;
}

void SceneManager::upload_optical_turbid_media() {
    upload_exact(device_media_, media_.media(), "optical turbid medium upload");
    upload_exact(device_material_medium_ids_, media_.material_medium_ids(), "material medium map upload");
}

void SceneManager::upload_primitive_tables() {
    // Offsets are needed for the host-side tables, for thermal mode and for sif-only mode. In
    // other cases an empty primitive_offsets_ is the signal that they were not made:
    // sync_primitive_offsets() and build_instance_lookup_tables() both test it.
    if (!(populate_soa_ || modes_.thermal() || modes_.sif_only())) {
        primitive_offsets_.clear();
        primitive_areas_.clear();
        primitive_normals_.clear();
        device_primitive_offsets_.reset();
        // With the offsets just cleared, this call only releases the lookup buffers of an earlier
        // build and zeroes their counts.
        build_instance_lookup_tables();
        return;
    }
    primitive_offsets_ = instance_primitive_offsets();
    if (!populate_soa_) {
        primitive_areas_.clear();
        primitive_normals_.clear();
    } else if (primitive_tables_dirty_) {
        // The walk over all primitives runs only while the tables are marked dirty. Areas and
        // normals stay parallel: entry p of both describes primitive p.
        const std::vector<backend::PrimitiveGeometry> geometry = primitive_geometry();
        primitive_areas_.resize(geometry.size());
        primitive_normals_.resize(geometry.size());
        for (std::size_t p = 0; p < geometry.size(); ++p) {
            primitive_areas_[p] = geometry[p].area;
            primitive_normals_[p] = {geometry[p].normal[0], geometry[p].normal[1], geometry[p].normal[2]};
        }
        primitive_tables_dirty_ = false;
    }
    upload_exact(device_primitive_offsets_, primitive_offsets_, "primitive int upload");
    // Must follow the assignment of primitive_offsets_, because the lookup tables are left empty
    // while that vector is empty.
    build_instance_lookup_tables();
}

// Makes up for a build that left the offsets out because no mode needed them, when the scene is
// now in thermal or sif-only mode. It does nothing before a build, when the offsets exist, or in
// other modes, so it is cheap to call before a launch.
void SceneManager::sync_primitive_offsets() {
    if (!built_ || !primitive_offsets_.empty() || !(modes_.thermal() || modes_.sif_only())) return;
    const cuda::ScopedDevice guard = device_guard();
    // Filled before the uploads because build_instance_lookup_tables() returns early on an empty
    // vector. For the same reason it is emptied again on failure: left filled, it would make the
    // next call return at once without device tables.
    primitive_offsets_ = instance_primitive_offsets();
    try {
        upload_exact(device_primitive_offsets_, primitive_offsets_, "primitive int upload");
        build_instance_lookup_tables();
    } catch (...) {
        primitive_offsets_.clear();  // made again by the next launch
        throw;
    }
}

// Releases everything first, so an early return or a failed upload leaves both counts at zero
// rather than describing tables of an earlier build.
void SceneManager::build_instance_lookup_tables() {
    lookup_instance_mesh_ids_.reset();
    lookup_instance_transforms_.reset();
    lookup_mesh_vertices_.reset();
    lookup_mesh_texcoords_.reset();
    lookup_mesh_indices_.reset();
    lookup_mesh_triangle_counts_.reset();
    lookup_mesh_material_ids_.reset();
    lookup_instance_count_ = 0;
    lookup_max_mesh_triangles_ = 0;
    if (primitive_offsets_.empty() || instances_.empty() || gpu_meshes_.empty()) return;
    std::vector<int32_t> mesh_ids;
    std::vector<float> transforms;
    mesh_ids.reserve(instances_.size());
    // Transforms are packed back to back in instance order. At 12 floats each, the transform of
    // instance 2 starts at element 24.
    transforms.reserve(instances_.size() * 12);
    for (const HostInstance& inst : instances_) {
        mesh_ids.push_back(inst.mesh_id);
        transforms.insert(transforms.end(), inst.transform.begin(), inst.transform.end());
    }
    // Entry i of these five tables describes gpu_meshes_[i], so every loop pass must push to all
    // of them. The first three hold device addresses, not copies of the geometry, and go stale if
    // a mesh buffer is reallocated.
    std::vector<uint64_t> vertices, texcoords, indices;
    std::vector<uint32_t> triangle_counts;
    std::vector<int32_t> material_ids;
    uint32_t max_triangles = 0;
    for (const GpuMesh& mesh : gpu_meshes_) {
        vertices.push_back(device_address(mesh.vertices));
        texcoords.push_back(device_address(mesh.texcoords));
        indices.push_back(device_address(mesh.indices));
        triangle_counts.push_back(mesh.triangle_count);
        material_ids.push_back(mesh.material_id);
        // The largest count over all meshes: counts of 12, 300 and 40 give 300.
        max_triangles = std::max(max_triangles, mesh.triangle_count);
    }
    upload_exact(lookup_instance_mesh_ids_, mesh_ids, "instance mesh ids upload");
    upload_exact(lookup_instance_transforms_, transforms, "instance transforms upload");
    upload_exact(lookup_mesh_vertices_, vertices, "mesh vertex ptrs upload");
    upload_exact(lookup_mesh_texcoords_, texcoords, "mesh texcoord ptrs upload");
    upload_exact(lookup_mesh_indices_, indices, "mesh index ptrs upload");
    upload_exact(lookup_mesh_triangle_counts_, triangle_counts, "mesh tri counts upload");
    upload_exact(lookup_mesh_material_ids_, material_ids, "mesh material ids upload");
    // Set only once all the uploads have succeeded, so a nonzero count implies complete tables.
    lookup_instance_count_ = static_cast<uint32_t>(instances_.size());
    lookup_max_mesh_triangles_ = max_triangles;
}

bool SceneManager::uses_diffuse_optical_surface_profile() const noexcept {
    // std::all_of is true for an empty range, so without this test a scene with no materials would
    // count as diffuse.
    if (materials_.empty()) return false;
    // One material of another type or surface model is enough to make the answer false.
    return std::all_of(materials_.begin(), materials_.end(), [](const MaterialData& m) {
        return m.type == MaterialType::RegisteredSurface &&
               (m.surface_model_id == kSurfaceLambertianId || m.surface_model_id == kSurfaceDiffuseTransmitterId);
    });
}

}  // namespace tarn::optix
