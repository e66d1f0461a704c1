#pragma once
// Evaluation of a committed turbid field at query points with query leaf
// normals: the owner that holds the point (chosen by a selector, or the only
// owner whose geometry holds it), the deepest cell of its tree that holds
// the point, and the leaf-area mean of one channel in the normal's bin,
// taken from the nearest ancestor whose bin holds leaf area.

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/turbid/turbid_scene_residency.h"

namespace tarn::backend {

enum class TurbidFieldSourceKind : uint8_t { kSource = 0, kDirect = 1, kDiffuse = 2 };

// "source", "direct" or "diffuse", exactly; else std::invalid_argument
// "unknown Turbid field source kind: <text>".
TurbidFieldSourceKind parse_turbid_field_source_kind(std::string_view text);

// Per query, the owner, its medium and the alias medium of the periodic copy
// (all ones: the owner's own parts). All three arrays are given or none.
struct TurbidFieldOwnerSelectors {
    const uint64_t* owner_ids = nullptr;
    const uint64_t* medium_ids = nullptr;
    const uint64_t* resolved_alias_medium_ids = nullptr;

    bool present() const noexcept { return owner_ids != nullptr; }
};

// Positions and normals, three floats per query: every value finite
// (std::invalid_argument "Turbid field lookup position/normal must be
// finite") and every normal of positive length ("Turbid field lookup normal
// must be non-zero"), row by row.
void validate_turbid_field_queries(const float* positions, const float* normals, uint64_t count);

struct TurbidFieldLookupResult {
    std::vector<float> values;
    std::vector<uint32_t> matched_depth;   // depth of the deepest cell that holds the point
    std::vector<uint32_t> fallback_depth;  // depth of the cell whose bin answered
};

// The result rows of `count` queries, zero until answered.
TurbidFieldLookupResult turbid_field_lookup_rows(uint64_t count);

// Answers `count` validated queries. The token is resolved once, before the
// first query, and not at all for no query. Throws std::invalid_argument at
// the first query that no owner, cell or bin can answer; reads only.
TurbidFieldLookupResult lookup_turbid_field(const TurbidSceneResidency& scene, const TurbidFieldToken& token,
                                            const float* positions, const float* normals, uint64_t count,
                                            TurbidFieldSourceKind kind, const TurbidFieldOwnerSelectors& selectors);

// The field owner that answers query i at p: the one its selector names when
// selectors are present, else the only owner whose geometry holds p. Throws
// std::invalid_argument when no owner, or more than one, answers.
uint64_t choose_turbid_field_owner(const TurbidSceneResidency& scene, const OwnedTurbidField& field,
                                   const TurbidFieldOwnerSelectors& selectors, uint64_t i, const float p[3]);

// Whether the closed part holds p: within its bounds widened by 1e-6, and on
// a vertex or enclosed (solid angle above 2 pi in magnitude), in float64.
bool turbid_part_contains_point(const TurbidSceneRelations& relations, const TurbidScenePartRelation& part,
                                const float p[3]);

}  // namespace tarn::backend
