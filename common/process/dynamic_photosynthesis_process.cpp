/*
 * Runs dynamic photosynthesis for a whole scene, alternating longwave traces with leaf
 * energy-budget solves until the temperatures agree, then builds the result from the coupled
 * state. The request's scalars are first widened into per-element columns that must outlive the
 * solves. When the request is conditional, sunlit and shaded leaves are evaluated at the coupled
 * temperatures and their blend replaces the element's fluxes. The scene's thermal state is changed
 * along the way and is put back if anything throws before the end.
 */
#include "common/process/dynamic_photosynthesis_process.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/physiology/surface_energy_element.h"
#include "common/process/coupled_process_outcome.h"
#include "common/process/physiology_request_view.h"
#include "common/process/physiology_result.h"
#include "common/process/plant_element_processes.h"
#include "common/process/scene_coupling.h"
#include "common/validation/emitting_temperatures.h"

namespace tarn::backend {
namespace {

// Copies a borrowed buffer so that the result owns its data. An empty buffer gives an empty
// vector, even with a null pointer, as adding zero to null is valid in C++.
template <class T>
std::vector<T> copy_of(const RequestBuffer<T>& b) {
    return {b.data, b.data + b.count};
}

// The request's air state as per-element columns, which the physiology
// solver takes, the quantum yield of leaves that may fluoresce, and the
// emissivities with 1 in place of the 0 an inactive element may have: the
// solver refuses 0, and nothing the result keeps of an inactive element
// depends on it (its temperature stays, its energy terms are cleared).
struct PhysiologyColumns {
    std::vector<float> co2, relative_humidity, pressure, wind, air_temperature, vapor_pressure, vpd, quantum_yield,
        emissivity;

    // Reads the request's arrays up to n_elements without checks of its own, so the request must
    // be validated first.
    explicit PhysiologyColumns(const DynamicPhotosynthesisProcessRequestView& v) {
        const auto n = static_cast<std::size_t>(v.n_elements);
        co2.assign(n, v.co2);
        relative_humidity.assign(n, v.relative_humidity);
        pressure.assign(n, v.pressure);
        wind.assign(n, v.wind);
        air_temperature.assign(n, v.air_temperature);
        vapor_pressure.assign(n, v.vapor_pressure);
        vpd.assign(n, 0.0f);
        quantum_yield.resize(n);
        emissivity.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const bool active = v.active.data[i] != 0;
            // Zero for an element that is inactive or not fluorescent, whatever yield the request
            // gives for it.
            quantum_yield[i] = active && v.fluorescent.data[i] != 0 ? v.quantum_yield.data[i] : 0.0f;
            // An active element's emissivity passes through unchanged. An inactive one with 0
            // becomes 1, while an inactive one with 0.95 keeps it.
            emissivity[i] = active || v.emissivity.data[i] > 0.0f ? v.emissivity.data[i] : 1.0f;
        }
    }
};

// Borrows the vector's storage, so the vector must outlive the buffer and must not be resized
// while the buffer is in use.
RequestBuffer<float> buffer_of(const std::vector<float>& values) { return {values.data(), values.size()}; }

// The solver's request at the field `temperature`: solving the leaf energy
// budgets (the loop and closure solves) or evaluating them there.
struct PhysiologySolve {
    PlantElementKernels& elements;
    const DynamicPhotosynthesisProcessRequestView& v;
    const PhysiologyColumns& columns;
    // Held by reference and turned into a buffer on each call, so a solve sees the values of the
    // latest longwave pass even if the vector was reallocated in between.
    const std::vector<float>& absorbed_longwave;

