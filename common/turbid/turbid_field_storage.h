#pragma once
// The scene's store of turbid fields: per owner of a domain an octree of
// cells over the owner's box, each cell with 4 x 8 leaf-orientation bins,
// and, for source fields, the spectral source per (cell, bin, band). One
// field per domain, assembled from the domain's state; a value type that
// builds copy, change and commit whole.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_field_geometry.h"
#include "common/turbid/turbid_field_token.h"
#include "common/turbid/turbid_state_fields.h"
#include "common/turbid/turbid_state_token.h"

namespace tarn::backend {

struct TurbidStateStorage;
struct OwnedTurbidState;

inline constexpr uint32_t kTurbidRootParent = 0xFFFFFFFFu;

// The leaf area of the samples in one cell and orientation bin and its
// weighted channel sums; a bin with weight <= 0 holds no leaf.
struct TurbidFieldBin {
    double weight = 0.0;
    double source_sum = 0.0;
    double direct_sum = 0.0;
    double diffuse_sum = 0.0;
    double source_square_sum = 0.0;  // weighted second moment of the source channel
    uint64_t bin_sample_count = 0;
};

struct TurbidFieldCell {
    uint64_t sort_key = 0;  // turbid_field_sort_key of the code and depth
    // One 3-bit octant per level, level 1 in the most significant triple; in
    // each triple bit 0 is x, bit 1 y, bit 2 z. 0 for a root.
    uint64_t morton_code = 0;
    uint32_t parent_index = kTurbidRootParent;
    uint32_t owner_index = 0;
    uint32_t depth = 0;
    uint32_t sample_count = 0;  // samples of the owner in the cell, subtree included
    bool is_leaf = true;
    std::array<TurbidFieldBin, kTurbidFieldBins> bins{};  // theta bin * 8 + phi bin
};

// What a field is charged per cell: the whole record, bins inline.
inline constexpr uint64_t kTurbidFieldCellBytes = 1576;
static_assert(sizeof(TurbidFieldCell) == kTurbidFieldCellBytes, "a field cell is charged as its record");

struct TurbidFieldOwnerKey {
    uint64_t instance_id = 0;
    uint64_t model_id = 0;
    uint64_t medium_id = 0;
};

// The state fields whose sunlit/shaded mixture the bins sum.
struct TurbidFieldChannels {
    TurbidStateField source = TurbidStateField::kAbsorbedSwTop;
    TurbidStateField direct = TurbidStateField::kAbsorbedSwTop;
    TurbidStateField diffuse = TurbidStateField::kAbsorbedSwTop;

    bool operator==(const TurbidFieldChannels& o) const {
        return source == o.source && direct == o.direct && diffuse == o.diffuse;
    }
};

enum TurbidSpectralSourceKind : uint8_t {
    kTurbidPlainField = 0,
    kTurbidThermalSource = 1,
    kTurbidSifSource = 2,
};

// What a device assembly counts; all 0 for a field assembled on the host.
struct TurbidFieldDeviceAssemblyCounts {
    uint64_t host_plan_cell_count = 0;
    uint64_t device_key_generation_count = 0;
    uint64_t device_sort_count = 0;
    uint64_t device_split_count = 0;
    uint64_t device_classify_invocation_count = 0;
    uint64_t device_scan_invocation_count = 0;
    uint64_t device_fill_invocation_count = 0;
};

// A field of one domain, built from one state of it. Its first four members
// are its token.
struct OwnedTurbidField {
    uint64_t field_id = 0;
    uint64_t domain_id = 0;
    turbid::TurbidStateToken state;  // of the source state when the field was built
    uint64_t field_revision = 0;
    TurbidFieldChannels channels;
    uint64_t memory_budget = 0;  // hard limit of resident_bytes
    std::vector<TurbidFieldOwnerKey> owner_keys;     // the resident's owners, in order
    std::vector<TurbidFieldBounds> owner_bounds;     // union of each owner's relation parts
    std::vector<uint64_t> owner_cell_offsets;        // owners + 1; an owner's first cell is its root
    std::vector<TurbidFieldCell> cells;              // owner after owner, each tree in pre-order
    double integrated_source = 0.0;                  // source sums of all roots (host values)
    uint64_t resident_bytes = 0;
    uint64_t minimum_resident_bytes = 0;
    uint32_t max_leaf_samples = 0;
    uint32_t ancestor_fallback_count = 0;  // (leaf, bin) pairs that an ancestor answers
    std::array<float, 3> fallback_probe_position = {0, 0, 0};  // the first such pair
    std::array<float, 3> fallback_probe_normal = {0, 0, 1};
    TurbidFieldDeviceAssemblyCounts device_assembly;
    std::string topology_source = "native.host";
    uint8_t spectral_source_kind = kTurbidPlainField;  // the emission mode a source field serves
    std::vector<float> spectral_wavelengths;           // one per source band
    std::vector<float> thermal_emissivity;             // one, or one per band
    std::vector<float> sif_excitation_wavelengths;
    std::vector<float> sif_matrix_first;   // [emission][excitation]
    std::vector<float> sif_matrix_second;  // [emission][excitation]
    float static_yield_override = -1.0f;   // -1: the state's own yields
    // Per (cell * 32 + bin) * bands + band: seen from the side the leaf
    // normal points to (front) or from the other side (back).
    std::vector<float> spectral_source_front;
    std::vector<float> spectral_source_back;
    bool device_spectral_source_required = false;  // a device state: its device fills the spectra
    // Built without cells: the scene's commit assembles it on its device.
    bool assembly_pending = false;

