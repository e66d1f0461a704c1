#pragma once
// The grow-only Buffers of the backward optical render, kept by the scene
// manager between renders: one slot per table, accumulator and work area.

#include <array>

#include "vulkan/device/buffer.h"

namespace tarn::vulkan {

enum OpticalSlot : std::size_t {
    kOpticalPositions,
    kOpticalNormals,
    kOpticalTriangles,
    kOpticalMeshes,
    kOpticalInstances,
    kOpticalMaterials,
    kOpticalSpectral,
    kOpticalRadiance,  // device-local accumulator
    kOpticalReadback,  // its host end
    kOpticalParams,
    kOpticalPrimitiveOffsets,
    kOpticalTemperatures,
    kOpticalSifSpectra,
    kOpticalMedia,
    kOpticalMediumIds,
    kOpticalRunningMean,
    kOpticalSquaredDeviations,
    kOpticalEventImages,
    kOpticalOrderImages,
    kOpticalInstanceState,  // the per-instance turbid state, bindings 19 to 23
    kOpticalFieldDescriptors,
    kOpticalOpticalProperties,
    kOpticalThermalProperties,
    kOpticalTexcoords,
    kOpticalTextures,
    kOpticalTexels,
    kOpticalTextureWavelengths,
    kOpticalStateEntries,
    kOpticalStateValues,
    kOpticalSlotWords,
    kOpticalAreaA,
    kOpticalAreaB,
    kOpticalAreaC,
    kOpticalAreaD,
    kOpticalSampleArea,
    kOpticalErrorFlags,
    kOpticalSlotCount
};

struct OpticalWorkspace {
    std::array<Buffer, 40> slots;
};
static_assert(kOpticalSlotCount <= 40);

}  // namespace tarn::vulkan
