#pragma once
// The turbid states of a scene described as state fields: for every stored
// state one native-resident metadata record per published field and branch
// (sunlit, shaded), with a resource row and an entry found by (state,
// field identity, branch). The catalog carries no values; the scene rebuilds
// it whenever its stored states change.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/state_fields/state_field_metadata.h"
#include "common/state_fields/state_field_registry.h"

namespace tarn::turbid {

enum class TurbidConditionalBranchV1 : uint8_t {
    kSunlit = 0,
    kShaded = 1,
};

struct TurbidStateFieldCatalogEntryV1 {
    uint64_t state_id = 0;
    uint64_t semantic_id = 0;  // identity of the state field
    TurbidConditionalBranchV1 branch = TurbidConditionalBranchV1::kSunlit;
    int32_t field_code = 0;  // field index + 1 when sunlit, + 16 when shaded
    int32_t resource = 0;    // resource and metadata row in the catalog's registry
};

inline constexpr uint32_t kTurbidStateFieldCatalogRevision = 1;

// One stored state offered to the catalog; the fields from state_id to
// scientific_fingerprint are those of its token.
struct TurbidStateFieldPublicationV1 {
    uint32_t catalog_revision = kTurbidStateFieldCatalogRevision;
    uint64_t state_id = 0;
    uint64_t domain_id = 0;
    uint8_t stage = 0;
    uint64_t workflow_revision = 0;
    uint64_t domain_revision = 0;
    uint64_t transport_revision = 0;
    uint64_t state_revision = 0;
    uint64_t geometry_revision = 0;
    uint64_t property_revision = 0;
    uint64_t illumination_revision = 0;
    uint64_t microclimate_revision = 0;
    uint64_t sampling_revision = 0;
    uint64_t scientific_fingerprint = 0;
    int32_t sample_count = 0;
    uint64_t sample_identity = 0;  // turbid_sample_coordinate_set_hash of the sample identifiers
    StateFieldBackend native_backend = StateFieldBackend::None;
    uint64_t native_residency_id = 0;
    uint64_t native_residency_revision = 0;
};

class TurbidStateFieldCatalog {
public:
    TurbidStateFieldCatalog();
    ~TurbidStateFieldCatalog();
    // Deep copies (of a moved-from catalog: an empty one). Moves hand the
    // contents over; the source may then only be destroyed, assigned to or
    // copied.
    TurbidStateFieldCatalog(const TurbidStateFieldCatalog& other);
    TurbidStateFieldCatalog& operator=(const TurbidStateFieldCatalog& other);
    TurbidStateFieldCatalog(TurbidStateFieldCatalog&& other) noexcept;
    TurbidStateFieldCatalog& operator=(TurbidStateFieldCatalog&& other) noexcept;

    void clear();
    const StateFieldRegistry& registry() const;
    const std::vector<TurbidStateFieldCatalogEntryV1>& entries() const;
    // The first entry of the state, field identity and branch.
    std::optional<TurbidStateFieldCatalogEntryV1> find(uint64_t state_id, uint64_t semantic_id,
                                                       TurbidConditionalBranchV1 branch) const;
    // Never 0; an empty catalog hashes to the tag "TURBIDSF".
    uint64_t snapshot_hash() const;

    // Appends the entries of one state: its stage's fields, each sunlit then
    // shaded. The checks come first (std::invalid_argument); a failure while
    // appending (only the validator or the resource limit) keeps the entries
    // appended before it, so publish into a catalog you can throw away.
    void publish(const TurbidStateFieldPublicationV1& publication);

private:
    struct Impl;
    static std::unique_ptr<Impl> copy_of(const std::unique_ptr<Impl>& impl);
    std::unique_ptr<Impl> impl_;
};

// Identity of an ordered set of sample identifiers; never 0. Throws
// std::invalid_argument for an empty set or an identifier 0.
uint64_t turbid_sample_coordinate_set_hash(const uint64_t* ids, std::size_t count);

}  // namespace tarn::turbid
