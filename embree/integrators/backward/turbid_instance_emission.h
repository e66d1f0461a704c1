#pragma once
// Emission at a leaf collision from the per-instance state of the turbid
// crowns, where no resident spectral source field serves the collision:
// thermal emission from the instance's sunlit and shaded temperatures, and
// fluorescence from the instance's spectra and source grids.

#include <cstdint>

#include "common/materials/material_records.h"
#include "embree/integrators/backward/backward_turbid_path.h"
#include "embree/integrators/backward/optical_image_buffers.h"

namespace tarn::embree {

// A leaf collision at `position` in the medium entered through instance
// `key`, whose leaves are of `material` (index `material_id`); `leaf_normal`
// as sampled (z >= 0).
struct LeafEmissionSite {
    float3 position;
    float3 leaf_normal;
    int32_t key = -1;
    const MaterialData* material = nullptr;
    int32_t material_id = -1;
};

// Thermal emission from the material's thermal closure, replaced by the
// instance's turbid thermal state where one is set. Returns the fault word of
// the sun path that splits sunlit and shaded leaves.
uint32_t add_instance_thermal_emission(const BackwardContext& ctx, const TurbidPath& path,
                                       const LeafEmissionSite& site, product::OpticalSampleRecord& record);

// Fluorescence of the instance's spectra (nothing when none are set or the
// key is no instance), refined by its spatial and orientation source grids.
// Returns the fault word of the sun path the direct part reads.
uint32_t add_instance_fluorescence(const BackwardContext& ctx, const TurbidPath& path, const LeafEmissionSite& site,
                                   product::OpticalSampleRecord& record);

}  // namespace tarn::embree
