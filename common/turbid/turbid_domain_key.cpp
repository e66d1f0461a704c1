/*
 * Feeds each component's model and then geometry identifier, in list order, into one running hash.
 */
#include "common/turbid/turbid_domain_key.h"

#include <stdexcept>

#include "common/turbid/turbid_fnv1a.h"

namespace tarn::turbid {

uint64_t derive_turbid_domain_key(const TurbidSpan<TurbidDomainComponent>& components) {
    TurbidFnv1a hash(kTurbidDomainKeySeed);
    for (const TurbidDomainComponent& c : components) {
        hash.u64(c.model_id);
        hash.u64(c.geometry_id);
    }
    const uint64_t key = hash.value();
    // With no components nothing was hashed, and the value is returned without this check.
    if (components.count != 0 && (key == 0 || key == ~uint64_t{0})) {
        throw std::invalid_argument("Private Turbid descriptor domain key is reserved");
    }
    return key;
}

}  // namespace tarn::turbid
