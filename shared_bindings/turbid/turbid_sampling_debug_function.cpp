/*
 * Parses a sampling request, hands it to the backend's sampler and packs what comes back; an error
 * at any step reaches the caller.
 */
#include "shared_bindings/turbid/turbid_sampling_debug_function.h"

#include "shared_bindings/turbid/turbid_domain_request_parser.h"
#include "shared_bindings/turbid/turbid_sampling_debug_packing.h"

namespace tarn::bindings {

pybind11::dict turbid_sampling_debug(const pybind11::dict& request, const std::string& quality, uint64_t seed,
                                     uint32_t sample_budget, uint64_t max_candidates, const TurbidSampler& sample) {
    // The parsed object owns the request and lives until this function returns, so a sampler must
    // not keep the reference after its call.
    const auto parsed = parse_turbid_domain_description(request, quality, seed, sample_budget, max_candidates);
    return pack_turbid_sampling_debug_result(sample(parsed->request));
}

}  // namespace tarn::bindings
