// The energy-balance process on the device: its element pass is the closure
// shader over Buffers made for the call (the shortwave uploaded on the first
// step, two arrays up and two down per solving step); its contract is that
// of the closure and the single-band shaders.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/process/energy_balance_process.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/passes/common/field_program_contract.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/processes/energy_balance_process.h"
#include "vulkan/processes/vulkan_coupled_scene.h"
#include "vulkan/processes/vulkan_process_backend.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

using backend::EnergyBalanceElementResult;
using backend::EnergyBalanceProcessRequestView;

constexpr const char* kProcessShader = "energy_balance_process.spv";
constexpr uint32_t kGroupSize = 128;

// The 15 Buffers of the call.
class EnergyBalanceClosureStep {
public:
    // Buffers are pushed in binding order: 0 active flags, 1 temperature, 2 shortwave, 3 longwave,
    // 4 to 8 the fixed inputs, 9 to 13 the float results and 14 the converged flags. The context,
    // pipelines and request are kept by reference and must outlive the step.
    EnergyBalanceClosureStep(const VulkanContext& context, const PassPipelines& pipelines,
                             const EnergyBalanceProcessRequestView& v)
        : context_(context), pipelines_(pipelines), v_(v) {
        const std::string& pass = pipelines.layout_description().calls.pass;
        const auto n = static_cast<std::size_t>(v.n_elements);
        std::vector<uint32_t> active(n);
        // The flags go up as one 32-bit word per element, and any nonzero value becomes 1.
        for (std::size_t i = 0; i < n; ++i) active[i] = v.active.data[i] != 0 ? 1u : 0u;
        buffers_.reserve(15);
        buffers_.push_back(pass_input_buffer(context_, active, pass));
        for (int k = 0; k < 3; ++k) buffers_.push_back(pass_zero_buffer(context_, n * sizeof(float), pass));
        for (const backend::RequestBuffer<float>* input :
             {&v.emissivity, &v.sidedness, &v.sensible_derivative, &v.latent_coefficient, &v.ground_heat})
            buffers_.push_back(pass_input_buffer(context_, *input, pass));
        // Bindings 9 to 14. The flags at 14 are 32-bit words, the same size as a float, so one
        // byte count serves them all.
        for (int k = 0; k < 6; ++k) buffers_.push_back(pass_zero_buffer(context_, n * sizeof(float), pass));
        // Built last, once all 15 Buffers it binds exist.
        set_.emplace(pipelines, buffers_);
    }

    // One step: uploads the arrays, dispatches and reads back. With solving true only temperature
    // and converged are filled, and the four balance terms stay empty; with false the shader gets
    // 0 iterations and those terms are read as well.
    EnergyBalanceElementResult operator()(const std::vector<float>& t, const std::vector<float>& shortwave,
                                          const std::vector<float>& longwave, bool solving) {
        if (v_.n_elements < 1) throw std::invalid_argument("energy balance n_elements must be positive");
        const auto n = static_cast<std::size_t>(v_.n_elements);
        buffers_[1].upload(t.data(), n * sizeof(float));
        // Later calls ignore their shortwave argument, so it must hold the same values through the
        // life of the step; temperature and longwave go up each time.
        if (!shortwave_written_) {
            buffers_[2].upload(shortwave.data(), n * sizeof(float));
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
    bool shortwave_written_ = false;
    // A Buffer's index is its binding number. set_ is declared after it and so is destroyed first.
    std::vector<Buffer> buffers_;
    std::optional<PassDescriptorSet> set_;
};

}  // namespace

class VulkanEnergyBalanceElements final : public VulkanProcessBackend<backend::EnergyBalanceElements> {
public:
    using VulkanProcessBackend::VulkanProcessBackend;

    // Names the sources this process depends on: the closure shader and the radiation shader,
    // chosen by whether the scene uses the constant variant, along with the trace shader.
    backend::FieldProgramSelection check_field_program_contract() override {
        const std::string radiation =
            VulkanSceneManager::energy_balance_shader_file(scene_.energy_balance_uses_constant_variant());
        return vulkan::check_field_program_contract_with_source(
            scene_, native_artifact_source_identity(scene_.trace_shader(), {kProcessShader, radiation}));
    }
    // Must run before the first energy_balance_elements call, which dereferences view_. Only the
    // address of the request is kept, so the request has to stay alive through the steps. The
    // pipeline is made on first use and then stays with the scene.
    void prepare_energy_balance_elements(const EnergyBalanceProcessRequestView& v) override {
        if (scene_.energy_balance_process_pipeline_.pipeline() == VK_NULL_HANDLE)
            scene_.create_energy_balance_process_pipeline();
        view_ = &v;
    }
    // The Buffers are made on the first step.
    EnergyBalanceElementResult energy_balance_elements(const std::vector<float>& temperature,
                                                       const std::vector<float>& absorbed_shortwave,
                                                       const std::vector<float>& absorbed_longwave,
                                                       bool solve) override {
        // Emplaced once, so later steps reuse the Buffers, the descriptor set and the uploaded
        // shortwave.
        if (!step_) step_.emplace(scene_.context(), scene_.energy_balance_process_pipeline_, *view_);
        return (*step_)(temperature, absorbed_shortwave, absorbed_longwave, solve);
    }

private:
    const EnergyBalanceProcessRequestView* view_ = nullptr;
    std::optional<EnergyBalanceClosureStep> step_;
};

void VulkanSceneManager::create_energy_balance_process_pipeline() {
    energy_balance_process_pipeline_.ensure(0, resolve_shader_path(trace_shader_, kProcessShader));
}

// The shared driver gets both adapters as locals, so the Buffers of the call are released on
// return and also when an exception unwinds.
backend::EnergyBalanceProcessResult VulkanSceneManager::execute_energy_balance_process(
    const EnergyBalanceProcessRequestView& v, const SingleBandTrace& trace) {
    VulkanCoupledScene scene(*this, trace);
    VulkanEnergyBalanceElements elements(*this);
    return backend::execute_energy_balance_process(scene, elements, v);
}

}  // namespace tarn::vulkan
