// The static photosynthesis process on the processor: every element written
// by the thread that owns it into columns sized before the loop.
#include <cstdint>

#include "common/physiology/environment_fingerprint.h"
#include "common/physiology/static_photosynthesis_element.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/parallel_elements.h"
#include "embree/processes/process_contract.h"

namespace tarn::embree {

backend::PhotosynthesisProcessResult EmbreeSceneManager::execute_photosynthesis_process_static(
    const backend::PhotosynthesisProcessRequestView& request) const {
    const std::optional<FieldProgramSelection> contract = check_process_contract(*this);
    request.validate();
    const auto n = static_cast<std::size_t>(request.n_elements);
    backend::PhotosynthesisProcessResult r;
    r.fingerprint_schema_version = physiology::kEnvironmentFingerprintSchemaVersion;
    for (std::vector<float>* column :
         {&r.temperature, &r.an, &r.gs, &r.phi_f, &r.apar, &r.apar_total, &r.temperature_sunlit, &r.temperature_shaded,
          &r.sunlit_fraction, &r.apar_sunlit, &r.apar_shaded, &r.apar_total_sunlit, &r.apar_total_shaded, &r.an_sunlit,
          &r.an_shaded})
        column->resize(n);
    r.active_mask.resize(n);
    r.converged.resize(n);
    r.formulation.resize(n);
    r.environment_fingerprint.resize(n);

    for_each_element(request.n_elements, [&](int64_t i) {
        const auto k = static_cast<std::size_t>(i);
        const physiology::StaticPhotosynthesisElement e = physiology::solve_static_photosynthesis_element(request, k);
        r.temperature[k] = e.temperature;
        r.an[k] = e.an;
        r.gs[k] = e.gs;
        r.phi_f[k] = e.phi_f;
        r.apar[k] = e.par.apar;
        r.apar_total[k] = e.par.apar_total;
        r.active_mask[k] = e.active;
        r.converged[k] = e.converged;
        r.temperature_sunlit[k] = request.element_temperature.data[k];
        r.temperature_shaded[k] = request.element_temperature_shaded.data[k];
        r.sunlit_fraction[k] = request.sunlit_fraction.data[k];
        r.apar_sunlit[k] = e.par.apar_sunlit;
        r.apar_shaded[k] = e.par.apar_shaded;
        r.apar_total_sunlit[k] = e.par.apar_total_sunlit;
        r.apar_total_shaded[k] = e.par.apar_total_shaded;
        r.an_sunlit[k] = e.an_sunlit;
        r.an_shaded[k] = e.an_shaded;
        r.formulation[k] = e.formulation;
        r.environment_fingerprint[k] = e.environment_fingerprint;
    });

    r.execution = cpu_execution_record(backend::ExecutionWorkflow::photosynthesis_process_static,
                                       "embree.cpu.photosynthesis_process_static");
    fill_process_provenance(r.execution, contract);
    return r;
}

}  // namespace tarn::embree
