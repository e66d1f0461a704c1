#pragma once
// Where a photon's power goes: a tally buffer of doubles a photon adds to.
// The CPU hands each worker its own buffers and adds in place; the device
// programs hand views whose add is atomic on a launch buffer.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/device/host_device.h"

namespace tarn::transport {

// An empty buffer (null or size 0) is a tally the run does not keep.
struct HostTallyBuffer {
    double* data = nullptr;
    std::size_t size = 0;

    TARN_HOST_DEVICE bool active() const noexcept { return data != nullptr && size > 0; }
    TARN_HOST_DEVICE void add(int64_t index, double value) const noexcept {
        data[static_cast<std::size_t>(index)] += value;
    }
};

// Adds to a tally the run keeps; nothing to one it does not.
template <class Buffer>
TARN_HOST_DEVICE void add_kept(const Buffer& buffer, int64_t index, double value) noexcept {
    if (buffer.active()) buffer.add(index, value);
}

// A worker's own tally (empty: not kept) as a buffer.
inline HostTallyBuffer host_tally_buffer(std::vector<double>& tally) noexcept { return {tally.data(), tally.size()}; }

// The power a photon deposits in `band` at an event whose material has
// scattering albedo `albedo`.
TARN_HOST_DEVICE inline double absorbed_power(double weight, double power, float albedo) noexcept {
    const float kept = 1.0f - albedo;
    return (kept < 0.0f ? 0.0f : kept) * weight * power;
}

}  // namespace tarn::transport
