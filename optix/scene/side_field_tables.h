#pragma once
// Materials compiled on the side of a scene (as HostScene::shortwave_fields_for
// compiles them) on the device, for a launch that reads them in place of the
// scene's own tables.

#include "common/materials/field_records.h"
#include "common/materials/material_compilation.h"
#include "common/materials/material_records.h"
#include "optix/device/device_buffer.h"
#include "optix/scene/scene_records.h"

namespace tarn::optix {

class SideFieldTables {
public:
    // Uploads the tables of `fields` and points the closure tables of the
    // launch record `data` at them (the state-field values stay the scene's:
    // the side compile copies its registry). They stay on the device as long
    // as this object; CUDA failures name their step.
    void install(const CompiledSceneFields& fields, SceneData& data);

private:
    cuda::DeviceBuffer<MaterialData> materials_;
    cuda::DeviceBuffer<FieldDescriptor> descriptors_;
    cuda::DeviceBuffer<CompiledOpticalProperty> optical_;
    cuda::DeviceBuffer<CompiledThermalProperty> thermal_;
};

}  // namespace tarn::optix
