#pragma once
// Domain revisions only move forward.

#include <cstdint>

namespace tarn::turbid {

// The larger of current + 1 and the floor the host asks for; a current
// revision of all ones is a std::overflow_error "TurbidDomain revision overflow".
uint64_t next_turbid_domain_revision(uint64_t current, uint64_t floor);

}  // namespace tarn::turbid
