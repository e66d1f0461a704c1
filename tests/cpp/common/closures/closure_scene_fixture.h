#pragma once
// A hand-built scene as the closures see it: materials with their compiled
// rows over a field table, band wavelengths, process state bindings and SIF
// spectra, viewed through a ClosureSceneView.

#include <cstdint>
#include <vector>

#include "../fields/field_table_fixture.h"
#include "common/closures/closure_scene_view.h"
#include "common/materials/registered_surface_ids.h"

namespace tarn::test {

struct ClosureScene {
    FieldTables fields;
    std::vector<MaterialData> materials;
    std::vector<CompiledOpticalProperty> optical;
    std::vector<CompiledThermalProperty> thermal;
    std::int32_t band_count = 4;
    std::vector<float> band_wavelengths = {450.0f, 550.0f, 650.0f, 750.0f};
    bool constant_profile = false;
    ProcessStateFieldBindings bindings{-1, -1, -1, -1, -1, -1};
    std::vector<float> sif_spectra;
    std::int32_t sif_band_count = 0;
    std::int32_t primitive_count = 0;
    bool sif_preassembled = false;
    std::int32_t matrix_set_id = -1;
    const OpticalSamplingWeightCache* cache = nullptr;

    ClosureSceneView view() const {
        ClosureSceneView v;
        v.fields = fields.view();
        v.materials = materials.data();
        v.material_count = static_cast<std::int32_t>(materials.size());
        v.optical = optical.data();
        v.optical_count = static_cast<std::int32_t>(optical.size());
        v.thermal = thermal.data();
        v.thermal_count = static_cast<std::int32_t>(thermal.size());
        v.band_count = band_count;
        v.band_wavelengths = band_wavelengths.data();
        v.band_wavelength_count = static_cast<std::int32_t>(band_wavelengths.size());
        v.constant_profile = constant_profile;
        v.process_bindings = bindings;
        v.primitive_sif_spectra = sif_spectra.data();
        v.primitive_sif_value_count = static_cast<std::int64_t>(sif_spectra.size());
        v.sif_band_count = sif_band_count;
        v.primitive_count = primitive_count;
        v.sif_sources_preassembled = sif_preassembled;
        v.fluorescence_matrix_set_id = matrix_set_id;
        v.sampling_weight_cache = cache;
        return v;
    }

    // Appends a material with its rows; its property index is its own index,
    // as after a build.
    MaterialData& add_material(MaterialData m, const CompiledOpticalProperty& o = {},
                               const CompiledThermalProperty& t = {}) {
        m.property_index = static_cast<std::int32_t>(materials.size());
        materials.push_back(m);
        optical.push_back(o);
        thermal.push_back(t);
        return materials.back();
    }

    // One band constant of quantity `q` holding `per_band` (one value per band).
    FieldHandle band_values(FieldQuantity q, const std::vector<float>& per_band) {
        const auto offset = static_cast<std::int32_t>(fields.constants.size());
        fields.constants.insert(fields.constants.end(), per_band.begin(), per_band.end());
        return fields.add_descriptor(band_constant(q, offset, static_cast<std::int32_t>(per_band.size())));
    }
    FieldHandle value(FieldQuantity q, float v, FieldValueType type = FieldValueType::Spectral) {
        return fields.add_descriptor(inline_constant(q, v, type));
    }

    // Appends the band blocks of a material's direct parameters (block k, band
    // b at offset + k x bands + b) and returns the offset.
    std::int32_t direct_parameters(const std::vector<std::vector<float>>& blocks) {
        const auto offset = static_cast<std::int32_t>(fields.constants.size());
        for (const auto& block : blocks) fields.constants.insert(fields.constants.end(), block.begin(), block.end());
        return offset;
    }
};

inline MaterialData registered_surface(std::uint32_t model, std::int32_t spectral_offset) {
    MaterialData m;
    m.type = MaterialType::RegisteredSurface;
    m.surface_model_id = model;
    m.spectral_offset = spectral_offset;
    return m;
}

inline MaterialData plain_material(MaterialType type) {
    MaterialData m;
    m.type = type;
    return m;
}

inline CompiledOpticalProperty diffuse_row(FieldHandle r, FieldHandle rb, FieldHandle t,
                                           EnergyPolicy policy = EnergyPolicy::Reject) {
    CompiledOpticalProperty p;
    p.reflectance = r;
    p.back_reflectance = rb;
    p.transmittance = t;
    p.energy_policy = policy;
    p.closure_kind = kClosureDiffuse;
    return p;
}

inline CompiledThermalProperty thermal_row(FieldHandle temperature, FieldHandle emissivity) {
    CompiledThermalProperty p;
    p.temperature = p.temperature_sunlit = p.temperature_shaded = temperature;
    p.emissivity = emissivity;
    return p;
}

}  // namespace tarn::test
