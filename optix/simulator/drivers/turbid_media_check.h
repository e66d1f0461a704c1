#pragma once
// The refusal of a leaf transport run in a scene without optical turbid
// media, whose optics every run reads: the method gives it before it reads
// the request's arrays, the driver for every other caller that needs them.

#include <cstdint>
#include <stdexcept>

namespace tarn::optix {

inline void require_optical_turbid_media(std::int32_t media) {
    if (media < 1) throw std::runtime_error("run_turbid_leaf_rrt: scene has no optical turbid media");
}

}  // namespace tarn::optix
