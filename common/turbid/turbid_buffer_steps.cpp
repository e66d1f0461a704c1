/*
 * Makes the buffers of one bundle in two passes, allocation before upload, with a checkpoint ahead
 * of each step, so a failure raised there leaves that step undone and uncounted.
 */
#include "common/turbid/turbid_buffer_steps.h"

#include <string>

namespace tarn::backend {

void make_turbid_resident_buffers(TurbidSceneResidency& scene, TurbidResidentBuffers& buffers, const char* prefix,
                                  TurbidResidencyCounters& counters, uint64_t& created) {
    const std::string allocation = std::string(prefix) + "allocation:";
    const std::string upload = std::string(prefix) + "upload:";
    // Fixed before the loop advances created, so uploads repeat the allocation numbers: with
    // created at 2, both passes announce 3 and 4.
    const uint64_t first = created + 1;
    for (int slot = 0; slot < TurbidResidentBuffers::kSlots; ++slot) {
        scene.fail_commit_if((allocation + std::to_string(created + 1)).c_str());
        buffers.allocate(slot);
        ++counters.allocation_count;
        ++created;
    }
    for (int slot = 0; slot < TurbidResidentBuffers::kSlots; ++slot) {
        scene.fail_commit_if((upload + std::to_string(first + slot)).c_str());
        buffers.upload(slot);
        ++counters.upload_count;
    }
}

}  // namespace tarn::backend
