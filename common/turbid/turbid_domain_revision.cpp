/*
 * Steps a revision forward by at least one: from 4, floor 2 gives 5 and floor 9 gives 9.
 */
#include "common/turbid/turbid_domain_revision.h"

#include <algorithm>
#include <stdexcept>

namespace tarn::turbid {

uint64_t next_turbid_domain_revision(uint64_t current, uint64_t floor) {
    // Past this value current + 1 would wrap to 0.
    if (current == ~uint64_t{0}) throw std::overflow_error("TurbidDomain revision overflow");
    return std::max(current + 1, floor);
}

}  // namespace tarn::turbid
