#pragma once
// The 32-bit hashes of turbid sampling: the owner tag that becomes the high
// half of every sample identifier, the owner stream key that scrambles an
// owner's candidate sequence, and the mixer both are built from. Wrapping
// uint32 arithmetic only, so device code computes the same bits.

#include <cstdint>

#include "common/device/host_device.h"

namespace tarn::turbid::sampling_detail {

TARN_HOST_DEVICE constexpr uint32_t turbid_sampling_mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

TARN_HOST_DEVICE constexpr uint32_t low_half(uint64_t v) { return uint32_t(v); }
TARN_HOST_DEVICE constexpr uint32_t high_half(uint64_t v) { return uint32_t(v >> 32); }

// Changes with the seed, so another seed draws another sequence.
TARN_HOST_DEVICE constexpr uint32_t turbid_owner_stream_key(uint64_t seed, uint64_t instance_id, uint64_t model_id) {
    uint32_t h = turbid_sampling_mix(low_half(seed) ^ 0x243F6A88u);
    h = turbid_sampling_mix(h ^ high_half(seed) ^ 0x85A308D3u);
    h = turbid_sampling_mix(h ^ low_half(instance_id) ^ 0x13198A2Eu);
    h = turbid_sampling_mix(h ^ high_half(instance_id) ^ 0x03707344u);
    h = turbid_sampling_mix(h ^ low_half(model_id) ^ 0xA4093822u);
    return turbid_sampling_mix(h ^ high_half(model_id) ^ 0x299F31D0u);
}

// Independent of the seed, so an owner keeps its sample identifiers across
// seeds and runs.
TARN_HOST_DEVICE constexpr uint32_t turbid_stable_owner_tag(uint64_t instance_id, uint64_t model_id) {
    return turbid_sampling_mix(turbid_sampling_mix(low_half(instance_id) ^ (high_half(instance_id) + 0x632BE59Bu)) ^
                               turbid_sampling_mix(low_half(model_id) ^ (high_half(model_id) + 0x85157AF5u)));
}

}  // namespace tarn::turbid::sampling_detail
