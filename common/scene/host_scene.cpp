/*
 * Checks and appends geometry for a scene, gathers what its field tables are compiled from, swaps
 * compiled tables in, and resets its settings. Checks are separate from changes: they are const
 * and throw, so a caller runs them first and a refusal leaves the scene untouched. Meshes and
 * their bounds share one index, the mesh id, which placement checks use to look up a box.
 */
#include "common/scene/host_scene.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/scene/table_entry.h"
#include "common/validation/mesh_validation.h"
#include "common/validation/placement_validation.h"

namespace tarn {

void HostScene::check_new_mesh(const backend::MeshGeometry& mesh) const {
    backend::validate_mesh(mesh);
    // The sum is taken in 64 bits so it cannot wrap before the comparison; a total of exactly
    // 2147483647 still passes.
    if (total_triangles_ + static_cast<int64_t>(mesh.indices.size()) > std::numeric_limits<int32_t>::max())
        throw std::overflow_error("meshes would exceed the 32-bit triangle numbering (2147483647 triangles)");
}

int32_t HostScene::append_mesh(backend::MeshGeometry&& mesh) {
    const backend::MeshBounds bounds = backend::mesh_bounds(mesh);
    // Reserved before either vector grows, so appending the bounds needs no allocation once the
    // mesh is in, and the two stay equally long.
    mesh_bounds_.reserve(meshes_.size() + 1);
    meshes_.push_back(std::move(mesh));
    mesh_bounds_.push_back(bounds);
    // Counted from the stored mesh, since the argument has been moved from by now.
    total_triangles_ += static_cast<int64_t>(meshes_.back().indices.size());
    return static_cast<int32_t>(meshes_.size() - 1);
}

void HostScene::check_instance_mesh(int32_t mesh_id) const {
    if (!table_has_entry(mesh_id, meshes_.size())) {
        throw std::out_of_range("instance mesh id " + std::to_string(mesh_id) + " is outside [0, " +
                                std::to_string(meshes_.size()) + ")");
    }
}

// Indexes the bounds unchecked, so check_instance_mesh must have accepted the id first.
void HostScene::check_placement(int32_t mesh_id, const float* transform, const std::string& name) const {
    backend::require_placement(name, transform, mesh_bounds_[static_cast<std::size_t>(mesh_id)]);
}

void HostScene::check_new_instance(int32_t mesh_id, const float* transform) const {
    check_instance_mesh(mesh_id);
    if (transform == nullptr) throw std::invalid_argument("instance transform must not be null");
    check_placement(mesh_id, transform, "instance transform");
}

void HostScene::check_new_instances(int32_t mesh_id, const float* transforms, std::size_t count,
                                    const char* argument) const {
    check_instance_mesh(mesh_id);
    if (transforms == nullptr) throw std::invalid_argument("instance transforms must not be null");
    // Each row is 12 floats, so row 2 starts at float 24; a count of 0 passes once the mesh and
    // pointer checks have.
    for (std::size_t r = 0; r < count; ++r)
        check_placement(mesh_id, transforms + 12 * r, std::string(argument) + " row " + std::to_string(r));
}

backend::Affine3x4 HostScene::transform_from(const float* m) {
    backend::Affine3x4 out;
    std::copy(m, m + out.size(), out.begin());
    return out;
}

SceneMaterialInputs HostScene::material_inputs(bool thermal) const {
    return SceneMaterialInputs{materials_,       energy_policies_,        num_bands_,           thermal,
                               field_resources_, spectral_params_.size(), process_state_fields_, materials_in_use()};
}

// The swapped vectors leave the replaced tables in the argument, to be freed with it.
void HostScene::install_compiled_fields(CompiledSceneFields&& fields) noexcept {
    materials_.swap(fields.tables.materials);
    descriptors_.swap(fields.tables.descriptors);
    compiled_optical_.swap(fields.tables.optical);
    compiled_thermal_.swap(fields.tables.thermal);
    descriptor_base_ = fields.descriptor_base;
    process_state_fields_ = std::move(fields.adapter);
    process_state_bindings_ = fields.bindings;
}

// Meshes, instances, per-primitive state, sensor and repetition are kept.
void HostScene::clear_scene_settings() {
    materials_.clear();
    energy_policies_.clear();
    spectral_params_.clear();
    descriptors_.clear();
    compiled_optical_.clear();
    compiled_thermal_.clear();
    descriptor_base_ = 0;
    field_resources_.clear();
    media_.clear();
    field_program_requirements_.reset();
    emitter_ = EmitterSettings{};
    sky_ = SkySelection{};
    num_bands_ = 0;
    band_wavelengths_.clear();
    modes_ = EmissionModes{};
}

}  // namespace tarn
