#pragma once
// What a transport kernel returns instead of throwing: a fault word, zero on
// success. Its low 16 bits are transport failure flags
// (backend::TransportFailureCode), which a renderer reports together as one
// flag word; bits 16 to 23 name at most one error (TransportError) that the
// renderer raises as a standard exception once the kernel has returned.

#include <cstdint>

#include "common/device/host_device.h"

namespace tarn::transport {

enum class TransportError : uint8_t {
    none = 0,
    active_medium_outside_table,  // an active entry names no medium of the table
    material_medium_missing,      // a material maps to a medium the table lacks
    domain_slot_missing,          // a turbid domain index names a slot without a resident
    stale_field_token,            // a field index names no stored field
    no_compatible_source,         // no resident spectral source answers the collision
    no_transport_part,            // the collision's part has no owner
    owner_not_resident,           // the owner has no cells in the field
    field_cell_missing,           // a cell or owner index outside the field's tables
    zero_lookup_normal,
    no_populated_orientation,
    source_unavailable,  // the source value is missing or not finite
};

inline constexpr uint32_t kTransportFlagMask = 0xffffu;

TARN_HOST_DEVICE constexpr uint32_t transport_error_code(TransportError error) noexcept {
    return static_cast<uint32_t>(error) << 16;
}
TARN_HOST_DEVICE constexpr TransportError transport_error_of(uint32_t fault) noexcept {
    return static_cast<TransportError>((fault >> 16) & 0xffu);
}

// Raises a nonzero fault word: the named error as its standard exception
// (std::out_of_range, std::invalid_argument or std::runtime_error, with the
// message the error has always had), else backend::TransportFailure with the
// flags. For the renderers, after a kernel returned.
[[noreturn]] void raise_transport_fault(uint32_t fault);

}  // namespace tarn::transport
