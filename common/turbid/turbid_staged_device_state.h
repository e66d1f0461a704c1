#pragma once
// The device buffers a process stage computed its new state into, carried by
// the staged object to the commit, which installs them as the state's entry
// instead of packing and uploading the host values again. Move-only: one
// owner at a time, released when the staged object is dropped uncommitted.

#include <cstdint>
#include <memory>

#include "common/turbid/turbid_residency_hook.h"

namespace tarn::backend {

enum class TurbidStagedDeviceKind {
    kRadiation,        // values, flags and both spectra of a radiation state
    kStateAndFlags,    // values and flags of a static-physiology or energy-balance state
};

struct TurbidStagedDeviceState {
    std::unique_ptr<TurbidResidentBuffers> buffers;  // null: the commit packs the host values
    TurbidStagedDeviceKind kind = TurbidStagedDeviceKind::kRadiation;
    uint32_t band_count = 0;  // of a radiation state's spectra
    uint64_t state_id = 0;    // the published state's, set by the stage

    explicit operator bool() const noexcept { return buffers != nullptr; }
};

}  // namespace tarn::backend
