/*
 * Creates and fills a domain's two device buffers from the host store, one slot at a time, each
 * slot allocated before it is uploaded.
 */
#include "vulkan/turbid/turbid_domain_buffers.h"

#include <vector>

#include "vulkan/turbid/turbid_resident_buffer.h"

namespace tarn::vulkan {
namespace {

template <class T>
uint64_t bytes_of(const std::vector<T>& values) {
    return static_cast<uint64_t>(values.size()) * sizeof(T);
}

}  // namespace

void TurbidDomainBuffers::allocate(int slot) {
    const turbid::TurbidLeafAreaSampleSet& accepted = resident_->accepted;
    if (slot == 0)
        samples = make_turbid_resident_buffer(context_, bytes_of(accepted.samples));
    else
        owner_offsets = make_turbid_resident_buffer(context_, bytes_of(accepted.owner_offsets));
}

// Slots must be uploaded in order with the owner offsets last, because that upload drops the host
// pointer that both functions read through.
void TurbidDomainBuffers::upload(int slot) {
    const turbid::TurbidLeafAreaSampleSet& accepted = resident_->accepted;
    if (slot == 0)
        samples->upload(accepted.samples.data(), bytes_of(accepted.samples));
    else
        owner_offsets->upload(accepted.owner_offsets.data(), bytes_of(accepted.owner_offsets));
    if (slot == kSlots - 1) resident_ = nullptr;  // filled: the commit's store may go
}

}  // namespace tarn::vulkan
