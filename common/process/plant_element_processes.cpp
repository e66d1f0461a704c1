/*
 * Runs each plant process in the same steps: validate the request, size the result's columns, let
 * the backend fill them in one pass, then attach the execution record. The kernels write through
 * plain addresses, so the sizing has to be finished before the pass starts. The absorbed PAR and
 * static photosynthesis processes also obtain a field program contract before validation and enter
 * it into the record at the end.
 */
#include "common/process/plant_element_processes.h"

#include <cstddef>
#include <optional>
#include <vector>

#include "common/physiology/environment_fingerprint.h"

namespace tarn::backend {

PhysiologyResult solve_physiology(PlantElementKernels& backend, const PhysiologyRequestView& request) {
    request.validate();
    // Cast only after validate, which refuses counts of 0 or below; a negative one would turn into
    // a huge size.
    const auto n = static_cast<std::size_t>(request.n_elements);
    // A coupling loop's solving steps read back only the converged flags and
    // the temperatures; the leaf outputs stay empty unless asked for.
    const bool leaf_outputs = request.return_outputs || !backend.leaf_outputs_on_request();
    PhysiologyResult result;
    result.converged.resize(n);
    if (leaf_outputs)
        for (std::vector<float>* column : {&result.an, &result.gs, &result.ci, &result.phi_f}) column->resize(n);
    if (request.dynamic_energy_balance) {
        // A non-empty temperature column is also the sign that columns_of reads as "has an energy
        // balance". With the balance on and no leaf outputs, just converged and temperature are
        // sized.
        result.temperature.resize(n);
        if (leaf_outputs)
            for (std::vector<float>* column : {&result.net_radiation, &result.sensible_heat, &result.latent_heat})
                column->resize(n);
    }
    backend.solve_physiology_elements(request, result);
    result.execution = backend.execution_record(ExecutionWorkflow::physiology_solver, "physiology_solver");
    return result;
}

AbsorbedParResult extract_absorbed_par(PlantElementKernels& backend, const AbsorbedParRequestView& request) {
    // Obtained before validate, so an error raised here comes ahead of any error in the request.
    const std::optional<FieldProgramSelection> contract =
        process_field_program_contract(backend, ContractUse::when_required);
    request.validate();
    const auto n = static_cast<std::size_t>(request.n_elements);
    AbsorbedParResult result;
    // resize fills new values with 0, which is what inactive elements keep.
    for (std::vector<float>* column : {&result.apar, &result.apar_total, &result.apar_sunlit, &result.apar_shaded,
                                       &result.apar_total_sunlit, &result.apar_total_shaded})
        column->resize(n);
    backend.absorbed_par_elements(request, result);
    result.execution =
        backend.execution_record(ExecutionWorkflow::absorbed_par_extraction, "absorbed_par_extraction");
    // After the assignment above, which would otherwise overwrite what is filled in here.
    fill_process_provenance(result.execution, contract);
    return result;
}

PhotosynthesisProcessResult execute_photosynthesis_process_static(PlantElementKernels& backend,
                                                                  const PhotosynthesisProcessRequestView& request) {
    const std::optional<FieldProgramSelection> contract =
        process_field_program_contract(backend, ContractUse::when_required);
    request.validate();
    const auto n = static_cast<std::size_t>(request.n_elements);
    PhotosynthesisProcessResult r;
    r.fingerprint_schema_version = physiology::kEnvironmentFingerprintSchemaVersion;
    for (std::vector<float>* column :
         {&r.temperature, &r.an, &r.gs, &r.phi_f, &r.apar, &r.apar_total, &r.temperature_sunlit, &r.temperature_shaded,
          &r.sunlit_fraction, &r.apar_sunlit, &r.apar_shaded, &r.apar_total_sunlit, &r.apar_total_shaded, &r.an_sunlit,
          &r.an_shaded})
        column->resize(n);
    r.active_mask.resize(n);
    r.converged.resize(n);
    // Starts at 0, whereas the result marks an inactive element with 255, so the pass has to write
    // this column for inactive elements too.
    r.formulation.resize(n);
    r.environment_fingerprint.resize(n);
    backend.static_photosynthesis_elements(request, r);
    r.execution =
        backend.execution_record(ExecutionWorkflow::photosynthesis_process_static, "photosynthesis_process_static");
    fill_process_provenance(r.execution, contract);
    return r;
}

}  // namespace tarn::backend