    PhysiologyResult operator()(const std::vector<float>& temperature, bool solve, RequestBuffer<float> apar,
                                RequestBuffer<float> shortwave) const {
        PhysiologyRequestView p;
        p.n_elements = v.n_elements;
        p.n_bands = 1;
        p.apar = apar;
        p.temperature = buffer_of(temperature);
        p.co2 = buffer_of(columns.co2);
        p.relative_humidity = buffer_of(columns.relative_humidity);
        p.vpd = buffer_of(columns.vpd);
        p.pressure = buffer_of(columns.pressure);
        p.wind = buffer_of(columns.wind);
        p.vcmax25 = v.vcmax25;
        p.jmax25 = v.jmax25;
        p.rd25 = v.rd25;
        p.ball_berry_slope = v.ball_berry_slope;
        p.ball_berry_intercept = v.ball_berry_intercept;
        p.quantum_yield = buffer_of(columns.quantum_yield);
        p.dynamic_energy_balance = true;
        p.solve_temperature = solve;
        // Outputs are asked for only when evaluating, because the coupling loop reads just the
        // temperatures and convergence flags of a solve.
        p.return_outputs = !solve;
        p.absorbed_shortwave = shortwave;
        p.absorbed_longwave = buffer_of(absorbed_longwave);
        p.air_temperature = buffer_of(columns.air_temperature);
        p.vapor_pressure = buffer_of(columns.vapor_pressure);
        p.emissivity = buffer_of(columns.emissivity);
        p.sidedness = v.sidedness;
        p.leaf_width = v.leaf_width;
        p.stomata_sides = v.stomata_sides;
        p.max_iterations = v.physiology_max_iterations;
        p.tolerance = v.physiology_tolerance;
        return solve_physiology(elements, p);
    }
};

// Sunlit and shaded parts at the coupled temperatures, blended by the sunlit
// fraction into the element's results. Inactive elements take no part: they
// keep the zeros they were given.
void add_sunlit_and_shaded(const DynamicPhotosynthesisProcessRequestView& v, const PhysiologySolve& solve,
                           DynamicPhotosynthesisProcessResult& out) {
    out.sunlit_fraction = copy_of(v.sunlit_fraction);
    out.apar_sunlit = copy_of(v.apar_sunlit);
    out.apar_shaded = copy_of(v.apar_shaded);
    // Both parts share the coupled temperatures and the absorbed longwave; only their PAR and
    // shortwave differ.
    PhysiologyResult sunlit = solve(out.temperature, false, v.apar_sunlit, v.shortwave_sunlit);
    PhysiologyResult shaded = solve(out.temperature, false, v.apar_shaded, v.shortwave_shaded);
    using Column = std::vector<float> PhysiologyResult::*;
    using Target = std::vector<float> DynamicPhotosynthesisProcessResult::*;
    // The energy terms are blended too, replacing those of the undivided leaf that the coupling
    // left in the result.
    const std::pair<Column, Target> blended[] = {
        {&PhysiologyResult::an, &DynamicPhotosynthesisProcessResult::an},
        {&PhysiologyResult::gs, &DynamicPhotosynthesisProcessResult::gs},
        {&PhysiologyResult::ci, &DynamicPhotosynthesisProcessResult::ci},
        {&PhysiologyResult::phi_f, &DynamicPhotosynthesisProcessResult::phi_f},
        {&PhysiologyResult::net_radiation, &DynamicPhotosynthesisProcessResult::net_radiation},
        {&PhysiologyResult::sensible_heat, &DynamicPhotosynthesisProcessResult::sensible_heat},
        {&PhysiologyResult::latent_heat, &DynamicPhotosynthesisProcessResult::latent_heat},
    };
    for (std::size_t i = 0; i < out.active_mask.size(); ++i) {
        if (out.active_mask[i] == 0) continue;
        // The fraction weighs the sunlit part: with f 0.25, a sunlit value of 8 and a shaded one
        // of 4 give 8 * 0.25 + 4 * 0.75 = 5.
        const float f = out.sunlit_fraction[i];
        for (const auto& [column, target] : blended)
            (out.*target)[i] = (sunlit.*column)[i] * f + (shaded.*column)[i] * (1.0f - f);
        // The flag is only ever lowered here, so an element whose coupling solve failed stays
        // unconverged even when both parts converge.
        if (sunlit.converged[i] == 0 || shaded.converged[i] == 0) out.element_converged[i] = 0;
    }
    // Moved only after the loop, which still reads an from both parts.
    out.temperature_sunlit = std::move(sunlit.temperature);
    out.temperature_shaded = std::move(shaded.temperature);
    out.an_sunlit = std::move(sunlit.an);
    out.an_shaded = std::move(shaded.an);
}

}  // namespace

