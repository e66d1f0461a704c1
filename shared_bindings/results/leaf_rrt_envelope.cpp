/*
 * Packs the turbid leaf result into a tuple of four band-major arrays and the sunlit probability,
 * then wraps it with the execution record.
 */
#include "shared_bindings/results/leaf_rrt_envelope.h"

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/execution/execution_envelope.h"

namespace tarn::bindings {

py::dict leaf_rrt_envelope(const backend::TurbidLeafRRTResult& r, int32_t n_bands) {
    // With 3 bands and 200 probabilities, the four band arrays are each declared [3, 200].
    const auto samples = static_cast<int32_t>(r.sunlit_probability.size());
    const py::tuple payload = py::make_tuple(
        to_numpy(r.absorbed_top, {n_bands, samples}), to_numpy(r.absorbed_bottom, {n_bands, samples}),
        to_numpy(r.direct_top, {n_bands, samples}), to_numpy(r.direct_bottom, {n_bands, samples}),
        to_numpy(r.sunlit_probability, {samples}));
    return make_execution_envelope(payload, r.execution);
}

}  // namespace tarn::bindings
