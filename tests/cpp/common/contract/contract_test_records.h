/*
 * Supplies both sides of the contract check: SetterArguments, which parse() turns into the
 * compiler's requirements, and scene facts that carry those requirements along. The defaults agree
 * with the one-material scene of generic_mesh_scene, so a test that changes one field creates one
 * mismatch. Textured tests add the results of texture and binding to the facts.
 */
#pragma once
// Compiler records and scene facts shared by the field-program contract tests.

#include <cstdint>
#include <string>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/contract/native_field_program_requirements.h"

namespace contract_test {

using namespace tarn::backend;

// Valid hex, and different from kSourceSha, so a test can tell which identity reached a record.
inline const std::string kCompilerSha(64, 'c');
inline const std::string kSourceSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// What the host compiler hands to the setter, as one editable record.
struct SetterArguments {
    std::string workflow = "optical_surface";
    std::string profile = "constant";
    std::uint64_t value_types = 0, representations = 0, mappings = 0, filters = 0, wraps = 0, quantities = 0;
    std::uint64_t models = kFieldModelDiffuse, domains = kFieldDomainMesh;
    bool requires_footprint = false;
    std::uint32_t semantic_version = 1;
    std::string identity = kCompilerSha;

    // Throws for an unknown workflow or profile, or a malformed identity.
    FieldProgramRequirements parse() const {
        return compiler_field_program_requirements(workflow, profile, value_types, representations, mappings, filters,
                                                   wraps, quantities, models, domains, requires_footprint,
                                                   semantic_version, identity);
    }
};

// One generic (diffuse) material, no media, no textures, with the compiler
// record that matches it.
inline NativeFieldProgramFacts generic_mesh_scene(const SetterArguments& compiler = {}) {
    NativeFieldProgramFacts facts;
    facts.material_count = 1;
    facts.closure_kinds = {0};
    // Parsed at the call, so later edits to the caller's record don't reach the facts.
    facts.compiler = compiler.parse();
    return facts;
}

inline tarn::Texture2DResource texture(tarn::FieldMapping mapping, tarn::FieldFilter filter, tarn::FieldWrap wrap,
                                       tarn::FieldRepresentation representation) {
    tarn::Texture2DResource t;
    t.width = t.height = t.channels = 1;
    t.mapping = mapping;
    t.filter = filter;
    t.wrap = wrap;
    t.representation = representation;
    return t;
}

inline tarn::MaterialTextureBinding binding(tarn::FieldQuantity quantity, std::int32_t resource_id) {
    tarn::MaterialTextureBinding b;
    b.quantity = quantity;
    // An index into the facts' textures.
    b.resource_id = resource_id;
    return b;
}

}  // namespace contract_test
