#pragma once
// The requirement record a scene as built actually has, derived from plain
// facts that each backend's scene gathers, and checked against the compiler's
// record the scene stores.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/contract/field_program_requirements.h"
#include "common/materials/field_records.h"
#include "common/materials/field_resource_registry.h"
#include "common/materials/material_records.h"
#include "common/materials/texture_resource.h"
#include "common/media/optical_turbid_medium.h"

namespace tarn::backend {

struct NativeFieldProgramFacts {
    std::size_t material_count = 0;
    // Per material, the optical turbid medium it bounds; negative: none. May
    // be shorter than the material table.
    std::vector<std::int32_t> material_medium_ids;
    // Per optical turbid medium, its medium kind (1 homogeneous, anything else
    // vegetation).
    std::vector<std::int32_t> medium_kinds;
    // Per compiled optical property in table order, its closure kind.
    std::vector<std::int32_t> closure_kinds;
    // The field resource registry's bindings and textures.
    std::vector<MaterialTextureBinding> texture_bindings;
    std::vector<Texture2DResource> textures;
    // The compiler's record stored on the scene, if any.
    std::optional<FieldProgramRequirements> compiler;
};

// The facts of a scene's tables, which every backend's scene holds alike.
NativeFieldProgramFacts native_field_program_facts(std::size_t material_count,
                                                  const std::vector<std::int32_t>& material_medium_ids,
                                                  const std::vector<OpticalTurbidMediumData>& media,
                                                  const std::vector<CompiledOpticalProperty>& compiled_optical,
                                                  const FieldResourceRegistry& field_resources,
                                                  const std::optional<FieldProgramRequirements>& compiler);

// Derives the native record (workflow from the compiler's record, version 1,
// empty identity) and validates the compiler's record against it before
// returning it. Refuses through throw_field_program_requirement_mismatch with
// "native scene has no compiler Field requirements", "native texture binding
// references no resource" or the first difference validate_native finds.
FieldProgramRequirements native_field_program_requirements(const NativeFieldProgramFacts& facts);

}  // namespace tarn::backend
