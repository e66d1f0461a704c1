#pragma once
// The energy-balance process, whichever backend traces and solves it: every
// scene primitive is a surface whose temperature closes its energy budget
// while it exchanges longwave radiation with all the others. The request's
// emissivities and the coupled temperatures are published into the scene;
// when the process fails the scene's primitive thermal state is put back as
// it was.

#include <vector>

#include "common/process/coupled_process_scene.h"
#include "common/process/energy_balance_process_request_view.h"
#include "common/process/energy_balance_process_result.h"
#include "common/process/process_backend.h"

namespace tarn::backend {

// The element pass of the process (its contract is that of the program that
// runs it).
class EnergyBalanceElements : public ProcessBackend {
public:
    // Readies the pass for the request (a device pipeline); no element work.
    virtual void prepare_energy_balance_elements(const EnergyBalanceProcessRequestView& request) = 0;
    // Every active element at the field `temperature`, with the given
    // absorbed shortwave and longwave totals, solved for its temperature
    // (`solve`) or evaluated at it; inactive elements keep theirs. The
    // shortwave is the same on every call of a run.
    virtual EnergyBalanceElementResult energy_balance_elements(const std::vector<float>& temperature,
                                                               const std::vector<float>& absorbed_shortwave,
                                                               const std::vector<float>& absorbed_longwave,
                                                               bool solve) = 0;

protected:
    ~EnergyBalanceElements() = default;
};

// The view is validated before any work and again once the emissivities are
// published.
EnergyBalanceProcessResult execute_energy_balance_process(CoupledProcessScene& scene,
                                                          EnergyBalanceElements& elements,
                                                          const EnergyBalanceProcessRequestView& view);

}  // namespace tarn::backend
