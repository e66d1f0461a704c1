/*
 * Fills a caller-sized array with sampling candidates for one prepared owner. A borrowed view of
 * the owner is built once and read by all threads, while each thread writes only its own run of
 * slots. The debug entry point hands this generator to the common execution routine as a callback.
 */
#include "common/turbid/sampling/turbid_candidate_generator.h"

#include <omp.h>

#include <algorithm>

#include "common/turbid/sampling/turbid_candidate_kernel.h"
#include "common/turbid/sampling/turbid_sampling_execution.h"

namespace tarn::backend {
namespace {

turbid::sampling_detail::TurbidCandidateOwnerView candidate_owner_view(const PreparedTurbidSamplingOwner& owner) {
    const turbid::TurbidDomainComponent& c = owner.component;
    turbid::sampling_detail::TurbidCandidateOwnerView view;
    view.stream_key = owner.stream_key;
    view.bounds_min = {c.bounds_min[0], c.bounds_min[1], c.bounds_min[2]};
    view.bounds_max = {c.bounds_max[0], c.bounds_max[1], c.bounds_max[2]};
    // Points into the owner's storage, so the owner must outlive the view with its vertices
    // unresized.
    view.corners = owner.world_vertices.data();
    view.triangle_count = owner.world_vertices.size() / 3;
    view.orientation = c.closed_orientation;
    view.leaf_angle_distribution = c.leaf_angle_distribution;
    // An empty boundary, or one whose triangle count differs from the corners', is not attached.
    if (owner.boundary.triangle_count() == view.triangle_count && view.triangle_count != 0) view.boundary = &owner.boundary;
    return view;
}

}  // namespace

void generate_turbid_sampling_candidates(const PreparedTurbidSamplingOwner& owner, uint32_t first_index,
                                         std::vector<TurbidSamplingCandidate>& candidates) {
    const turbid::sampling_detail::TurbidCandidateOwnerView view = candidate_owner_view(owner);
    const int64_t n = static_cast<int64_t>(candidates.size());
    TurbidSamplingCandidate* const out = candidates.data();
#pragma omp parallel
    {
        // Consecutive records per thread, the first n mod T threads one more.
        const int64_t threads = omp_get_num_threads(), thread = omp_get_thread_num();
        // For n = 10 and 4 threads, share and extra are both 2, giving runs [0, 3), [3, 6), [6,
        // 8), [8, 10).
        const int64_t share = n / threads, extra = n % threads;
        const int64_t begin = thread * share + std::min(thread, extra);
        const int64_t end = begin + share + (thread < extra ? 1 : 0);
        for (int64_t j = begin; j < end; ++j) {
            // The index depends on the slot alone, so the thread count does not change which index
            // a slot receives.
            out[j] = turbid::sampling_detail::turbid_sampling_candidate(view, first_index + uint32_t(j));
        }
    }
}

TurbidSamplingDebugResult debug_turbid_samples_embree(const turbid::TurbidSamplingDebugRequest& request) {
    const TurbidSamplingDebugResult::PrivateExecutionIdentity identity{ExecutionBackend::embree,
                                                                       "embree.cpp.turbid_sampling", true};
    return execute_turbid_sampling_debug(request, identity, generate_turbid_sampling_candidates);
}

}  // namespace tarn::backend
