// Materials, textures and texture bindings of a scene, and the energy check
// of their diffuse optics.
#include "common/materials/material_list.h"
#include "common/materials/texture_binding_check.h"
#include "common/scene/host_scene.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/validation/request_validators.h"

namespace tarn {
namespace {

// What a caller can do about leaf optics that do not conserve energy.
constexpr const char* kRescaleAdvice =
    "; give add_material energy_policy=1 to divide them by their larger sum, or lower them in the spectral table";

// The per-band value of a constant field, when the handle names one whose
// value lies in the table; textures and state fields give none.
bool constant_value(const std::vector<FieldDescriptor>& descriptors, const std::vector<float>& table, FieldHandle h,
                    int32_t band, float& out) {
    if (h < 0 || static_cast<std::size_t>(h) >= descriptors.size()) return false;
    const FieldDescriptor& d = descriptors[static_cast<std::size_t>(h)];
    if (d.kind != kFieldKindConstant || d.count < 1) return false;
    if (d.index < 0) {
        out = d.inline_value;
        return d.count == 1;
    }
    const int64_t k = static_cast<int64_t>(d.index) + (d.count == 1 ? 0 : band);
    if (band >= d.count && d.count != 1) return false;
    if (k < 0 || static_cast<std::size_t>(k) >= table.size()) return false;
    out = table[static_cast<std::size_t>(k)];
    return true;
}

// Diffuse rows whose constant optics break energy conservation in some band.
void check_diffuse_optics(const std::vector<MaterialData>& materials, const std::vector<FieldDescriptor>& descriptors,
                          const std::vector<CompiledOpticalProperty>& optical, const std::vector<float>& table,
                          int32_t bands) {
    for (std::size_t m = 0; m < materials.size(); ++m) {
        const int32_t row_index = materials[m].property_index;
        if (row_index < 0 || static_cast<std::size_t>(row_index) >= optical.size()) continue;
        const CompiledOpticalProperty& row = optical[static_cast<std::size_t>(row_index)];
        if (row.closure_kind != kClosureDiffuse) continue;
        for (int32_t b = 0; b < bands; ++b) {
            float r = 0.0f, back = 0.0f, t = 0.0f;
            if (!constant_value(descriptors, table, row.reflectance, b, r) ||
                !constant_value(descriptors, table, row.back_reflectance, b, back) ||
                !constant_value(descriptors, table, row.transmittance, b, t))
                continue;
            const std::string name = "material " + std::to_string(m) + " band " + std::to_string(b);
            backend::require_diffuse_optics(name.c_str(), r, back, t, row.energy_policy == EnergyPolicy::Rescale,
                                            kRescaleAdvice);
        }
    }
}

}  // namespace

void HostScene::check_material_optics() const {
    check_diffuse_optics(materials_, descriptors_, compiled_optical_, spectral_params_, num_bands_);
}

void HostScene::check_material_optics(const CompiledSceneFields& fields) const {
    check_diffuse_optics(fields.tables.materials, fields.tables.descriptors, fields.tables.optical, spectral_params_,
                         num_bands_);
}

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
