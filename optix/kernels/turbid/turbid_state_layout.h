#pragma once
// The device state array of a resident turbid state: 32 planes of one float
// per sample (plane 0 p_sun, 1 + f the sunlit and 16 + f the shaded value of
// state field f, 31 the leaf-area weight), one status word per sample (bit 0
// sunlit, bit 1 shaded converged), owners by n_owners + 1 sample offsets.

#include <cstdint>

#include "common/device/host_device.h"

namespace tarn::optix::kernels {

inline constexpr uint32_t kTurbidStatePlanes = 32;
inline constexpr uint32_t kTurbidPSunPlane = 0;
inline constexpr uint32_t kTurbidWeightPlane = 31;
inline constexpr uint32_t kTurbidFieldCount = 15;
inline constexpr uint32_t kTurbidConverged = 3;

TARN_HOST_DEVICE inline uint32_t turbid_sunlit_plane(uint32_t field) { return 1 + field; }
TARN_HOST_DEVICE inline uint32_t turbid_shaded_plane(uint32_t field) { return 16 + field; }

// Value of `plane` of sample i among n.
TARN_HOST_DEVICE inline float& turbid_plane(float* state, uint32_t plane, uint64_t n, uint64_t i) {
    return state[plane * n + i];
}
TARN_HOST_DEVICE inline float turbid_plane(const float* state, uint32_t plane, uint64_t n, uint64_t i) {
    return state[plane * n + i];
}

// The owner of sample i: the first owner o with o + 1 = n_owners or
// offsets[o + 1] > i.
TARN_HOST_DEVICE inline uint32_t turbid_sample_owner(const uint64_t* offsets, uint32_t n_owners, uint64_t i) {
    uint32_t o = 0;
    while (o + 1 < n_owners && offsets[o + 1] <= i) ++o;
    return o;
}

// The resident sample record (96 bytes) as the kernels read it.
struct DeviceTurbidSample {
    uint64_t sample_id;
    float position[3];
    float normal[3];
    float weight;
    uint32_t padding;
    uint64_t instance_id, model_id, medium_id;
    uint64_t property_ids[4];
};
static_assert(sizeof(DeviceTurbidSample) == 96, "resident samples are 96 bytes");

// The reads of a state's samples that the shared reductions take.
struct DeviceStateSamples {
    const float* state;
    const uint32_t* status;
    uint64_t n;
    uint32_t field;
    TARN_HOST_DEVICE float weight(uint64_t i) const { return turbid_plane(state, kTurbidWeightPlane, n, i); }
    TARN_HOST_DEVICE float p_sun(uint64_t i) const { return turbid_plane(state, kTurbidPSunPlane, n, i); }
    TARN_HOST_DEVICE bool converged(uint64_t i) const { return status[i] == kTurbidConverged; }
    TARN_HOST_DEVICE float sunlit(uint64_t i) const { return turbid_plane(state, turbid_sunlit_plane(field), n, i); }
    TARN_HOST_DEVICE float shaded(uint64_t i) const { return turbid_plane(state, turbid_shaded_plane(field), n, i); }
};

}  // namespace tarn::optix::kernels
