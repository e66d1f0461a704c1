/*
 * Derives from the scene as built the record that the compiler's requirements must equal. A first
 * step gathers plain facts from the scene tables; a second turns them into model, domain and
 * texture feature sets, picks the smallest profile that fits, and has the compiler's record
 * validate the result. The derived record is returned only if that validation passes.
 */
#include "common/contract/native_field_program_requirements.h"

#include "common/contract/field_program_mismatch.h"
#include "common/materials/material_records.h"
#include "common/scene/table_entry.h"

namespace tarn::backend {

NativeFieldProgramFacts native_field_program_facts(std::size_t material_count,
                                                  const std::vector<std::int32_t>& material_medium_ids,
                                                  const std::vector<OpticalTurbidMediumData>& media,
                                                  const std::vector<CompiledOpticalProperty>& compiled_optical,
                                                  const FieldResourceRegistry& field_resources,
                                                  const std::optional<FieldProgramRequirements>& compiler) {
    NativeFieldProgramFacts facts;
    facts.material_count = material_count;
    facts.material_medium_ids = material_medium_ids;
    facts.medium_kinds.reserve(media.size());
    for (const OpticalTurbidMediumData& m : media) facts.medium_kinds.push_back(m.medium_kind);
    facts.closure_kinds.reserve(compiled_optical.size());
    // Order matters: optical_models pairs closure_kinds[i] with material_medium_ids[i], so no
    // entry may be skipped or moved.
    for (const CompiledOpticalProperty& p : compiled_optical) facts.closure_kinds.push_back(p.closure_kind);
    facts.texture_bindings = field_resources.texture_bindings();
    facts.textures = field_resources.textures();
    facts.compiler = compiler;
    return facts;
}

namespace {

constexpr std::int32_t kHomogeneousMediumKind = 1;

// An id without an entry in medium_kinds answers false, so such a material counts as a surface.
bool names_homogeneous_medium(const NativeFieldProgramFacts& facts, std::int32_t medium_id) {
    return table_has_entry(medium_id, facts.medium_kinds.size()) &&
           facts.medium_kinds[static_cast<std::size_t>(medium_id)] == kHomogeneousMediumKind;
}

// Thermal programs only distinguish whether some material lies outside a
// homogeneous medium (its surface then takes part in the energy balance).
std::uint64_t thermal_models(const NativeFieldProgramFacts& facts) {
    if (facts.material_count == 0) return kFieldModelNone;
    const std::size_t ids = facts.material_medium_ids.size();
    // With fewer ids than materials, at least one material has no medium and is therefore a
    // surface. This also keeps the loop below within the id table.
    if (ids == 0 || facts.material_count > ids) return kFieldModelThermalSurface;
    for (std::size_t i = 0; i < facts.material_count; ++i) {
        if (!names_homogeneous_medium(facts, facts.material_medium_ids[i])) return kFieldModelThermalSurface;
    }
    return kFieldModelNone;
}

// Collects the model bits of materials that act as surfaces, then those of the media. The result
// can be 0, for instance when each material bounds a homogeneous medium and no other kind of
// medium exists.
std::uint64_t optical_models(const NativeFieldProgramFacts& facts) {
    std::uint64_t models = 0;
    for (std::size_t i = 0; i < facts.closure_kinds.size(); ++i) {
        // A boundary of a homogeneous medium is not a scattering surface.
        if (table_has_entry(i, facts.material_medium_ids.size()) &&
            names_homogeneous_medium(facts, facts.material_medium_ids[i])) {
            continue;
        }
        const std::int32_t kind = facts.closure_kinds[i];
        // Every closure kind other than RPV and water falls to diffuse, unknown values included.
        models |= kind == kClosureRpv ? kFieldModelRpv : kind == kClosureWater ? kFieldModelWater : kFieldModelDiffuse;
    }
    for (const std::int32_t kind : facts.medium_kinds) {
        if (kind != kHomogeneousMediumKind) models |= kFieldModelDiffuse;
    }
    return models;
}

}  // namespace

FieldProgramRequirements native_field_program_requirements(const NativeFieldProgramFacts& facts) {
    // The workflow is taken from the compiler's record and decides how models are derived, so
    // nothing can be worked out without one.
    if (!facts.compiler) throw_field_program_requirement_mismatch("native scene has no compiler Field requirements");

    FieldProgramRequirements native;
    native.workflow = facts.compiler->workflow;
    native.semantic_version = 1;
    native.models =
        native.workflow == FieldWorkflowProgram::thermal_surface ? thermal_models(facts) : optical_models(facts);
    // Only the optical path can arrive here with 0; the compiler must then declare 0x8, not an
    // empty set.
    if (native.models == 0) native.models = kFieldModelNone;
    // Media of any kind count, homogeneous ones too: a single medium gives 0x1 | 0x2 = 0x3.
    native.domains = facts.medium_kinds.empty() ? kFieldDomainMesh : kFieldDomainMesh | kFieldDomainTurbid;

    // The texture sets are filled from bindings alone. A resource that no binding uses adds
    // nothing, and a scene without bindings leaves them all 0, value types included, which the
    // compiler's record must match.
    for (const MaterialTextureBinding& binding : facts.texture_bindings) {
        // The id is used as an index just below, so a dangling one is refused first.
        if (!table_has_entry(binding.resource_id, facts.textures.size())) {
            throw_field_program_requirement_mismatch("native texture binding references no resource");
        }
        const Texture2DResource& texture = facts.textures[static_cast<std::size_t>(binding.resource_id)];
        const auto quantity = static_cast<std::int32_t>(binding.quantity);
        const auto value_type = static_cast<std::int32_t>(texture_binding_value_type(binding.quantity));
        native.value_types |= field_feature_bit(value_type);
        native.quantities |= field_feature_bit(quantity);
        native.representations |= field_feature_bit(static_cast<std::int32_t>(texture.representation));
        native.mappings |= field_feature_bit(static_cast<std::int32_t>(texture.mapping));
        native.filters |= field_feature_bit(static_cast<std::int32_t>(texture.filter));
        native.wraps |= field_feature_bit(static_cast<std::int32_t>(texture.wrap));
        if (texture.filter == FieldFilter::Trilinear) native.requires_footprint = true;
    }

    // One Rgb2Spec texture among the bound ones is enough for reconstructed. The state profile is
    // never derived here, so a compiler record naming it fails the validation below.
    if (facts.texture_bindings.empty()) {
        native.profile = FieldProgramProfile::constant;
    } else if (native.representations & field_feature_bit(static_cast<std::int32_t>(FieldRepresentation::Rgb2Spec))) {
        native.profile = FieldProgramProfile::reconstructed;
    } else {
        native.profile = FieldProgramProfile::sampled;
    }

    // Throws on the first difference. The derived record's identity stays empty, which is no
    // obstacle because validate_native checks only the compiler's own.
    facts.compiler->validate_native(native);
    return native;
}

}  // namespace tarn::backend
