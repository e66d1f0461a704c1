#pragma once
// The steps by which a commit makes one domain's or state's buffers, and how
// it counts the buffers it lets go.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "common/turbid/turbid_scene_residency.h"

namespace tarn::backend {

// Allocates both slots, then fills both. Each step is announced first as
// <prefix>allocation:<k> or <prefix>upload:<k>, k numbering the buffers the
// commit has created (`created`, advanced per allocation; an upload carries
// its buffer's number), and counted after it.
void make_turbid_resident_buffers(TurbidSceneResidency& scene, TurbidResidentBuffers& buffers, const char* prefix,
                                  TurbidResidencyCounters& counters, uint64_t& created);

// Buffers an entry of `before` held that `after` no longer holds under the
// same identifier (a bundle may share some with its successor).
template <class Map, class BuffersOf>
uint64_t released_turbid_buffers(const Map& before, const Map& after, BuffersOf buffers_of) noexcept {
    uint64_t released = 0;
    for (const auto& [id, entry] : before) {
        const auto kept = after.find(id);
        const TurbidResidentBuffers* old = buffers_of(entry);
        if (old == nullptr) continue;
        released += old->released_by(kept == after.end() ? nullptr : buffers_of(kept->second));
    }
    return released;
}

}  // namespace tarn::backend
