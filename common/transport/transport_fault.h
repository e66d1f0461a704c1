#pragma once
// What a transport kernel reports instead of throwing: a word that holds the
// transport failure codes of backend::TransportFailureCode (flag bits the
// renderer reports together) or one of the faults below, which the renderer
// raises as the standard out-of-range error. Zero is success.

#include <cstdint>

namespace tarn::transport {

enum TransportFault : uint32_t {
    kFaultActiveMediumOutsideTable = 1u << 16,  // an active entry names no medium of the table
    kFaultMaterialMediumMissing = 1u << 17,     // a material maps to a medium the table lacks
};

inline constexpr uint32_t kTransportFaultMask = kFaultActiveMediumOutsideTable | kFaultMaterialMediumMissing;

}  // namespace tarn::transport
