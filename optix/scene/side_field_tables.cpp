/*
 * Uploads the four compiled tables into buffers the object owns, then writes their addresses,
 * counts and state bindings into a launch record, which therefore must not be used after the
 * object is gone.
 */
#include "optix/scene/side_field_tables.h"

#include <algorithm>
#include <cstdint>

#include "optix/scene/device_upload.h"

namespace tarn::optix {

void SideFieldTables::install(const CompiledSceneFields& fields, SceneData& data) {
    const CompiledMaterialTables& t = fields.tables;
    upload_exact(materials_, t.materials, "side material upload");
    upload_exact(descriptors_, t.descriptors, "side field descriptor upload");
    upload_exact(optical_, t.optical, "side optical property upload");
    upload_exact(thermal_, t.thermal, "side thermal property upload");
    // Addresses are taken after the uploads, since an upload may replace the buffer it fills. A
    // record filled by an earlier install() needs filling again.
    data.materials = device_address(materials_);
    data.material_count = static_cast<uint32_t>(materials_.size());
    data.field_descriptors = device_address(descriptors_);
    data.field_descriptor_count = static_cast<uint32_t>(descriptors_.size());
    data.optical_properties = device_address(optical_);
    data.optical_property_count = static_cast<uint32_t>(optical_.size());
    data.thermal_properties = device_address(thermal_);
    data.thermal_property_count = static_cast<uint32_t>(thermal_.size());
    // The length comes from the source, so the record's array must hold at least that many
    // bindings.
    std::copy(fields.bindings.begin(), fields.bindings.end(), data.process_state_bindings);
}

}  // namespace tarn::optix
