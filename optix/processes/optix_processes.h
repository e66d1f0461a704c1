#pragma once
// The plant, energy-balance and SIF processes on the OptiX backend: the
// shared drivers (common/process/) with the module's CUDA kernels as their
// element passes and its single-band energy-balance launch as the coupled
// processes' trace. Scenes are optional where the process only checks the
// field-program contract when the host set requirements.

#include <functional>

#include "common/process/absorbed_par_request_view.h"
#include "common/process/absorbed_par_result.h"
#include "common/process/dynamic_photosynthesis_process_result.h"
#include "common/process/dynamic_photosynthesis_request_view.h"
#include "common/process/energy_balance_process_request_view.h"
#include "common/process/energy_balance_process_result.h"
#include "common/process/mesh_sif_source_assembly_request_view.h"
#include "common/process/mesh_sif_source_assembly_result.h"
#include "common/process/photosynthesis_process_request_view.h"
#include "common/process/photosynthesis_process_result.h"
#include "common/process/physiology_request_view.h"
#include "common/process/physiology_result.h"
#include "common/process/sif_process_request_view.h"
#include "common/process/sif_process_result.h"
#include "common/process/sif_source_assembly_request_view.h"
#include "common/process/sif_source_assembly_result.h"
#include "common/requests/energy_balance_request.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {

// The radiation step of the coupled processes: per primitive the irradiance
// arriving on the top and bottom faces (tests put a failing one in place).
using ProcessRadiation = std::function<void(Simulator&, SceneManager&, const requests::EnergyBalanceRequest&,
                                            std::vector<float>& top, std::vector<float>& bottom)>;

backend::PhysiologyResult solve_physiology(Simulator& simulator, const backend::PhysiologyRequestView& view);
backend::AbsorbedParResult extract_absorbed_par(Simulator& simulator, const SceneManager* scene,
                                                const backend::AbsorbedParRequestView& view);
backend::PhotosynthesisProcessResult execute_photosynthesis_process_static(
    Simulator& simulator, const SceneManager* scene, const backend::PhotosynthesisProcessRequestView& view);
backend::DynamicPhotosynthesisProcessResult execute_photosynthesis_process_dynamic(
    Simulator& simulator, SceneManager& scene, const backend::DynamicPhotosynthesisProcessRequestView& view,
    const ProcessRadiation& radiation = nullptr);
backend::EnergyBalanceProcessResult execute_energy_balance_process(Simulator& simulator, SceneManager& scene,
                                                                   const backend::EnergyBalanceProcessRequestView& view,
                                                                   const ProcessRadiation& radiation = nullptr);

backend::SifProcessResult finalize_sif_process(Simulator& simulator, const SceneManager& scene,
                                               const backend::SifProcessRequestView& view);
backend::SifSourceAssemblyResult assemble_sif_source(Simulator& simulator,
                                                     const backend::SifSourceAssemblyRequestView& view);
backend::MeshSifSourceAssemblyResult assemble_mesh_sif_source(Simulator& simulator,
                                                              const backend::MeshSifSourceAssemblyRequestView& view);

}  // namespace tarn::optix
