#pragma once
// The resident turbid observation fields a thermal or SIF-only launch reads,
// as one view in the scene record: nothing in reflective mode, one field's
// own buffers, or the fields merged into combined buffers that are kept
// while the merged fields, the scene's instances and its geometry stay. The
// instance map is the CPU renderer's choice of field and owner per instance
// (select_turbid_collision_sources), its faults as map words.

#include <cstdint>

#include "common/turbid/turbid_scene_residency.h"
#include "optix/device/device_buffer.h"
#include "optix/scene/scene_records.h"

namespace tarn::optix {

class TurbidObservationMerge {
public:
    // The view for observation `mode` (0 reflective: zero) over the scene's
    // resident fields of that source kind. std::invalid_argument for a
    // stale field; std::runtime_error "Passive Turbid observation field is
    // not resident. No fallback was performed." for a field without device
    // buffers or whose instance map was made for another instance count,
    // and the merge's own refusals. A refused call leaves the combined
    // buffers released (rebuilt by the next call).
    TurbidObservationView view(uint8_t mode, const backend::TurbidSceneResidency& turbid, uint64_t instance_count,
                               uint64_t geometry_build_revision);
    void release() noexcept;
    // Merges made since construction (a test reads it).
    uint64_t merge_count() const noexcept { return merges_; }

private:
    cuda::DeviceBuffer<uint8_t> cells_, bounds_, bins_, front_, back_, map_;
    TurbidObservationView combined_;
    uint64_t hash_ = 0;
    uint64_t merges_ = 0;
};

}  // namespace tarn::optix
