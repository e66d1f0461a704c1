// Absorbed PAR extraction on the processor: every element written by the
// thread that owns it into columns sized (zeroed) before the loop.
#include <cstdint>
#include <stdexcept>

#include "common/physiology/absorbed_par.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/parallel_elements.h"
#include "embree/processes/process_contract.h"

namespace tarn::embree {

backend::AbsorbedParResult EmbreeSceneManager::extract_absorbed_par(
    const backend::AbsorbedParRequestView& request) const {
    const std::optional<FieldProgramSelection> contract = check_process_contract(*this);
    request.validate();
    const auto n = static_cast<std::size_t>(request.n_elements);
    backend::AbsorbedParResult result;
    result.apar.resize(n);
    result.apar_total.resize(n);
    result.apar_sunlit.resize(n);
    result.apar_shaded.resize(n);
    result.apar_total_sunlit.resize(n);
    result.apar_total_shaded.resize(n);

    for_each_element(request.n_elements, [&](int64_t i) {
        const auto k = static_cast<std::size_t>(i);
        const int32_t m = physiology::active_material(request, k);
        if (m < 0) return;  // inactive: zeros
        const physiology::AbsorbedPar par = physiology::integrate_absorbed_par(request, k, m);
        result.apar[k] = par.apar;
        result.apar_total[k] = par.apar_total;
        result.apar_sunlit[k] = par.apar_sunlit;
        result.apar_shaded[k] = par.apar_shaded;
        result.apar_total_sunlit[k] = par.apar_total_sunlit;
        result.apar_total_shaded[k] = par.apar_total_shaded;
    });

    result.execution =
        cpu_execution_record(backend::ExecutionWorkflow::absorbed_par_extraction, "embree.cpu.absorbed_par_extraction");
    fill_process_provenance(result.execution, contract);
    return result;
}

}  // namespace tarn::embree
