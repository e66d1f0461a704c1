/*
 * Turns the fault word a transport kernel returned into a C++ exception on the host. The error
 * number in bits 16 to 23 picks the exception type and message. A word with no such error leaves
 * the switch and is thrown as a TransportFailure carrying its low 16 bits.
 */
#include "common/transport/transport_fault.h"

#include <stdexcept>

#include "common/transport/transport_failure.h"

namespace tarn::transport {

void raise_transport_fault(uint32_t fault) {
    // A named error wins over flags: when a word carries both, the flags are not reported.
    switch (transport_error_of(fault)) {
        // Breaks instead of returning, because the function is declared noreturn and has to end in
        // the throw below.
        case TransportError::none: break;
        case TransportError::active_medium_outside_table:
            throw std::out_of_range("active turbid medium is outside the medium table");
        case TransportError::material_medium_missing:
            throw std::out_of_range("material maps to an optical turbid medium that does not exist");
        case TransportError::domain_slot_missing:
            throw std::out_of_range("turbid domain index names a slot without a resident domain");
        case TransportError::field_cell_missing:
            throw std::out_of_range("turbid field cell or owner index is outside the field's tables");
        case TransportError::stale_field_token:
            throw std::invalid_argument(
                "Stale TurbidField token belongs to another scene/domain/state. No fallback was performed.");
        case TransportError::no_compatible_source:
            throw std::invalid_argument("Turbid collision has no compatible resident spectral source");
        case TransportError::no_transport_part:
            throw std::invalid_argument("Turbid spectral collision has no authoritative transport part");
        case TransportError::owner_not_resident:
            throw std::invalid_argument("Turbid spectral collision owner has no resident field owner");
        case TransportError::zero_lookup_normal: throw std::invalid_argument("Turbid field lookup normal is zero");
        case TransportError::no_populated_orientation:
            throw std::invalid_argument("Turbid spectral field has no populated orientation");
        case TransportError::source_unavailable:
            throw std::runtime_error("Turbid resident spectral source is unavailable");
    }
    // Also reached by an error number that no case names, so such a word still throws. For
    // example, 0x00000005 has error 0 and throws with flags 5.
    throw backend::TransportFailure(fault & kTransportFlagMask);
}

}  // namespace tarn::transport
