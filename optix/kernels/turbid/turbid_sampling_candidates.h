#pragma once
// The candidates of one chunk of an owner's sequence, one per thread: the
// processor's candidate rule over the kernel's arguments, so that the device
// and the processor draw the same records bit for bit.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/scene/table_entry.h"
#include "common/turbid/sampling/turbid_candidate_kernel.h"

namespace tarn::optix::kernels {

using turbid::sampling_detail::TurbidSamplingFloat4;

// The kernel's arguments in their order.
struct TurbidSamplingKernelArguments {
    const TurbidSamplingFloat4* triangles;  // three corners per triangle
    uint32_t triangle_count;
    float min_x, min_y, min_z;
    float max_x, max_y, max_z;
    uint32_t stream_key;
    uint32_t leaf_angle_distribution;
    int32_t orientation;
    uint32_t first_index;
    int32_t count;
    TurbidSamplingFloat4* positions;
    TurbidSamplingFloat4* normals;
    int32_t* ids;
    int32_t* status;
};

// Candidate first_index + i into slot i; threads past the count do nothing.
TARN_HOST_DEVICE inline void turbid_sampling_candidate_slot(uint32_t i, const TurbidSamplingKernelArguments& a) {
    if (!table_has_entry(i, a.count)) return;
    turbid::sampling_detail::TurbidCandidateOwnerView owner;
    owner.stream_key = a.stream_key;
    owner.bounds_min = {a.min_x, a.min_y, a.min_z};
    owner.bounds_max = {a.max_x, a.max_y, a.max_z};
    owner.corners = a.triangles;
    owner.triangle_count = a.triangle_count;
    owner.orientation = a.orientation;
    owner.leaf_angle_distribution = static_cast<uint8_t>(a.leaf_angle_distribution);
    const backend::TurbidSamplingCandidate c = turbid::sampling_detail::turbid_sampling_candidate(owner, a.first_index + i);
    a.positions[i] = {c.position.x, c.position.y, c.position.z, 0.0f};
    a.normals[i] = {c.normal.x, c.normal.y, c.normal.z, 0.0f};
    a.ids[i] = static_cast<int32_t>(c.candidate_index);
    a.status[i] = static_cast<int32_t>(c.status);
}

}  // namespace tarn::optix::kernels
