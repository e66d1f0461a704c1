/*
 * Fills both faces' emission spectra in parallel over elements. The sizing function validates the
 * view first, so the loop can index its tables directly; a backend with its own pass can start
 * from the same sized result.
 */
#include "common/process/sif/mesh_sif_source_assembly.h"

#include <cstdint>
#include <utility>

#include "common/execution/parallel_items.h"
#include "common/process/sif/mesh_sif_source_element.h"

namespace tarn::backend {

MeshSifSourceAssemblyResult sized_mesh_sif_source_result(const MeshSifSourceAssemblyRequestView& v) {
    v.validate();
    // Both factors are widened before the multiplication, so the product is not formed in a
    // narrower integer type.
    const std::size_t entries = static_cast<std::size_t>(v.n_elements) * static_cast<std::size_t>(v.n_emission_bands);
    MeshSifSourceAssemblyResult r;
    r.normal_source.assign(entries, 0.0f);
    r.reverse_source.assign(entries, 0.0f);
    return r;
}

MeshSifSourceAssemblyResult assemble_mesh_sif_source(const MeshSifSourceAssemblyRequestView& v,
                                                     ExecutionRecord execution) {
    MeshSifSourceAssemblyResult r = sized_mesh_sif_source_result(v);
    const auto emission = static_cast<uint64_t>(v.n_emission_bands);
    for_each_item_in_parallel(v.n_elements, [&](int64_t element) {
        const auto e = static_cast<uint64_t>(element);
        for (uint64_t m = 0; m < emission; ++m) {
            // Each element writes only its own run of `emission` entries, so threads need no lock;
            // with 3 bands, element 2 and band 1 land at 2 * 3 + 1 = 7.
            const MeshSifSourcePair pair = mesh_sif_source_pair(v, e, m);
            r.normal_source[e * emission + m] = pair.normal;
            r.reverse_source[e * emission + m] = pair.reverse;
        }
    });
    r.execution = std::move(execution);
    return r;
}

}  // namespace tarn::backend
