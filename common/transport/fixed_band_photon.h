#pragma once
// A forward photon whose weights live in the photon itself: the device
// programs cannot allocate, so a launch holds at most Bands bands (the driver
// refuses more before launching).

#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/vector_types.h"
#include "common/transport/photon_tally_buffer.h"

namespace tarn::transport {

// The bands a device photon carries: 512 bytes of weights and starts on its
// stack.
inline constexpr int32_t kDevicePhotonBands = 32;

template <int32_t Bands>
struct FixedBandPhoton {
    static constexpr int32_t kBands = Bands;
    double weights[Bands] = {};  // per band; absorbed or escaping power is weights[b] * power
    double starts[Bands] = {};   // per band, its weight at the start
    float3 position{0.0f, 0.0f, 0.0f};
    float3 direction{0.0f, 0.0f, -1.0f};
    double power = 0.0;
    bool from_sun = false;
    bool periodic = false;
    int32_t repetitions = 0;
    uint32_t fault = 0;

    TARN_HOST_DEVICE double absorbed(int32_t band, float albedo) const noexcept {
        return absorbed_power(weights[band], power, albedo);
    }
};

}  // namespace tarn::transport
