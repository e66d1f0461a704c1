#pragma once
// The scene's store of turbid fields: per owner of a domain an octree of
// cells over the owner's box, each cell with 4 x 8 leaf-orientation bins,
// and, for source fields, the spectral source per (cell, bin, band).

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/turbid/turbid_state_token.h"

namespace tarn::backend {

struct TurbidDomainStorage;
struct TurbidStateStorage;

inline constexpr int kTurbidFieldThetaBins = 4;  // pi/8 each over [0, pi/2]
inline constexpr int kTurbidFieldPhiBins = 8;    // pi/4 each over [0, 2 pi)
inline constexpr int kTurbidFieldBins = kTurbidFieldThetaBins * kTurbidFieldPhiBins;
inline constexpr uint32_t kTurbidRootParent = 0xFFFFFFFFu;
inline constexpr uint32_t kTurbidFieldMaxDepth = 10;

// The leaf area of the samples in one cell and orientation bin; a bin with
// weight <= 0 holds none.
struct TurbidFieldBin {
    double weight = 0.0;
};

struct TurbidFieldCell {
    // One 3-bit octant per level, level 1 in the most significant triple; in
    // each triple bit 0 is x, bit 1 y, bit 2 z. 0 for a root.
    uint64_t morton_code = 0;
    uint32_t parent_index = kTurbidRootParent;
    uint32_t depth = 0;
    std::array<TurbidFieldBin, kTurbidFieldBins> bins{};  // theta bin * 8 + phi bin
};

struct TurbidFieldOwnerKey {
    uint64_t instance_id = 0;
    uint64_t model_id = 0;
    uint64_t medium_id = 0;
};

enum TurbidSpectralSourceKind : uint8_t {
    kTurbidPlainField = 0,
    kTurbidThermalSource = 1,
    kTurbidSifSource = 2,
};

// A field of one domain, built from one state of it. The field build adds
// channels, budgets and counters beside these.
struct OwnedTurbidField {
    uint64_t domain_id = 0;
    turbid::TurbidStateToken state_token;  // of the source state when the field was built
    std::vector<TurbidFieldOwnerKey> owner_keys;
    std::vector<std::array<float, 6>> owner_bounds;  // min x, y, z, max x, y, z
    std::vector<uint64_t> owner_cell_offsets;        // owners + 1; an owner's first cell is its root
    std::vector<TurbidFieldCell> cells;
    uint8_t spectral_source_kind = kTurbidPlainField;  // the emission mode a source field serves
    std::vector<float> spectral_wavelengths;           // one per source band
    // Per (cell * 32 + bin) * bands + band: seen from the side the leaf
    // normal points to (front) or from the other side (back).
    std::vector<float> spectral_source_front;
    std::vector<float> spectral_source_back;

    uint64_t spectral_band_count() const noexcept { return spectral_wavelengths.size(); }
};

struct TurbidFieldStorage {
    std::unordered_map<uint64_t, OwnedTurbidField> fields;   // by field_id
    std::unordered_map<uint64_t, uint64_t> field_by_domain;  // domain_id -> field_id

    // Removes every field whose domain is no longer resident or whose source
    // state is gone or no longer current; never throws.
    void retain_compatible(const TurbidDomainStorage& domains, const TurbidStateStorage& states) noexcept;
};

}  // namespace tarn::backend
