// The energy-balance process on the device: the shortwave given or traced
// once, then the coupling loop, whose per-element step is the closure shader
// over Buffers made for the call. The request's emissivities and the coupled
// temperatures stay published in the scene; a failure puts the scene's
// primitive thermal state back as it was.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/process/energy_balance_process_packaging.h"
#include "common/process/energy_balance_process_shortwave.h"
#include "vulkan/processes/energy_balance_process.h"
#include "vulkan/passes/common/field_program_contract.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_execution.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/processes/primitive_thermal_rollback.h"
#include "vulkan/processes/radiative_temperature_coupling.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

using backend::EnergyBalanceAbsorbedShortwave;
using backend::EnergyBalanceElementResult;
using backend::EnergyBalanceProcessRequestView;
using backend::EnergyBalanceProcessResult;

constexpr const char* kProcessShader = "energy_balance_process.spv";
constexpr uint32_t kGroupSize = 128;

std::vector<float> copy_of(const backend::RequestBuffer<float>& b) { return {b.data, b.data + b.count}; }

// Given per face, or traced once from the sun and the sky with the elements'
// albedos (the trace returns arriving irradiance).
EnergyBalanceAbsorbedShortwave absorbed_shortwave(VulkanSceneManager& scene, const EnergyBalanceProcessRequestView& v,
                                                  const SingleBandTrace& trace) {
    if (v.precomputed_shortwave) return backend::given_absorbed_shortwave(v);
    SingleBandTraceCall call;
    call.band_type = 0;
    call.n_samples = v.n_samples;
    call.sun_irradiance = v.sw_direct;
    call.sky_diffuse_radiance = v.sw_diffuse_radiance;
    call.sun_direction = {v.sun_dir_x, v.sun_dir_y, v.sun_dir_z};
    call.sw_albedos = copy_of(v.sw_albedo);
    const EnergyBalanceFaces faces = trace(scene, call);
    return backend::absorbed_arriving_shortwave(v, faces.first, faces.second);
}

}  // namespace

void VulkanSceneManager::create_energy_balance_process_pipeline() {
    energy_balance_process_pipeline_.ensure(0, resolve_shader_path(trace_shader_, kProcessShader));
}

// The closure step: the 15 Buffers of the call, the shortwave uploaded on
// the first step, two arrays up and two down per solving step.
class EnergyBalanceClosureStep {
public:
    EnergyBalanceClosureStep(VulkanSceneManager& scene, const PassPipelines& pipelines,
                             const EnergyBalanceProcessRequestView& v, std::vector<float> shortwave)
        : context_(scene.context()), pipelines_(pipelines), v_(v), shortwave_(std::move(shortwave)) {
        const std::string& pass = pipelines.layout_description().calls.pass;
        const auto n = static_cast<std::size_t>(v.n_elements);
        std::vector<uint32_t> active(n);
        for (std::size_t i = 0; i < n; ++i) active[i] = v.active.data[i] != 0 ? 1u : 0u;
        buffers_.reserve(15);
        buffers_.push_back(pass_input_buffer(context_, active, pass));
        for (int k = 0; k < 3; ++k) buffers_.push_back(pass_zero_buffer(context_, n * sizeof(float), pass));
        for (const backend::RequestBuffer<float>* input :
             {&v.emissivity, &v.sidedness, &v.sensible_derivative, &v.latent_coefficient, &v.ground_heat})
            buffers_.push_back(pass_input_buffer(context_, *input, pass));
        for (int k = 0; k < 6; ++k) buffers_.push_back(pass_zero_buffer(context_, n * sizeof(float), pass));
        set_.emplace(pipelines, buffers_);
    }

    EnergyBalanceElementResult operator()(const std::vector<float>& t, const std::vector<float>& longwave,
                                          bool solving) {
        if (v_.n_elements < 1) throw std::invalid_argument("energy balance n_elements must be positive");
        const auto n = static_cast<std::size_t>(v_.n_elements);
        buffers_[1].upload(t.data(), n * sizeof(float));
        if (!shortwave_written_) {
            buffers_[2].upload(shortwave_.data(), n * sizeof(float));
            shortwave_written_ = true;
        }
        buffers_[3].upload(longwave.data(), n * sizeof(float));
        const EnergyBalanceProcessPushConstants push{v_.n_elements, solving ? v_.newton_max_iterations : 0,
                                                     v_.newton_tolerance, v_.air_temperature, v_.vapor_pressure};
        submit_one_dispatch(context_, pipelines_, *set_, linear_dispatch_grid(n, kGroupSize), &push);
        EnergyBalanceElementResult r;
        r.temperature = download_values<float>(buffers_[9], n);
        if (!solving) {
            r.net_radiation = download_values<float>(buffers_[10], n);
            r.sensible_heat = download_values<float>(buffers_[11], n);
            r.latent_heat = download_values<float>(buffers_[12], n);
            r.emitted_longwave = download_values<float>(buffers_[13], n);
        }
        const std::vector<uint32_t> flags = download_values<uint32_t>(buffers_[14], n);
        r.converged.resize(n);
        for (std::size_t i = 0; i < n; ++i) r.converged[i] = flags[i] != 0 ? 1 : 0;
        return r;
    }

private:
    const VulkanContext& context_;
    const PassPipelines& pipelines_;
    const EnergyBalanceProcessRequestView& v_;
    std::vector<float> shortwave_;
    bool shortwave_written_ = false;
    std::vector<Buffer> buffers_;
    std::optional<PassDescriptorSet> set_;
};

EnergyBalanceProcessResult VulkanSceneManager::execute_energy_balance_process(
    const EnergyBalanceProcessRequestView& v, const SingleBandTrace& trace) {
    v.validate();
    compile_material_fields();
    std::optional<FieldProgramSelection> contract;
    if (field_program_requirements_) {
        const std::string radiation = energy_balance_shader_file(energy_balance_uses_constant_variant());
        contract = check_field_program_contract_with_source(
            *this, native_artifact_source_identity(trace_shader_, {kProcessShader, radiation}));
    }
    if (v.n_elements <= 0) throw std::invalid_argument("energy balance n_elements must be positive");
    if (v.n_elements != n_primitives()) throw std::invalid_argument("energy balance element count must match the scene");

    PrimitiveThermalRollback rollback(*this);
    set_primitive_emissivities(copy_of(v.emissivity));
    if (energy_balance_process_pipeline_.pipeline() == VK_NULL_HANDLE) create_energy_balance_process_pipeline();
    v.validate();
    const SingleBandTrace& traced = trace ? trace : SingleBandTrace(trace_single_band);
    EnergyBalanceAbsorbedShortwave sw = absorbed_shortwave(*this, v, traced);
    EnergyBalanceClosureStep step(*this, energy_balance_process_pipeline_, v, sw.total);

    physiology::RadiativeTemperatureCouplingResult<EnergyBalanceElementResult> state;
    state.temperature = copy_of(v.initial_temperature);
    const LongwaveCoupling lw{v.n_samples, v.sky_lw_radiance, v.emissivity.data, v.sidedness.data};
    const physiology::CouplingSettings settings{v.active.data, v.max_iterations, v.convergence_tolerance, v.damping};
    run_radiative_temperature_coupling(*this, traced, lw, settings, state, step);

    EnergyBalanceProcessResult out = backend::package_energy_balance_process_result(
        v, sw, state,
        vulkan_execution_record(backend::ExecutionWorkflow::energy_balance_process,
                                "vulkan.slang.energy_balance_process"));
    if (contract) fill_provenance(out.execution, *contract);
    rollback.keep_changes();
    return out;
}

}  // namespace tarn::vulkan
