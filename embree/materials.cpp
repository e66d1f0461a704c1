// Materials, textures and texture bindings of the CPU scene, and their
// compilation into field tables at build time.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "embree/embree_scene_manager.h"
#include "embree/material_compilation.h"

namespace tarn::embree {

int32_t EmbreeSceneManager::add_material(MaterialType type, int32_t offset, EnergyPolicy energy_policy,
                                         uint32_t surface_model_id) {
    MaterialData m;
    m.type = type;
    m.surface_model_id = surface_model_id;
    m.spectral_offset = offset;
    energy_policies_.reserve(energy_policies_.size() + 1);
    materials_.reserve(materials_.size() + 1);
    materials_.push_back(m);
    energy_policies_.push_back(energy_policy);
    return static_cast<int32_t>(materials_.size() - 1);
}

MaterialData& EmbreeSceneManager::material(int32_t material_id) {
    if (material_id < 0 || static_cast<std::size_t>(material_id) >= materials_.size())
        throw std::out_of_range("material id " + std::to_string(material_id) + " is outside [0, " +
                                std::to_string(materials_.size()) + ")");
    return materials_[static_cast<std::size_t>(material_id)];
}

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

namespace {

bool is_property_quantity(int32_t q) { return (q >= 1 && q <= 6) || (q >= 10 && q <= 13); }

void check_explicit_fallback(FieldQuantity q, float value) {
    if (!std::isfinite(value)) throw std::invalid_argument("explicit texture fallback must be finite");
    switch (q) {
        case FieldQuantity::Temperature:
            if (!(value > 0.0f)) throw std::invalid_argument("temperature texture fallback must be positive");
            return;
        case FieldQuantity::RpvK:
            if (value < 0.0f || value > 2.0f) throw std::invalid_argument("RPV k texture fallback must lie in [0, 2]");
            return;
        case FieldQuantity::RpvTheta:
            if (!(value > -1.0f && value < 1.0f))
                throw std::invalid_argument("RPV theta texture fallback must lie in (-1, 1)");
            return;
        default:
            if (value < 0.0f || value > 1.0f) throw std::invalid_argument("spectral texture fallback must lie in [0, 1]");
    }
}

}  // namespace

void EmbreeSceneManager::bind_material_texture(int32_t material_id, int32_t quantity, int32_t resource_id,
                                               int32_t fallback_kind, float fallback_value) {
    if (material_id < 0 || resource_id < 0 ||
        static_cast<std::size_t>(resource_id) >= field_resources_.textures().size())
        throw std::invalid_argument("texture binding references an invalid material or resource");
    if (!is_property_quantity(quantity)) throw std::invalid_argument("texture binding quantity is not a Property parameter");
    if (fallback_kind < 0 || fallback_kind > 2) throw std::invalid_argument("texture fallback kind is invalid");
    const auto q = static_cast<FieldQuantity>(quantity);
    const auto kind = static_cast<TextureFallbackKind>(fallback_kind);
    if (kind == TextureFallbackKind::Explicit) check_explicit_fallback(q, fallback_value);
    field_resources_.set_texture_binding(MaterialTextureBinding{material_id, q, resource_id, kind, fallback_value});
}

// Everything the closures read, compiled on the side so a failure leaves the
// scene's tables as they were.
CompiledSceneFields EmbreeSceneManager::compile_material_fields() const {
    CompiledSceneFields out;
    out.tables = compile_materials(materials_, energy_policies_, num_bands_, modes_.thermal());
    field_resources_.apply(out.tables.materials, out.tables.descriptors, out.tables.optical, out.tables.thermal);
    check_descriptor_ranges(out.tables.descriptors);
    out.descriptor_base = out.tables.descriptors.size();
    out.adapter = process_state_fields_;
    out.bindings = out.adapter.compile_append(out.tables.descriptors);
    return out;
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

// Constants read their values from the spectral parameter table: a block that
// runs past the table is refused here rather than read out of bounds later.
void EmbreeSceneManager::check_descriptor_ranges(const std::vector<FieldDescriptor>& descriptors) const {
    const auto size = static_cast<int64_t>(spectral_params_.size());
    for (std::size_t d = 0; d < descriptors.size(); ++d) {
        const FieldDescriptor& f = descriptors[d];
        if (f.kind != kFieldKindConstant || f.index < 0) continue;
        if (static_cast<int64_t>(f.index) + std::max<int64_t>(f.count, 0) > size) {
            throw std::out_of_range("material field reads spectral parameters [" + std::to_string(f.index) + ", " +
                                    std::to_string(static_cast<int64_t>(f.index) + f.count) +
                                    ") past the spectral parameter table of " + std::to_string(size) + " values");
        }
    }
}

}  // namespace tarn::embree

namespace tarn::embree {
namespace {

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

}  // namespace

void EmbreeSceneManager::check_material_optics() const {
    for (std::size_t m = 0; m < materials_.size(); ++m) {
        const int32_t row_index = materials_[m].property_index;
        if (row_index < 0 || static_cast<std::size_t>(row_index) >= compiled_optical_.size()) continue;
        const CompiledOpticalProperty& row = compiled_optical_[static_cast<std::size_t>(row_index)];
        if (row.closure_kind != kClosureDiffuse) continue;
        for (int32_t b = 0; b < num_bands_; ++b) {
            float r = 0.0f, back = 0.0f, t = 0.0f;
            if (!constant_value(descriptors_, spectral_params_, row.reflectance, b, r) ||
                !constant_value(descriptors_, spectral_params_, row.back_reflectance, b, back) ||
                !constant_value(descriptors_, spectral_params_, row.transmittance, b, t))
                continue;
            const std::string name = "material " + std::to_string(m) + " band " + std::to_string(b);
            backend::require_diffuse_optics(name.c_str(), r, back, t, row.energy_policy == EnergyPolicy::Rescale);
        }
    }
}

}  // namespace tarn::embree
