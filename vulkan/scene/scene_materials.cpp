// The spectral parameter table of a Vulkan scene, a material's LiDAR
// reflectance, and the compilation of the materials into the shared field
// tables when a pass asks for it.
#include <stdexcept>
#include <string>

#include "common/scene/table_entry.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

// The field tables, the dirty flag and the recorded revision change together at the end. If
// compile_scene_fields throws, the old tables stay in place and the next call tries again.
uint64_t VulkanSceneManager::compile_material_fields() {
    const uint64_t revision = state_.process_state_revision;
    // Both tests are needed: setters such as set_num_bands and set_thermal_mode raise the flag,
    // while published state shows only as a new revision number.
    if (!fields_dirty_ && compiled_revision_ == revision) return revision;
    CompiledSceneFields c = compile_scene_fields(material_inputs(modes_.thermal()));
    // Nothing below can fail.
    install_compiled_fields(std::move(c));
    fields_dirty_ = false;
    compiled_revision_ = revision;
    return revision;
}

// The material is tested before the band, so a material id outside the table gives 0 even when the
// band is invalid too. A texture bound to the other face does not stop the query; only the
// requested face counts.
float VulkanSceneManager::lidar_reflectance(int32_t material_id, int32_t band, bool back_face) const {
    if (!table_has_entry(material_id, static_cast<int64_t>(materials_.size()))) return 0.0f;
    if (!table_has_entry(band, num_bands_)) throw std::out_of_range("Vulkan LiDAR band is invalid");
    const FieldQuantity face = back_face ? FieldQuantity::BackReflectance : FieldQuantity::Reflectance;
    for (const MaterialTextureBinding& b : field_resources_.texture_bindings()) {
        if (b.material_id == material_id && b.quantity == face) {
            throw std::runtime_error(
                "Vulkan trace_rays reflectance requires an interaction-aware spatial Field; no representative "
                "fallback was performed. Use the native LiDAR workflow.");
        }
    }
    const MaterialData& m = materials_[static_cast<std::size_t>(material_id)];
    // Added in 64 bits, so a large offset plus the band cannot wrap before the range check below.
    int64_t index = int64_t{band} + m.spectral_offset;
    // A diffuse transmitter keeps its back spectrum one block of num_bands_ further on; other
    // types read the same entry for both faces. With 4 bands, offset 10 and band 2, the front
    // reads entry 12 and the back entry 16.
    if (m.type == MaterialType::DiffuseTransmitter && back_face) index += num_bands_;
    if (!table_has_entry(index, static_cast<int64_t>(spectral_params_.size())))
        throw std::out_of_range("Vulkan LiDAR material spectrum is invalid");
    return spectral_params_[static_cast<std::size_t>(index)];
}

void VulkanSceneManager::update_spectral_params(int32_t offset, const std::vector<float>& values) {
    write_spectral_params(offset, values);
}

}  // namespace tarn::vulkan
