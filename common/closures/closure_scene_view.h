#pragma once
// Everything of a scene the material closures read, as a non-owning view that
// any backend fills from its own tables (pointers and counts). Built on the
// stack per evaluation; the tables must not change while it is in use.

#include <cstddef>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/fields/field_table_view.h"
#include "common/materials/material_records.h"
#include "common/scene/table_entry.h"
#include "common/state_fields/process_state_field_adapter.h"

namespace tarn {

class OpticalSamplingWeightCache;
namespace surface {
class ConstantSurfaceOptics;
}

struct ClosureSceneView {
    // Descriptors, spectral parameter table (as the constants), textures and
    // the process state-field registry.
    FieldTableView fields;
    const MaterialData* materials = nullptr;
    std::int32_t material_count = 0;
    const CompiledOpticalProperty* optical = nullptr;
    std::int32_t optical_count = 0;
    const CompiledThermalProperty* thermal = nullptr;
    std::int32_t thermal_count = 0;
    std::int32_t band_count = 0;
    const float* band_wavelengths = nullptr;  // nm, one per band where known
    std::int32_t band_wavelength_count = 0;
    // Field-program requirements are set and their profile is "constant":
    // registered surfaces then read their direct parameters.
    bool constant_profile = false;
    // Descriptor serving each process state slot, -1 for none.
    ProcessStateFieldBindings process_bindings{-1, -1, -1, -1, -1, -1};

    // Pre-assembled SIF spectra: the normal-face block of sif_band_count x
    // primitive_count values (band-major), then the reverse-face block.
    const float* primitive_sif_spectra = nullptr;
    std::int64_t primitive_sif_value_count = 0;
    std::int32_t sif_band_count = 0;
    std::int32_t primitive_count = 0;
    bool sif_sources_preassembled = false;
    std::int32_t fluorescence_matrix_set_id = -1;

    // Optional band means of rows made of constants only; used only while it
    // matches the band count and the optical table (see its header).
    const OpticalSamplingWeightCache* sampling_weight_cache = nullptr;
    // Optional closures of the registered surfaces that read constants only,
    // built from this view by the renderer that uses it (see its header).
    const surface::ConstantSurfaceOptics* constant_surfaces = nullptr;
};

// The compiled optical row of a material, or null when its property index is
// outside the table.
TARN_HOST_DEVICE inline const CompiledOpticalProperty* optical_property_of(const ClosureSceneView& scene,
                                                                           const MaterialData& material) {
    const std::int32_t p = material.property_index;
    return scene.optical != nullptr && table_has_entry(p, scene.optical_count) ? &scene.optical[p] : nullptr;
}

TARN_HOST_DEVICE inline const CompiledThermalProperty* thermal_property_of(const ClosureSceneView& scene,
                                                                           const MaterialData& material) {
    const std::int32_t p = material.property_index;
    return scene.thermal != nullptr && table_has_entry(p, scene.thermal_count) ? &scene.thermal[p] : nullptr;
}

// The descriptor serving a process state slot, or -1.
TARN_HOST_DEVICE inline FieldHandle process_state_binding(const ClosureSceneView& scene, ProcessStateFieldSlot slot) {
    return scene.process_bindings[static_cast<std::size_t>(slot)];
}

// The scene's wavelength of `band`, or `otherwise` when it holds none.
TARN_HOST_DEVICE inline float band_wavelength_or(const ClosureSceneView& scene, std::int32_t band, float otherwise) {
    return scene.band_wavelengths != nullptr && table_has_entry(band, scene.band_wavelength_count)
               ? scene.band_wavelengths[band]
               : otherwise;
}

}  // namespace tarn
