#include "embree/processes/energy_balance_process.h"

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "common/physiology/surface_energy_element.h"
#include "common/process/energy_balance_process_packaging.h"
#include "common/process/energy_balance_process_shortwave.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/shared/field_program_check.h"
#include "embree/processes/scene_coupling.h"

namespace tarn::embree {
namespace {

using backend::EnergyBalanceAbsorbedShortwave;
using backend::EnergyBalanceElementResult;
using backend::EnergyBalanceProcessRequestView;
using backend::EnergyBalanceProcessResult;

std::vector<float> copy_of(const backend::RequestBuffer<float>& b) { return {b.data, b.data + b.count}; }

// Given per face, or rendered once from the sun and the sky with the
// elements' albedos.
EnergyBalanceAbsorbedShortwave absorbed_shortwave(const EmbreeSceneManager& scene,
                                                  const EnergyBalanceProcessRequestView& v,
                                                  const EnergyBalanceRender& render) {
    if (v.precomputed_shortwave) return backend::given_absorbed_shortwave(v);
    const auto n = static_cast<std::size_t>(v.n_elements);
    requests::EnergyBalanceRequest request;
    request.n_samples = v.n_samples;
    request.band_type = requests::kEnergyBalanceShortwave;
    request.sun_irradiance = {&v.sw_direct, 1, 1, {1, 0, 0}};
    request.sky_diffuse_radiance = {&v.sw_diffuse_radiance, 1, 1, {1, 0, 0}};
    request.sun_direction = {v.sun_dir_x, v.sun_dir_y, v.sun_dir_z};
    request.sw_albedos = {v.sw_albedo.data, static_cast<int64_t>(n), 1, {static_cast<int64_t>(n), 0, 0}};
    const EnergyBalanceResult r = render(scene, request);
    return backend::absorbed_arriving_shortwave(v, r.top, r.bottom);
}

}  // namespace

EnergyBalanceElementResult solve_energy_balance_elements(const EnergyBalanceProcessRequestView& v,
                                                         const std::vector<float>& temperature,
                                                         const std::vector<float>& absorbed_shortwave,
                                                         const std::vector<float>& absorbed_longwave, bool solve) {
    if (v.n_elements < 1) throw std::invalid_argument("energy balance n_elements must be positive");
    const auto n = static_cast<std::size_t>(v.n_elements);
    EnergyBalanceElementResult r;
    for (std::vector<float>* column :
         {&r.temperature, &r.net_radiation, &r.sensible_heat, &r.latent_heat, &r.emitted_longwave})
        column->resize(n);
    r.converged.resize(n);
    const physiology::SurfaceNewtonSettings newton{solve, v.newton_max_iterations, v.newton_tolerance};
    const int64_t count = v.n_elements;
#pragma omp parallel for schedule(static)
    for (int64_t k = 0; k < count; ++k) {
        const auto i = static_cast<std::size_t>(k);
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

EnergyBalanceProcessResult execute_energy_balance_process(EmbreeSceneManager& scene,
                                                          const EnergyBalanceProcessRequestView& v,
                                                          const EnergyBalanceRender& render) {
    v.validate();
    std::optional<FieldProgramSelection> contract;
    if (scene.field_program_requirements()) contract = check_field_program_contract(scene, false);
    if (v.n_elements <= 0) throw std::invalid_argument("energy balance n_elements must be positive");
    if (v.n_elements != scene.n_primitives())
        throw std::invalid_argument("energy balance element count must match the scene");

    PrimitiveThermalRollback rollback(scene);
    scene.set_primitive_emissivities(copy_of(v.emissivity));
    v.validate();
    EnergyBalanceAbsorbedShortwave sw = absorbed_shortwave(scene, v, render);

    physiology::RadiativeTemperatureCouplingResult<EnergyBalanceElementResult> state;
    state.temperature = copy_of(v.initial_temperature);
    scene.set_primitive_temperatures(state.temperature);
    const LongwavePass pass{render, v.n_samples, v.sky_lw_radiance, v.emissivity.data, v.sidedness.data};
    const auto elements = [&](bool solve) {
        return [&, solve](const std::vector<float>& t) {
            return solve_energy_balance_elements(v, t, sw.total, state.absorbed_longwave, solve);
        };
    };
    const physiology::CouplingSettings settings{v.active.data, v.max_iterations, v.convergence_tolerance, v.damping};
    couple_in_scene(scene, pass, settings, state, elements(true), elements(false));

    EnergyBalanceProcessResult out = backend::package_energy_balance_process_result(
        v, sw, state,
        cpu_execution_record(backend::ExecutionWorkflow::energy_balance_process, "embree.cpu.energy_balance_process"));
    if (contract) fill_provenance(out.execution, *contract);
    rollback.keep_changes();
    return out;
}

}  // namespace tarn::embree
