#include "common/turbid/turbid_domain_storage.h"

#include <stdexcept>

namespace tarn::backend {

const TurbidDomainStorage::Resident& TurbidDomainStorage::resident(uint64_t domain_id) const {
    const auto key = domain_index.find(domain_id);
    if (key == domain_index.end())
        throw std::invalid_argument("Stale TurbidDomain handle belongs to another scene/domain. No fallback was performed.");
    return residents.at(key->second);
}

}  // namespace tarn::backend
