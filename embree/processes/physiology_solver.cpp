// The physiology solver on the processor: one OpenMP region over the
// elements, each written by the thread that owns it into columns sized before
// the region, so the results do not depend on the number of threads.
#include <cstdint>

#include "common/physiology/physiology_element_solve.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

backend::PhysiologyResult EmbreeSceneManager::solve_physiology(const backend::PhysiologyRequestView& request) const {
    request.validate();
    const auto n = static_cast<std::size_t>(request.n_elements);
    backend::PhysiologyResult result;
    result.an.resize(n);
    result.gs.resize(n);
    result.ci.resize(n);
    result.phi_f.resize(n);
    result.converged.resize(n);
    const bool energy = request.dynamic_energy_balance;
    if (energy) {
        result.temperature.resize(n);
        result.net_radiation.resize(n);
        result.sensible_heat.resize(n);
        result.latent_heat.resize(n);
    }

    const int64_t count = request.n_elements;
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < count; ++i) {
        const physiology::PhysiologyElementResult r =
            physiology::solve_physiology_element(request, static_cast<uint64_t>(i));
        const auto k = static_cast<std::size_t>(i);
        result.an[k] = r.an;
        result.gs[k] = r.gs;
        result.ci[k] = r.ci;
        result.phi_f[k] = r.phi_f;
        result.converged[k] = r.converged;
        if (energy) {
            result.temperature[k] = r.temperature;
            result.net_radiation[k] = r.net_radiation;
            result.sensible_heat[k] = r.sensible_heat;
            result.latent_heat[k] = r.latent_heat;
        }
    }

    result.execution =
        cpu_execution_record(backend::ExecutionWorkflow::physiology_solver, "embree.cpu.physiology_solver");
    return result;
}

}  // namespace tarn::embree
