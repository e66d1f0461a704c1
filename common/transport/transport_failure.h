#pragma once
// The exception that carries a transport failure code out of a worker; the
// renderers OR the codes of their workers into one flag word.

#include <cstdint>
#include <stdexcept>

namespace tarn::backend {

enum TransportFailureCode : uint32_t {
    kBoundaryQueryCapacityExceeded = 1,  // more than 128 boundary instances along one query
    kActiveRegionCapacityExceeded = 2,   // more than 8 media contain a point
    kBoundaryTraversalLimitExceeded = 4,
    kOverlappingCollisionsNotValidated = 8,
    kRayRefused = 16,  // a ray the ray tracer cannot traverse (non-finite or far out of range)
};

class TransportFailure : public std::runtime_error {
public:
    explicit TransportFailure(uint32_t code) : std::runtime_error("transport failure"), code_(code) {}
    uint32_t code() const noexcept { return code_; }

private:
    uint32_t code_;
};

}  // namespace tarn::backend
