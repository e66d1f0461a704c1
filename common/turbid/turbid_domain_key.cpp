#include "common/turbid/turbid_domain_key.h"

#include <stdexcept>

namespace tarn::turbid {
namespace {

// The eight bytes of `value`, lowest first, whatever the machine's byte order.
uint64_t fnv1a64_append(uint64_t hash, uint64_t value) {
    for (int byte = 0; byte < 8; ++byte) {
        hash ^= (value >> (8 * byte)) & 0xFFu;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

}  // namespace

uint64_t derive_turbid_domain_key(const TurbidSpan<TurbidDomainComponent>& components) {
    uint64_t key = kTurbidDomainKeySeed;
    for (const TurbidDomainComponent& c : components) {
        key = fnv1a64_append(key, c.model_id);
        key = fnv1a64_append(key, c.geometry_id);
    }
    if (components.count != 0 && (key == 0 || key == ~uint64_t{0})) {
        throw std::invalid_argument("Private Turbid descriptor domain key is reserved");
    }
    return key;
}

}  // namespace tarn::turbid
