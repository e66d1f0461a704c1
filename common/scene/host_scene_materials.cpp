// Materials, textures and texture bindings of a scene.
#include "common/materials/material_list.h"
#include "common/materials/texture_binding_check.h"
#include "common/scene/host_scene.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/validation/request_validators.h"

namespace tarn {

int32_t HostScene::add_material(MaterialType type, int32_t offset, EnergyPolicy energy_policy,
                                uint32_t surface_model_id) {
    const int32_t id = append_material(materials_, energy_policies_, type, offset, energy_policy, surface_model_id);
    fields_dirty_ = true;
    return id;
}

MaterialData& HostScene::material(int32_t material_id) {
    MaterialData& m = material_at(materials_, material_id);
    fields_dirty_ = true;  // the caller writes its scalar parameters
    return m;
}

int32_t HostScene::add_texture2d(int32_t width, int32_t height, int32_t channels, const std::vector<float>& values,
                                 const std::vector<float>& wavelengths, FieldMapping mapping, FieldFilter filter,
                                 FieldWrap wrap, float outside_spectral_value,
                                 const std::array<float, 6>& world_to_texel, int32_t mip_level_count,
                                 const std::vector<uint8_t>& validity) {
    const int32_t id = field_resources_.add_texture2d(width, height, channels, values, wavelengths, mapping, filter,
                                                      wrap, FieldRepresentation::SpectralSamples,
                                                      outside_spectral_value, world_to_texel, mip_level_count,
                                                      validity);
    fields_dirty_ = true;
    return id;
}

int32_t HostScene::add_rgb_texture2d(int32_t width, int32_t height, const std::vector<float>& values,
                                     bool decode_srgb, const std::vector<float>& model_scale,
                                     const std::vector<float>& model_data, FieldMapping mapping, FieldFilter filter,
                                     FieldWrap wrap, float outside_spectral_value,
                                     const std::array<float, 6>& world_to_texel, int32_t mip_level_count,
                                     const std::vector<uint8_t>& validity) {
    const int32_t id = field_resources_.add_rgb_texture2d(width, height, values, decode_srgb, model_scale, model_data,
                                                          mapping, filter, wrap, outside_spectral_value,
                                                          world_to_texel, mip_level_count, validity);
    fields_dirty_ = true;
    return id;
}

void HostScene::bind_material_texture(int32_t material_id, int32_t quantity, int32_t resource_id,
                                      int32_t fallback_kind, float fallback_value) {
    field_resources_.set_texture_binding(checked_texture_binding(material_id, quantity, resource_id, fallback_kind,
                                                                 fallback_value, field_resources_.textures().size()));
    fields_dirty_ = true;
}

void HostScene::write_spectral_params(int32_t offset, const std::vector<float>& values) {
    if (offset < 0 ||
        int64_t{offset} + static_cast<int64_t>(values.size()) > static_cast<int64_t>(spectral_params_.size()))
        throw std::out_of_range(std::string(backend_name_) + " spectral update is outside the buffer");
    backend::require_finite(values.data(), values.size(), "spectral parameters");
    std::copy(values.begin(), values.end(), spectral_params_.begin() + offset);
}

}  // namespace tarn
