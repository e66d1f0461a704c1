// Meshes and instance transforms of a Vulkan scene and its bounds; host lists
// only, built or not.
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/geometry/constants.h"
#include "common/scene/table_entry.h"
#include "common/validation/band_count.h"
#include "vulkan/passes/sif/sif_passes.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/turbid/turbid_field_lookup.h"
#include "vulkan/turbid/turbid_state_aggregation.h"

namespace tarn::vulkan {
// Members initialise in declaration order, so trace_shader_ has to be declared before
// turbid_buffers_, which reads the member because the parameter has been moved from. The trace
// pipeline is not made here; complete_top_level creates it on the first build.
VulkanSceneManager::VulkanSceneManager(VulkanContext& context, std::string trace_shader)
    : HostScene("Vulkan", {StateFieldRebinding::AtNextCompile, PrimitiveNumberingCheck::AtQuery}),
      context_(context),
      trace_shader_(std::move(trace_shader)),
      turbid_buffers_(context, trace_shader_),
      sif_process_pipeline_(context, sif_process_layout()),
      sif_source_assembly_pipeline_(context, sif_source_assembly_layout()),
      mesh_sif_source_assembly_pipeline_(context, mesh_sif_source_assembly_layout()),
      energy_balance_pipeline_(context, energy_balance_layout(), kEnergyBalanceVariants),
      energy_balance_process_pipeline_(context, energy_balance_process_layout()),
      physiology_pipeline_(context, physiology_layout()),
      photosynthesis_process_pipeline_(context, photosynthesis_process_layout()),
      optical_pipelines_(context),
      lidar_pipelines_(context),
      microwave_pipeline_(context, {{"microwave"}, true, kMicrowaveStorageBindings, sizeof(MicrowavePushConstants)}),
      flux_pipeline_(context, flux_layout(), 3),
      four_component_pipeline_(context, four_component_layout()),
      turbid_state_pipeline_(context, turbid_state_layout()),
      turbid_field_lookup_pipeline_(context, turbid_field_lookup_layout()) {
    // The hook points at a member of this very object, so it is valid only as long as this scene
    // stays where it is.
    turbid_.hook = &turbid_buffers_;
}

// The wait comes before the releases because Vulkan forbids destroying objects that submitted work
// still uses. The context has to outlive the scene, since it is called here and the acceleration
// structures destroy their handles through it.
VulkanSceneManager::~VulkanSceneManager() {
    context_.wait_idle_unless_busy();
    context_.persist_pipeline_cache();
    trace_pipeline_.release();
    sif_process_pipeline_.release();
    sif_source_assembly_pipeline_.release();
    mesh_sif_source_assembly_pipeline_.release();
    energy_balance_pipeline_.release();
    energy_balance_process_pipeline_.release();
    physiology_pipeline_.release();
    photosynthesis_process_pipeline_.release();
    energy_balance_workspace_.reset();
    destroy_lidar_pipeline();
    lidar_workspace_.reset();
    microwave_pipeline_.release();
    microwave_workspace_.reset();
    flux_pipeline_.release();
    four_component_set_.reset();
    four_component_workspace_.reset();
    four_component_pipeline_.release();
    turbid_state_pipeline_.release();
    destroy_acceleration_structures();
}

// Clearing built_ alone would not stop build_reuse_geometry, which tests geometry_changed_ and
// refuses while it is set. complete_top_level, reached through build or refit_ias, resets both
// flags.
void VulkanSceneManager::mark_geometry_changed() noexcept {
    built_ = false;
    geometry_changed_ = true;
}

// Keeps meshes_ and mesh_structures_ parallel, so one mesh id indexes both. Only host lists change
// here; the bottom level is made by the next build.
int32_t VulkanSceneManager::add_mesh(const std::vector<float3>& vertices, const std::vector<float3>& normals,
                                     const std::vector<int3>& triangles, int32_t material_id,
                                     const std::vector<float2>& texcoords) {
    backend::MeshGeometry mesh{vertices, normals, texcoords, triangles, material_id};
    // Meshes are numbered by 32-bit triangle counts throughout.
    check_new_mesh(mesh);
    // Reserving first means the emplace_back below needs no allocation, which could otherwise fail
    // after the mesh was appended and leave it without a slot. If append_mesh throws, no slot has
    // been added either.
    mesh_structures_.reserve(meshes_.size() + 1);
    const int32_t id = append_mesh(std::move(mesh));
    // An empty slot tests false, which is how refit_ias detects an instance whose mesh has no
    // bottom level and refuses it.
    mesh_structures_.emplace_back();
    mark_geometry_changed();
    return id;
}

// Each check comes before the write, so a rejected id or transform leaves the instance as it was.
// The device keeps tracing the old placement until refit_ias or build makes a new top level; the
// bottom levels can be kept for the former.
void VulkanSceneManager::update_instance_transform(int32_t instance_id, const float* transform) {
    if (!table_has_entry(instance_id, static_cast<int64_t>(instances_.size())))
        throw std::out_of_range("Vulkan instance id is outside the scene" +
                                backend::named_counts({{"instance_id", instance_id},
                                                       {"instances", static_cast<int64_t>(instances_.size())}}));
    if (transform == nullptr) throw std::invalid_argument("instance transform must not be null");
    SceneInstance& instance = instances_[static_cast<std::size_t>(instance_id)];
    check_placement(instance.mesh_id, transform, "instance transform");
    instance.transform = transform_from(transform);
    mark_geometry_changed();
}

// Transforms each vertex of each instance rather than the corners of a mesh box, which gives a
// tight box under rotation at a cost that grows with instances times vertices. A scene without
// instances keeps the default bounds.
void VulkanSceneManager::compute_bounds() {
    bounds_ = SceneBounds{};
    if (instances_.empty()) return;
    // Starts inside out so that the first vertex sets both ends: world x values of 2 and 5 end as
    // lo.x 2 and hi.x 5.
    float3 lo{kRayTMax, kRayTMax, kRayTMax}, hi{-kRayTMax, -kRayTMax, -kRayTMax};
    for (const SceneInstance& inst : instances_) {
        for (const float3& v : backend::instance_mesh(meshes_, inst).vertices) {
            const float3 w = backend::transform_point(inst.transform, v);
            lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
            hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
        }
    }
    bounds_ = SceneBounds{lo, hi};
}

}  // namespace tarn::vulkan
