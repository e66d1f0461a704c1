// Materials, textures, texture bindings and the spectral parameter table of a
// Vulkan scene, and their compilation into the shared field tables when a pass
// asks for it.
#include <stdexcept>
#include <string>

#include "common/materials/material_list.h"
#include "common/materials/texture_binding_check.h"
#include "vulkan/vulkan_scene_manager.h"

namespace tarn::vulkan {

// The new entry reaches the field tables only at the next compile_material_fields; the flag makes
// that call rebuild even when the process state revision has not moved.
int32_t VulkanSceneManager::add_material(MaterialType type, int32_t offset, EnergyPolicy energy_policy,
                                         uint32_t surface_model_id) {
    const int32_t id = append_material(materials_, energy_policies_, type, offset, energy_policy, surface_model_id);
    fields_dirty_ = true;
    return id;
}

// Hands out a mutable reference and sets the flag at that moment, not when the caller writes. A
// reference kept across a compile therefore does not announce later edits: fetch the material
// again for each round of changes.
MaterialData& VulkanSceneManager::material(int32_t material_id) {
    MaterialData& m = material_at(materials_, material_id);
    fields_dirty_ = true;  // the caller writes its scalar parameters
    return m;
}

int32_t VulkanSceneManager::add_texture2d(int32_t width, int32_t height, int32_t channels,
                                          const std::vector<float>& values, const std::vector<float>& wavelengths,
                                          FieldMapping mapping, FieldFilter filter, FieldWrap wrap,
                                          float outside_spectral_value, const std::array<float, 6>& world_to_texel,
                                          int32_t mip_level_count, const std::vector<uint8_t>& validity) {
    // The representation is fixed to SpectralSamples here, so callers cannot choose it. The flag
    // is set after the call, so an exception leaves it as it was.
    const int32_t id = field_resources_.add_texture2d(width, height, channels, values, wavelengths, mapping, filter,
                                                      wrap, FieldRepresentation::SpectralSamples,
                                                      outside_spectral_value, world_to_texel, mip_level_count,
                                                      validity);
    fields_dirty_ = true;
    return id;
}

int32_t VulkanSceneManager::add_rgb_texture2d(int32_t width, int32_t height, const std::vector<float>& values,
                                              bool decode_srgb, const std::vector<float>& model_scale,
                                              const std::vector<float>& model_data, FieldMapping mapping,
                                              FieldFilter filter, FieldWrap wrap, float outside_spectral_value,
                                              const std::array<float, 6>& world_to_texel, int32_t mip_level_count,
                                              const std::vector<uint8_t>& validity) {
    const int32_t id = field_resources_.add_rgb_texture2d(width, height, values, decode_srgb, model_scale, model_data,
                                                          mapping, filter, wrap, outside_spectral_value,
                                                          world_to_texel, mip_level_count, validity);
    fields_dirty_ = true;
    return id;
}

void VulkanSceneManager::bind_material_texture(int32_t material_id, int32_t quantity, int32_t resource_id,
                                               int32_t fallback_kind, float fallback_value) {
    // The check runs first and gets the number of textures present now, so a texture added later
    // does not count. If it throws, neither the bindings nor the flag change.
    field_resources_.set_texture_binding(checked_texture_binding(material_id, quantity, resource_id, fallback_kind,
                                                                 fallback_value, field_resources_.textures().size()));
    fields_dirty_ = true;
}

// Rebuilds when a setter has raised the flag or the process state revision differs from the
// compiled one. After a compile at revision 4, a second call without edits returns 4 at once,
// while revision 5 or one more add_material compiles again.
uint64_t VulkanSceneManager::compile_material_fields() {
    const uint64_t revision = state_.process_state_revision;
    if (!fields_dirty_ && compiled_revision_ == revision) return revision;
    // The result is built in a local first. An exception here keeps the installed tables and
    // leaves the flag and compiled revision alone, so the next call tries again.
    CompiledSceneFields c = compile_scene_fields(material_inputs(modes_.thermal()));
    // Nothing below can fail.
    install_compiled_fields(std::move(c));
    fields_dirty_ = false;
    compiled_revision_ = revision;
    return revision;
}

float VulkanSceneManager::lidar_reflectance(int32_t material_id, int32_t band, bool back_face) const {
    // This test precedes the band check, so an unknown material gives 0 even with an invalid band.
    if (material_id < 0 || static_cast<std::size_t>(material_id) >= materials_.size()) return 0.0f;
    if (band < 0 || band >= num_bands_) throw std::out_of_range("Vulkan LiDAR band is invalid");
    const FieldQuantity face = back_face ? FieldQuantity::BackReflectance : FieldQuantity::Reflectance;
    // A texture makes the reflectance vary over the surface, which one number per band cannot
    // express. Only the face asked for matters: a binding on the front does not block a back-face
    // query.
    for (const MaterialTextureBinding& b : field_resources_.texture_bindings()) {
        if (b.material_id == material_id && b.quantity == face) {
            throw std::runtime_error(
                "Vulkan trace_rays reflectance requires an interaction-aware spatial Field; no representative "
                "fallback was performed. Use the native LiDAR workflow.");
        }
    }
    const MaterialData& m = materials_[static_cast<std::size_t>(material_id)];
    // The sum is taken in 64 bits so that a large offset cannot wrap before the range check below.
    int64_t index = int64_t{band} + m.spectral_offset;
    // A DiffuseTransmitter keeps its back-face values one block of bands after the front ones.
    // With offset 10 and 4 bands, band 2 reads entry 12 in front and 16 behind. Other types read
    // the same entry for both faces.
    if (m.type == MaterialType::DiffuseTransmitter && back_face) index += num_bands_;
    if (index < 0 || index >= static_cast<int64_t>(spectral_params_.size()))
        throw std::out_of_range("Vulkan LiDAR material spectrum is invalid");
    return spectral_params_[static_cast<std::size_t>(index)];
}

void VulkanSceneManager::update_spectral_params(int32_t offset, const std::vector<float>& values) {
    // The update overwrites entries in place and never grows the table. With 12 entries and offset
    // 8, four values fit and five throw; an empty update at offset 12 passes and copies nothing.
    if (offset < 0 || int64_t{offset} + static_cast<int64_t>(values.size()) > static_cast<int64_t>(spectral_params_.size()))
        throw std::out_of_range("Vulkan spectral update is outside the buffer");
    backend::require_finite(values.data(), values.size(), "spectral parameters");
    std::copy(values.begin(), values.end(), spectral_params_.begin() + offset);
}

}  // namespace tarn::vulkan
