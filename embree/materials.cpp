// The compilation of the CPU scene's materials into field tables at build
// time.
#include <stdexcept>
#include <string>

#include "embree/embree_scene_manager.h"
#include "common/materials/material_compilation.h"

namespace tarn::embree {

// Everything the closures read, compiled on the side so a failure leaves the
// scene's tables as they were.
CompiledSceneFields EmbreeSceneManager::compile_material_fields() const {
    return compile_scene_fields(material_inputs(modes_.thermal()));
}

CompiledSceneFields EmbreeSceneManager::compile_shortwave_fields() const {
    return compile_scene_fields(material_inputs(false));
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
            backend::require_diffuse_optics(name.c_str(), r, back, t, row.energy_policy == EnergyPolicy::Rescale);
        }
    }
}

}  // namespace

void EmbreeSceneManager::check_material_optics() const {
    check_diffuse_optics(materials_, descriptors_, compiled_optical_, spectral_params_, num_bands_);
}

void EmbreeSceneManager::check_material_optics(const CompiledSceneFields& fields) const {
    check_diffuse_optics(fields.tables.materials, fields.tables.descriptors, fields.tables.optical, spectral_params_,
                         num_bands_);
}

}  // namespace tarn::embree
