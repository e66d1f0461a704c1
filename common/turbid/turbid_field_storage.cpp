#include "common/turbid/turbid_field_storage.h"

#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_state_storage.h"

namespace tarn::backend {

void TurbidFieldStorage::retain_compatible(const TurbidDomainStorage& domains,
                                           const TurbidStateStorage& states) noexcept {
    for (auto it = fields.begin(); it != fields.end();) {
        const OwnedTurbidField& field = it->second;
        const bool keep = domains.domain_index.count(field.domain_id) != 0 &&
                          states.is_current(field.state_token, domains);
        if (keep) {
            ++it;
            continue;
        }
        field_by_domain.erase(field.domain_id);
        it = fields.erase(it);
    }
}

}  // namespace tarn::backend
