// The view of the scene's tables that material closures evaluate over.
#include "common/contract/field_program_names.h"
#include "common/fields/field_table_view_builder.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

// Holds references only and is built as a temporary for one call; the tables belong to the scene
// or to a CompiledSceneFields. The braced lists below fill it by position.
struct EmbreeSceneManager::MaterialTablesView {
    const std::vector<MaterialData>& materials;
    const std::vector<FieldDescriptor>& descriptors;
    const std::vector<CompiledOpticalProperty>& optical;
    const std::vector<CompiledThermalProperty>& thermal;
    const StateFieldRegistry& state_fields;
    const ProcessStateFieldBindings& bindings;  // the state-field descriptors of these tables
};

ClosureSceneView EmbreeSceneManager::closure_view() const noexcept {
    return closure_view_over(
        {materials_, descriptors_, compiled_optical_, compiled_thermal_, process_state_fields_.registry(),
         process_state_bindings_});
}

// Only the material tables, registry and bindings come from fields. Spectral parameters, bands and
// primitive state are still the scene's own.
ClosureSceneView EmbreeSceneManager::closure_view(const CompiledSceneFields& fields) const noexcept {
    const CompiledMaterialTables& t = fields.tables;
    return closure_view_over(
        {t.materials, t.descriptors, t.optical, t.thermal, fields.adapter.registry(), fields.bindings});
}

// Stores raw pointers into the vectors, so an operation that reallocates one of them leaves the
// view dangling.
ClosureSceneView EmbreeSceneManager::closure_view_over(const MaterialTablesView& tables) const noexcept {
    ClosureSceneView v;
    v.fields = make_field_table_view(tables.descriptors, spectral_params_, field_resources_, tables.state_fields);
    v.materials = tables.materials.data();
    v.material_count = static_cast<int32_t>(tables.materials.size());
    v.optical = tables.optical.data();
    v.optical_count = static_cast<int32_t>(tables.optical.size());
    v.thermal = tables.thermal.data();
    v.thermal_count = static_cast<int32_t>(tables.thermal.size());
    // The band count and the number of wavelengths come from separate members, so neither should
    // be taken for the other.
    v.band_count = num_bands_;
    v.band_wavelengths = band_wavelengths_.data();
    v.band_wavelength_count = static_cast<int32_t>(band_wavelengths_.size());
    v.constant_profile = constant_field_profile();
    v.process_bindings = tables.bindings;
    // Spectra laid out for another primitive count are treated as absent.
    v.primitive_sif_spectra = state_.current_sif_spectra(n_primitives());
    // The count follows the pointer: if 600 stored values belong to another primitive count, the
    // pointer is null and the count is 0, not 600.
    v.primitive_sif_value_count = v.primitive_sif_spectra != nullptr ? static_cast<int64_t>(state_.sif_spectra.size()) : 0;
    // Set even when the spectra are absent, so a nonzero band count does not show that there are
    // spectra to read.
    v.sif_band_count = state_.n_sif_bands;
    v.primitive_count = n_primitives();
    v.sif_sources_preassembled = state_.sif_sources_preassembled;
    v.fluorescence_matrix_set_id = state_.fluorescence_matrix_set_id;
    // Points at the scene's own cache, which set_num_bands and upload_spectral_params clear.
    v.sampling_weight_cache = &sampling_weight_cache_;
    return v;
}

}  // namespace tarn::embree