    uint64_t spectral_band_count() const noexcept { return spectral_wavelengths.size(); }
    TurbidFieldToken token() const { return {field_id, domain_id, state, field_revision}; }
};

// Bytes charged to a field of `cells` cells and `owners` owners: the cells,
// each owner's key and bounds, and the cell offsets. std::overflow_error
// when a term does not fit 64 bits.
uint64_t turbid_field_resident_bytes(uint64_t cells, uint64_t owners);

// Fields bin leaf normals 4 x 8; a domain sampled otherwise is a
// std::invalid_argument.
void require_turbid_field_layout(const TurbidDomainStorage::Resident& resident);

struct TurbidFieldStorage {
    std::unordered_map<uint64_t, OwnedTurbidField> fields;   // by field_id
    std::unordered_map<uint64_t, uint64_t> field_by_domain;  // domain_id -> field_id

    // The stored field the token names, after the field, its state token and
    // the state's identity against its resident domain were checked. Throws
    // std::invalid_argument (a stale field, state or domain).
    const OwnedTurbidField& resolve(const TurbidFieldToken& token, const TurbidDomainStorage& domains,
                                    const TurbidStateStorage& states) const;

    // Builds the field of the state's domain into this store: returns the
    // stored token when the domain's field already has this state, channels
    // and budget (for a plain build, only when that field is plain too), else
    // assembles a field that replaces the domain's field under its identifier
    // at the next revision (or takes a new identifier). With a
    // `pending_topology` the new field gets no cells, only that topology
    // name and the pending mark, and the commit assembles it. Throws before
    // changing the store; an identifier drawn is spent.
    TurbidFieldToken build_field(const TurbidDomainStorage& domains, const TurbidStateStorage& states,
                                 const turbid::TurbidStateToken& state_token, const TurbidFieldChannels& channels,
                                 uint64_t memory_budget, bool for_spectral_source = false,
                                 const char* pending_topology = nullptr);

    // Fills the cells, offsets, statistics and topology source of `field`,
    // whose token, channels, budget, owner keys and bounds are set, from the
    // resident's samples and the state's values. Without host values (a
    // device state) the bins stay empty. Throws std::invalid_argument when
    // the budget or the depth limit cannot hold the tree.
    static void assemble(OwnedTurbidField& field, const TurbidDomainStorage::Resident& resident,
                         const OwnedTurbidState& state, bool host_values);

    // Removes every field whose domain is no longer resident or whose source
    // state is gone or no longer current; never throws.
    void retain_compatible(const TurbidDomainStorage& domains, const TurbidStateStorage& states) noexcept;
};

}  // namespace tarn::backend
