#pragma once
// The field commit of a backend that assembles fields on its device: the
// capacity it plans per field, the buffers it makes step by step (every step
// announced, so an armed failure can hit any of them), the device assembly
// and the field table it swaps in whole.

#include <cstdint>

#include "common/turbid/turbid_scene_residency.h"

namespace tarn::backend {

// Bytes planned per field: a cell with its 32 bins (more with observation
// bands), and per owner range and scene instance.
inline constexpr uint64_t kDeviceFieldCellBytes = 1048;
inline constexpr uint64_t kDeviceFieldBandBytes = 256;
inline constexpr uint64_t kDeviceFieldOwnerBytes = 32;
inline constexpr uint64_t kDeviceFieldInstanceBytes = 4;

struct TurbidFieldCapacity {
    uint64_t cell_bytes = 0;
    uint64_t fixed_bytes = 0;
    uint32_t cells = 0;  // cell capacity

    uint64_t resident_bytes(uint64_t cell_count) const noexcept { return cell_count * cell_bytes + fixed_bytes; }
};

// The cells a hard budget of `budget` bytes holds beside the fixed part, at
// most one per owner range plus ten per sample. std::invalid_argument "Vulkan
// Turbid field hard budget cannot hold mandatory roots" when fewer than the
// owner ranges fit; std::overflow_error for a term past 64 bits or a capacity
// past 32 bits.
TurbidFieldCapacity plan_turbid_field_capacity(uint64_t budget, uint64_t owner_ranges, uint64_t instances,
                                               uint64_t samples, uint64_t bands);

// The owner bounds as the device reads them: per owner eight words, the
// minimum corner, the owner's first cell offset, the maximum corner, its end
// offset (corners as float bits, offsets as 32-bit unsigned words, so that
// they stay exact past 2^24). Offsets 0 while `offsets` has not one more
// entry than `bounds`; std::overflow_error for an offset past 32 bits.
std::vector<uint32_t> pack_turbid_field_owner_bounds(const std::vector<TurbidFieldBounds>& bounds,
                                                     const std::vector<uint64_t>& offsets);

// Installs `candidate` as the scene's field store after assembling every
// field whose revision has no buffers yet on the device, through the scene's
// hook (or mirroring it there, where the hook mirrors host fields: sizes
// past 32-bit device indexing or the field's hard budget refused before the
// first allocation); the scene has `instance_count` instances. A failure changes no store
// and no table and counts the buffers it made as freed.
void commit_device_turbid_fields(TurbidSceneResidency& scene, TurbidFieldStorage&& candidate, uint64_t instance_count);

// Whether the scene keeps its fields in device buffers of its hook.
bool turbid_fields_on_device(const TurbidSceneResidency& scene) noexcept;

// Drops the field buffers whose field the store no longer holds, counting
// them as freed; a domain or state commit that pruned fields calls it.
void prune_turbid_field_buffers(TurbidSceneResidency& scene) noexcept;

}  // namespace tarn::backend
