#pragma once
// The registered surfaces whose closure reads constants only, evaluated once
// per render instead of at every path vertex: such a closure, and the lobe
// weights the direction sampler takes from it, depend on nothing but the band
// and the side that was hit. Water is left out (its model reads a tangent
// frame of the hit). A renderer builds the table from the view it renders
// with and points that view's `constant_surfaces` at it; the scene's tables
// must not change while it is in use.

#include <cstdint>
#include <vector>

#include "common/closures/closure_scene_view.h"
#include "common/device/host_device.h"
#include "common/materials/material_records.h"
#include "common/scene/table_entry.h"

namespace tarn::surface {

// One band of one side: the model parameters of its closure, whether the
// closure is valid, and its reflectance plus transmittance.
struct ConstantSurfaceBand {
    float parameters[4] = {};
    float albedo = 0.0f;
    bool valid = false;
};

// One side of a material: every band, and what the direction sampler starts
// from (band 0's closure with the band-mean lobe weights), when it can sample.
struct ConstantSurfaceSide {
    const ConstantSurfaceBand* bands = nullptr;
    int32_t band_count = 0;
    float sampling_parameters[4] = {};
    bool samples = false;  // false: the sampler reports a zero density
};

class ConstantSurfaceOptics {
public:
    ConstantSurfaceOptics() = default;
    explicit ConstantSurfaceOptics(const ClosureSceneView& scene);
    // Not copied: the sides point into this table's own bands.
    ConstantSurfaceOptics(const ConstantSurfaceOptics&) = delete;
    ConstantSurfaceOptics& operator=(const ConstantSurfaceOptics&) = delete;

    // The side of `material` (an entry of the view's material table), or null
    // when the material is not in the table.
    TARN_HOST_DEVICE const ConstantSurfaceSide* find(const MaterialData* material, bool back_face) const noexcept {
        if (materials_ == nullptr) return nullptr;
        const std::ptrdiff_t i = material - materials_;
        if (!table_has_entry(i, side_count_ / 2)) return nullptr;
        const ConstantSurfaceSide& side = side_data_[2 * i + (back_face ? 1 : 0)];
        return side.bands != nullptr ? &side : nullptr;
    }

private:
    const MaterialData* materials_ = nullptr;
    std::vector<ConstantSurfaceSide> sides_;  // front and back per material
    // The sides as plain memory, so device code can look them up.
    const ConstantSurfaceSide* side_data_ = nullptr;
    std::ptrdiff_t side_count_ = 0;
    std::vector<ConstantSurfaceBand> bands_;
};

}  // namespace tarn::surface
