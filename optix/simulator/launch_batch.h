#pragma once
// How photon work is cut into launches: at most 2^21 paths, and at most
// 512 MiB of 8-byte per-path, per-band storage.

#include <cstdint>
#include <utility>

namespace tarn::optix {

// (launch width, paths per launch); paths per launch is a multiple of the
// width.
std::pair<std::int32_t, std::int64_t> launch_batch_size(std::int64_t photons, std::int32_t bands);

}  // namespace tarn::optix