DynamicPhotosynthesisProcessResult execute_photosynthesis_process_dynamic(
    CoupledProcessScene& scene, PlantElementKernels& elements, const DynamicPhotosynthesisProcessRequestView& v) {
    v.validate();
    if (v.n_elements <= 0) throw std::invalid_argument("dynamic photosynthesis n_elements must be positive");
    // Traces and published temperatures hold one value per primitive, so element i must be
    // primitive i.
    if (v.n_elements != scene.n_primitives())
        throw std::invalid_argument("dynamic photosynthesis element count must match the scene");
    // The first longwave pass emits from the start temperatures (the solve keeps the ones it finds
    // within [200, 350] K).
    validation::require_emitting_temperatures(
        v.initial_temperature.data, static_cast<std::size_t>(v.initial_temperature.count),
        [](std::size_t i) { return "dynamic photosynthesis element " + std::to_string(i) + " initial_temperature"; });

    // Taken before the first publication, so that a throw from here on restores the scene as it
    // was. The checks above throw without having touched it.
    ProcessThermalRollback rollback(scene);
    scene.publish_primitive_emissivities(copy_of(v.emissivity));
    v.validate();
    const PhysiologyColumns columns(v);
    physiology::RadiativeTemperatureCouplingResult<PhysiologyResult> state;
    state.temperature = copy_of(v.initial_temperature);

    // Bound to the state's longwave vector, which is still empty here; a longwave pass has to fill
    // it before each solve.
    const PhysiologySolve solve{elements, v, columns, state.absorbed_longwave};
    const LongwaveCoupling lw{v.n_samples, v.sky_lw_radiance, v.emissivity.data, v.sidedness.data};
    const physiology::CouplingSettings settings{v.active.data, v.max_iterations, v.convergence_tolerance, v.damping};
    couple_in_scene(
        scene, lw, settings, state,
        [&](const std::vector<float>& t) { return solve(t, true, v.apar, v.absorbed_shortwave); },
        [&](const std::vector<float>& t) { return solve(t, false, v.apar, v.absorbed_shortwave); });

    DynamicPhotosynthesisProcessResult out;
    PhysiologyResult& diagnostic = state.element_result;
    // Moves the temperatures, longwave and energy terms out of the state. The diagnostic reference
    // stays valid, and its an, gs, ci and phi_f columns are still there to be moved below.
    take_coupling_outcome(state, out);
    out.an = std::move(diagnostic.an);
    out.gs = std::move(diagnostic.gs);
    out.ci = std::move(diagnostic.ci);
    out.phi_f = std::move(diagnostic.phi_f);
    out.apar = copy_of(v.apar);
    out.active_mask = copy_of(v.active);
    const std::size_t n = out.temperature.size();
    out.emitted_longwave.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Uses the request's emissivity and not the substituted column, so an inactive element
        // with emissivity 0 emits 0. This comes before the skip below because inactive elements
        // report their emission as well.
        out.emitted_longwave[i] =
            physiology::surface_emission(v.emissivity.data[i], v.sidedness.data[i], out.temperature[i]);
        if (out.active_mask[i] != 0) continue;
        // The solver also ran on inactive elements, so its values for them are cleared here.
        out.phi_f[i] = out.ci[i] = out.gs[i] = out.an[i] = 0.0f;
        out.latent_heat[i] = out.sensible_heat[i] = out.net_radiation[i] = 0.0f;
        out.element_converged[i] = 0;
    }
    // Needs a new solve bound to the result's longwave, since the state's vector has been moved
    // from. It follows the clearing loop, whose zeros it leaves in place for inactive elements,
    // and precedes the final verdict, as it may lower convergence flags.
    if (v.conditional) add_sunlit_and_shaded(v, PhysiologySolve{elements, v, columns, out.absorbed_longwave}, out);
    // A coupling that converged is still reported as unconverged when the sunlit or shaded part of
    // one active element failed.
    out.converged = out.converged && active_elements_converged(out.active_mask, out.element_converged);
    out.execution =
        elements.execution_record(ExecutionWorkflow::photosynthesis_process_dynamic, "photosynthesis_process_dynamic");
    // Last step before returning, so that a failure while building the result still rolls the
    // scene back.
    rollback.keep_changes();
    return out;
}

}  // namespace tarn::backend
