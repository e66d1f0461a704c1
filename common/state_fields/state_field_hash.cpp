/*
 * Folds metadata records and value arrays into 64-bit identities. Both functions feed a hasher one
 * value at a time from a fixed seed, and each step depends on the hash so far, so the order of the
 * calls is part of the result: moving, adding or dropping one changes the identities.
 */
#include <cstring>
#include <type_traits>

#include "common/state_fields/state_field_metadata.h"

namespace tarn {
namespace {

// Widening rules: unsigned fields zero-extend, int32 fields sign-extend,
// doubles enter as their bit pattern.
class StateFieldHasher {
public:
    void u(std::uint64_t v) { h_ = hash_combine(h_, v); }
    // Widened through int64, so -1 enters as 64 one bits rather than as 4294967295.
    void i(std::int32_t v) { h_ = hash_combine(h_, static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
    void d(double v) {
        std::uint64_t bits = 0;
        // Copying the bits keeps values apart that compare equal, such as 0.0 and -0.0.
        std::memcpy(&bits, &v, sizeof bits);
        u(bits);
    }
    template <class E>
    void e(E v) {
        using U = std::underlying_type_t<E>;
        // The enum's underlying type picks the widening rule: StateFieldDomain, an int32,
        // sign-extends, while StateFieldUnit, a uint8, zero-extends.
        if constexpr (std::is_signed_v<U>) {
            i(static_cast<std::int32_t>(v));
        } else {
            u(static_cast<U>(v));
        }
    }
    // Zero is mapped to 1 to keep the promise that a hash is never 0.
    std::uint64_t value() const { return h_ == 0 ? 1 : h_; }

private:
    std::uint64_t h_ = kStateFieldHashSeed;
};

}  // namespace

std::uint64_t state_field_metadata_content_hash(const StateFieldMetadata& m) {
    StateFieldHasher h;
    h.e(m.producer);
    h.u(m.producer_revision);
    h.u(m.state_revision);
    h.e(m.value_type);
    h.e(m.quantity);
    h.e(m.domain);
    h.e(m.layout);
    h.i(m.element_count);
    h.i(m.band_count);
    h.u(m.dependency_mask);
    for (std::uint64_t revision : m.dependency_revisions) h.u(revision);
    h.u(m.provenance_schema);
    h.u(m.semantic_quantity);
    h.u(m.semantic_id);
    h.e(m.unit);
    h.e(m.topology);
    h.e(m.normalization);
    h.i(m.axis_count);
    // The count itself is hashed above, and the second bound keeps an oversized count from reading
    // past the array.
    for (int a = 0; a < m.axis_count && a < kStateFieldMaxAxes; ++a) {
        h.e(m.axes[a].kind);
        h.i(m.axes[a].extent);
        h.u(m.axes[a].identity);
    }
    h.e(m.validity.kind);
    h.u(m.validity.valid_count);
    h.u(m.validity.value_count);
    h.u(m.validity.mask_id);
    h.e(m.convergence.kind);
    h.i(m.convergence.iterations);
    h.d(m.convergence.residual);
    h.d(m.convergence.tolerance);
    h.e(m.uncertainty.kind);
    h.i(m.uncertainty.resource);
    h.u(m.uncertainty.source_id);
    h.d(m.uncertainty.bound);
    h.i(m.upstream_count);
    for (int k = 0; k < m.upstream_count && k < kStateFieldMaxUpstream; ++k) {
        h.u(m.upstream[k].hash);
        h.u(m.upstream[k].role);
    }
    return h.value();
}

// Order matters, and an empty array gives the seed itself. The length is not hashed separately.
std::uint64_t state_field_host_values_content_hash(const std::vector<float>& values) {
    StateFieldHasher h;
    for (float v : values) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        h.u(bits);
    }
    return h.value();
}

}  // namespace tarn
