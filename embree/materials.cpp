// Materials, textures and texture bindings of the CPU scene, and their
// compilation into field tables at build time.
#include <stdexcept>
#include <string>

#include "embree/embree_scene_manager.h"
#include "common/materials/material_compilation.h"
#include "common/materials/material_list.h"
#include "common/materials/texture_binding_check.h"

namespace tarn::embree {

int32_t EmbreeSceneManager::add_material(MaterialType type, int32_t offset, EnergyPolicy energy_policy,
                                         uint32_t surface_model_id) {
    return append_material(materials_, energy_policies_, type, offset, energy_policy, surface_model_id);
}

MaterialData& EmbreeSceneManager::material(int32_t material_id) { return material_at(materials_, material_id); }

int32_t EmbreeSceneManager::add_texture2d(int32_t width, int32_t height, int32_t channels,
                                          const std::vector<float>& values, const std::vector<float>& wavelengths,
                                          FieldMapping mapping, FieldFilter filter, FieldWrap wrap,
                                          float outside_spectral_value, const std::array<float, 6>& world_to_texel,
                                          int32_t mip_level_count, const std::vector<uint8_t>& validity) {
    return field_resources_.add_texture2d(width, height, channels, values, wavelengths, mapping, filter, wrap,
                                          FieldRepresentation::SpectralSamples, outside_spectral_value,
                                          world_to_texel, mip_level_count, validity);
}

int32_t EmbreeSceneManager::add_rgb_texture2d(int32_t width, int32_t height, const std::vector<float>& values,
                                              bool decode_srgb, const std::vector<float>& model_scale,
                                              const std::vector<float>& model_data, FieldMapping mapping,
                                              FieldFilter filter, FieldWrap wrap, float outside_spectral_value,
                                              const std::array<float, 6>& world_to_texel, int32_t mip_level_count,
                                              const std::vector<uint8_t>& validity) {
    return field_resources_.add_rgb_texture2d(width, height, values, decode_srgb, model_scale, model_data, mapping,
                                              filter, wrap, outside_spectral_value, world_to_texel, mip_level_count,
                                              validity);
}

void EmbreeSceneManager::bind_material_texture(int32_t material_id, int32_t quantity, int32_t resource_id,
                                               int32_t fallback_kind, float fallback_value) {
    field_resources_.set_texture_binding(checked_texture_binding(material_id, quantity, resource_id, fallback_kind,
                                                                 fallback_value, field_resources_.textures().size()));
}

// Everything the closures read, compiled on the side so a failure leaves the
// scene's tables as they were.
CompiledSceneFields EmbreeSceneManager::compile_material_fields() const {
    return compile_scene_fields(SceneMaterialInputs{materials_, energy_policies_, num_bands_, modes_.thermal(),
                                                    field_resources_, spectral_params_.size(),
                                                    process_state_fields_});
}

void EmbreeSceneManager::install(CompiledSceneFields&& fields) noexcept {
    materials_.swap(fields.tables.materials);
    descriptors_.swap(fields.tables.descriptors);
    compiled_optical_.swap(fields.tables.optical);
    compiled_thermal_.swap(fields.tables.thermal);
    descriptor_base_ = fields.descriptor_base;
    process_state_fields_ = std::move(fields.adapter);
    process_state_bindings_ = fields.bindings;
}

}  // namespace tarn::embree
