#pragma once
// The energy-balance process on the processor: its element pass (one OpenMP
// region over the elements) and the entry point, which runs the process on
// the scene with its single-band renders.

#include <vector>

#include "common/process/energy_balance_process.h"
#include "embree/processes/cpu_coupled_scene.h"
#include "embree/processes/cpu_process_backend.h"

namespace tarn::embree {

// The element kernel over all elements at the field `temperature`, with the
// given absorbed shortwave and longwave totals: each active element solved
// for its temperature (`solve`) or evaluated at it. One OpenMP region.
backend::EnergyBalanceElementResult solve_energy_balance_elements(const backend::EnergyBalanceProcessRequestView& view,
                                                                  const std::vector<float>& temperature,
                                                                  const std::vector<float>& absorbed_shortwave,
                                                                  const std::vector<float>& absorbed_longwave,
                                                                  bool solve);

class CpuEnergyBalanceElements final : public CpuProcessBackend<backend::EnergyBalanceElements> {
public:
    explicit CpuEnergyBalanceElements(const EmbreeSceneManager& scene) : CpuProcessBackend(scene, nullptr) {}

    void prepare_energy_balance_elements(const backend::EnergyBalanceProcessRequestView& view) override {
        view_ = &view;
    }
    backend::EnergyBalanceElementResult energy_balance_elements(const std::vector<float>& temperature,
                                                                const std::vector<float>& absorbed_shortwave,
                                                                const std::vector<float>& absorbed_longwave,
                                                                bool solve) override {
        return solve_energy_balance_elements(*view_, temperature, absorbed_shortwave, absorbed_longwave, solve);
    }

private:
    const backend::EnergyBalanceProcessRequestView* view_ = nullptr;
};

// `render` stands for render_energy_balance.
backend::EnergyBalanceProcessResult execute_energy_balance_process(
    EmbreeSceneManager& scene, const backend::EnergyBalanceProcessRequestView& view,
    const EnergyBalanceRender& render = EnergyBalanceRender(render_energy_balance));

}  // namespace tarn::embree
