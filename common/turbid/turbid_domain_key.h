#pragma once
// The private key of a domain the host gave no key: FNV-1a over the model
// and boundary geometry identifiers of its components. Instances and media
// do not enter it, so the same models on the same geometries share a key;
// batch builds refuse such collisions.

#include <cstdint>

#include "common/turbid/turbid_domain_description.h"

namespace tarn::turbid {

inline constexpr uint64_t kTurbidDomainKeySeed = 0x249B979267E08809ull;

// Throws std::invalid_argument when components were hashed and the key came
// out as 0 or all ones, both reserved.
uint64_t derive_turbid_domain_key(const TurbidSpan<TurbidDomainComponent>& components);

}  // namespace tarn::turbid
