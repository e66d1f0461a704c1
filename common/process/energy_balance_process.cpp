/*
 * Runs one energy-balance request from validation to packaged result. The absorbed shortwave is
 * settled once, before the loop; the coupling then receives two element steps, one that solves for
 * temperatures and one that evaluates the fluxes at them. Everything from publishing the
 * emissivities to filling the provenance happens under a rollback guard, which is released as the
 * last act before returning.
 */
#include "common/process/energy_balance_process.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/physiology/radiative_temperature_coupling.h"
#include "common/process/energy_balance_process_packaging.h"
#include "common/process/energy_balance_process_shortwave.h"
#include "common/process/scene_coupling.h"
#include "common/validation/emitting_temperatures.h"

namespace tarn::backend {
namespace {

std::vector<float> copy_of(const RequestBuffer<float>& b) { return {b.data, b.data + b.count}; }

// Given per face, or traced once from the sun and the sky with the elements'
// albedos (the trace returns arriving irradiance).
EnergyBalanceAbsorbedShortwave absorbed_shortwave(CoupledProcessScene& scene, const EnergyBalanceProcessRequestView& v) {
    // Shortwave given per face needs no trace, so the sun, sky and albedo settings stay unused on
    // this path.
    if (v.precomputed_shortwave) return given_absorbed_shortwave(v);
    ProcessTraceCall call;
    call.shortwave = true;
    call.n_samples = v.n_samples;
    call.sun_irradiance = v.sw_direct;
    call.sky_diffuse_radiance = v.sw_diffuse_radiance;
    call.sun_direction = {v.sun_dir_x, v.sun_dir_y, v.sun_dir_z};
    call.sw_albedo = {v.sw_albedo.data, static_cast<uint64_t>(v.n_elements)};
    const ProcessTraceFaces faces = scene.trace(call);
    return absorbed_arriving_shortwave(v, faces.top, faces.bottom);
}

}  // namespace

EnergyBalanceProcessResult execute_energy_balance_process(CoupledProcessScene& scene,
                                                          EnergyBalanceElements& elements,
                                                          const EnergyBalanceProcessRequestView& v) {
    v.validate();
    // Obtained before the scene is touched, so a failure here leaves nothing to restore.
    const std::optional<FieldProgramSelection> contract =
        process_field_program_contract(elements, ContractUse::when_required);
    if (v.n_elements <= 0) throw std::invalid_argument("energy balance n_elements must be positive");
    // Emissivities and temperatures are matched to primitives by index, so the two counts have to
    // be equal.
    if (v.n_elements != scene.n_primitives())
        throw std::invalid_argument("energy balance element count must match the scene");
    // The first longwave pass emits from the start temperatures (the solve keeps the ones it finds
    // within [200, 350] K).
    validation::require_emitting_temperatures(
        v.initial_temperature.data, static_cast<std::size_t>(v.initial_temperature.count),
        [](std::size_t i) { return "energy balance element " + std::to_string(i) + " initial_temperature"; });

    // Must be constructed before the first publish, since it has to know the thermal state as it
    // was.
    ProcessThermalRollback rollback(scene);
    scene.publish_primitive_emissivities(copy_of(v.emissivity));
    elements.prepare_energy_balance_elements(v);
    v.validate();
    EnergyBalanceAbsorbedShortwave sw = absorbed_shortwave(scene, v);

    physiology::RadiativeTemperatureCouplingResult<EnergyBalanceElementResult> state;
    state.temperature = copy_of(v.initial_temperature);
    const LongwaveCoupling lw{v.n_samples, v.sky_lw_radiance, v.emissivity.data, v.sidedness.data};
    // Builds one callback per mode. `solve` is captured by value because the parameter is gone
    // once `step` returns; `sw` and `state` are captured by reference, so each call reads the
    // absorbed longwave that `state` holds at that moment.
    const auto step = [&](bool solve) {
        return [&, solve](const std::vector<float>& t) {
            return elements.energy_balance_elements(t, sw.total, state.absorbed_longwave, solve);
        };
    };
    const physiology::CouplingSettings settings{v.active.data, v.max_iterations, v.convergence_tolerance, v.damping};
    // The two steps have the same type, so swapping them would still compile: the solving one goes
    // first, the evaluating one second.
    couple_in_scene(scene, lw, settings, state, step(true), step(false));

    // Packaging moves columns out of `sw` and `state`; neither may be read after this call.
    EnergyBalanceProcessResult out = package_energy_balance_process_result(
        v, sw, state, elements.execution_record(ExecutionWorkflow::energy_balance_process, "energy_balance_process"));
    fill_process_provenance(out.execution, contract);
    // Comes after packaging and provenance so that an exception from either still restores the
    // scene.
    rollback.keep_changes();
    return out;
}

}  // namespace tarn::backend
