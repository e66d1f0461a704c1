/*
 * Evaluates or solves the energy balance of each element on the processor and starts the coupled
 * process that uses it. The entry point wraps the scene with its renderer in one adapter and the
 * element pass in another, then gives both to the shared driver in backend. The element pass ends
 * in the solve function here, where each iteration reads and writes only its own index, so the
 * order of elements does not matter.
 */
#include "embree/processes/energy_balance_process.h"

#include <cstdint>
#include <stdexcept>

#include "common/physiology/surface_energy_element.h"

namespace tarn::embree {

using backend::EnergyBalanceElementResult;
using backend::EnergyBalanceProcessRequestView;

namespace {

// An element costs 0.1 to 0.3 us, and on a shared, loaded machine a team's
// start and barrier cost a scheduler time slice or two (15 to 30 ms measured):
// below this many elements one thread finishes first
// (bench/energy_balance_kernel_sizes.cpp).
constexpr int64_t kParallelSurfaceElements = int64_t{1} << 17;

}  // namespace

EnergyBalanceElementResult solve_energy_balance_elements(const EnergyBalanceProcessRequestView& v,
                                                         const std::vector<float>& temperature,
                                                         const std::vector<float>& absorbed_shortwave,
                                                         const std::vector<float>& absorbed_longwave, bool solve) {
    // Checked before the cast to size_t, where a negative count would wrap to a huge size for the
    // resize calls.
    if (v.n_elements < 1) throw std::invalid_argument("energy balance n_elements must be positive");
    const auto n = static_cast<std::size_t>(v.n_elements);
    EnergyBalanceElementResult r;
    // The columns get their full length before the parallel region, so no vector grows while
    // threads write to it.
    for (std::vector<float>* column :
         {&r.temperature, &r.net_radiation, &r.sensible_heat, &r.latent_heat, &r.emitted_longwave})
        column->resize(n);
    r.converged.resize(n);
    const physiology::SurfaceNewtonSettings newton{solve, v.newton_max_iterations, v.newton_tolerance};
    // With the threshold at 1 << 17, a count of 131072 starts a team and 131071 runs on the
    // calling thread.
    const int64_t count = v.n_elements;
#pragma omp parallel for schedule(static) if (count >= kParallelSurfaceElements)
    for (int64_t k = 0; k < count; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // Shortwave and longwave enter as one sum; air temperature and vapor pressure are single
        // values shared by all elements.
        const physiology::SurfaceEnergyInputs inputs{absorbed_shortwave[i] + absorbed_longwave[i],
                                                     v.emissivity.data[i],
                                                     v.sidedness.data[i],
                                                     v.sensible_derivative.data[i],
                                                     v.latent_coefficient.data[i],
                                                     v.ground_heat.data[i],
                                                     v.air_temperature,
                                                     v.vapor_pressure};
        const physiology::SurfaceEnergyElement e =
            physiology::surface_energy_element(v.active.data[i] != 0, temperature[i], inputs, newton);
        r.temperature[i] = e.temperature;
        r.net_radiation[i] = e.net_radiation;
        r.sensible_heat[i] = e.sensible_heat;
        r.latent_heat[i] = e.latent_heat;
        r.emitted_longwave[i] = e.emitted_longwave;
        r.converged[i] = e.converged;
    }
    return r;
}

backend::EnergyBalanceProcessResult execute_energy_balance_process(EmbreeSceneManager& scene,
                                                                   const EnergyBalanceProcessRequestView& view,
                                                                   const EnergyBalanceRender& render) {
    CpuCoupledScene cpu_scene(scene, render);
    // This adapter keeps only a pointer to the view, set by its prepare method, so prepare has to
    // run before the first element pass.
    CpuEnergyBalanceElements elements(scene);
    return backend::execute_energy_balance_process(cpu_scene, elements, view);
}

}  // namespace tarn::embree
