#pragma once
// A host turbid state laid out as the device state array, uploaded to the
// emulated device: the fixture of the turbid kernel tests.

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/turbid/owned_turbid_state.h"
#include "optix/device/device_buffer.h"
#include "optix/kernels/turbid/turbid_state_layout.h"

namespace tarn::test {

template <class T>
cuda::DeviceBuffer<T> on_device(const std::vector<T>& host) {
    cuda::DeviceBuffer<T> b;
    b.allocate(host.size());
    cuda::copy_to_device(b.data(), host.data(), host.size() * sizeof(T));
    return b;
}

template <class T>
std::vector<T> on_host(const cuda::DeviceBuffer<T>& device) {
    std::vector<T> host(device.size());
    cuda::copy_to_host(host.data(), device.data(), device.bytes());
    return host;
}

template <class T>
uint64_t address(const cuda::DeviceBuffer<T>& b) {
    return reinterpret_cast<uintptr_t>(b.data());
}

// Planes p_sun, the fields' sunlit and shaded values, the weights.
inline std::vector<float> state_planes(const backend::OwnedTurbidState& s) {
    std::vector<float> planes;
    const auto append = [&](const std::vector<float>& block) { planes.insert(planes.end(), block.begin(), block.end()); };
    append(s.p_sun);
    for (const std::vector<float>& block : s.sunlit.fields) append(block);
    for (const std::vector<float>& block : s.shaded.fields) append(block);
    append(s.sample_weights);
    return planes;
}

inline std::vector<uint32_t> state_status(const backend::OwnedTurbidState& s) {
    std::vector<uint32_t> status(s.p_sun.size());
    for (std::size_t i = 0; i < status.size(); ++i)
        status[i] = (s.sunlit.converged[i] != 0 ? 1u : 0u) | (s.shaded.converged[i] != 0 ? 2u : 0u);
    return status;
}

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace tarn::test
