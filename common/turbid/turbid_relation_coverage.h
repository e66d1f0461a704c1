#pragma once
// Ties the domains of a store to its scene relations: every component is
// covered by exactly one relation owner of its domain, whose parts hold the
// component's boundary placed in the world, vertex for vertex and triangle
// for triangle, and no relation owner is left over.

#include "common/turbid/turbid_domain_storage.h"

namespace tarn::backend {

// Throws std::invalid_argument at the first mismatch, std::out_of_range for a
// part range outside the relation arrays.
void check_turbid_relation_coverage(const TurbidDomainStorage& domains);

}  // namespace tarn::backend
