/*
 * Keeps one set of device Buffers alive across repeated solves. The constructor allocates all of
 * them, uploads the fixed inputs and records where those came from; each execute checks the shape
 * and mode, uploads the changing arrays, clears the outputs, dispatches once and downloads. The
 * helper lists fix the order of the fixed inputs, and both the uploads and the address comparison
 * in takes_fixed_inputs_of go through them. Since runs share the Buffers, they must not overlap.
 */
#include "vulkan/processes/physiology_workspace.h"

#include <stdexcept>
#include <string>

#include "common/validation/request_validators.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/processes/plant_process_pipelines.h"

namespace tarn::vulkan {
namespace {

constexpr uint32_t kGroupSize = 128;

// Bindings of "physiology.spv".
enum Binding : std::size_t {
    // The bindings between the named ones are reached by offset: 3 to 9 from kCo2, 11 to 13 from
    // kAn, 18 to 24 from kAirTemperature, 26 and 27 from kTemperatureOut.
    kApar = 0,
    kTemperature = 1,
    kCo2 = 2,
    kAn = 10,
    kConverged = 14,
    kShortwave = 15,
    kLongwave = 16,
    kAirTemperature = 17,
    kTemperatureOut = 25,
    kLatentOut = 28,
};

// The length comes from the array, so it must fit the Buffer allocated for it.
void upload(Buffer& b, const backend::RequestBuffer<float>& values) {
    b.upload(values.data, values.count * sizeof(float));
}

// The arrays the workspace takes once: leaf parameters, then the air and the
// leaf geometry of energy mode.
std::vector<const backend::RequestBuffer<float>*> parameter_arrays(const backend::PhysiologyRequestView& r) {
    // The order is that of the bindings: co2 goes to 2, and quantum_yield, the eighth, to 2 + 7 =
    // 9.
    return {&r.co2,  &r.relative_humidity, &r.vcmax25,           &r.jmax25,
            &r.rd25, &r.ball_berry_slope,  &r.ball_berry_intercept, &r.quantum_yield};
}
std::vector<const backend::RequestBuffer<float>*> environment_arrays(const backend::PhysiologyRequestView& r) {
    // Likewise bindings 17 to 24, from air_temperature to stomata_sides.
    return {&r.air_temperature, &r.vapor_pressure, &r.pressure,   &r.wind,
            &r.emissivity,      &r.sidedness,      &r.leaf_width, &r.stomata_sides};
}

// Eight addresses, or sixteen in energy mode, in the order of the uploads.
std::vector<const float*> fixed_array_addresses(const backend::PhysiologyRequestView& r) {
    std::vector<const float*> out;
    for (const auto* a : parameter_arrays(r)) out.push_back(a->data);
    if (r.dynamic_energy_balance)
        for (const auto* a : environment_arrays(r)) out.push_back(a->data);
    return out;
}

}  // namespace

PhysiologyRun PhysiologyRun::of(const backend::PhysiologyRequestView& r) {
    PhysiologyRun run;
    run.n_elements = r.n_elements;
    run.n_bands = r.n_bands;
    run.dynamic_energy_balance = r.dynamic_energy_balance;
    run.solve_temperature = r.solve_temperature;
    run.return_outputs = r.return_outputs;
    run.apar = r.apar;
    run.temperature = r.temperature;
    run.absorbed_shortwave = r.absorbed_shortwave;
    run.absorbed_longwave = r.absorbed_longwave;
    run.max_iterations = r.max_iterations;
    run.tolerance = r.tolerance;
    return run;
}

PhysiologyVulkanWorkspace::PhysiologyVulkanWorkspace(const VulkanContext& context, const PassPipelines& pipelines,
                                                     const backend::PhysiologyRequestView& fixed)
    : context_(context), pipelines_(pipelines) {
    if (fixed.n_elements < 1) throw std::invalid_argument("n_elements must be positive");
    if (fixed.n_bands < 1) throw std::invalid_argument("n_bands must be positive");
    n_ = static_cast<uint64_t>(fixed.n_elements);
    n_apar_ = backend::checked_size_product(n_, static_cast<uint64_t>(fixed.n_bands), "APAR");
    energy_mode_ = fixed.dynamic_energy_balance;
    const std::string& pass = pipelines.layout_description().calls.pass;
    const uint64_t bytes = n_ * sizeof(float);
    buffers_.reserve(kPhysiologyBindings);
    buffers_.push_back(pass_zero_buffer(context_, n_apar_ * sizeof(float), pass));
    // The energy bindings get Buffers in either mode, because the descriptor set covers all 29.
    for (std::size_t b = 1; b < kPhysiologyBindings; ++b) buffers_.push_back(pass_zero_buffer(context_, bytes, pass));
    const auto parameters = parameter_arrays(fixed);
    for (std::size_t k = 0; k < parameters.size(); ++k) upload(buffers_[kCo2 + k], *parameters[k]);
    if (energy_mode_) {
        const auto environment = environment_arrays(fixed);
        for (std::size_t k = 0; k < environment.size(); ++k) upload(buffers_[kAirTemperature + k], *environment[k]);
    }
    fixed_arrays_ = fixed_array_addresses(fixed);
    set_.emplace(pipelines_, buffers_);
}

// Compares addresses, not values: an equal copy elsewhere gives false. The arrays behind a match
// must therefore still hold what was uploaded.
bool PhysiologyVulkanWorkspace::takes_fixed_inputs_of(const backend::PhysiologyRequestView& request) const {
    return request.dynamic_energy_balance == energy_mode_ && fixed_array_addresses(request) == fixed_arrays_;
}

void PhysiologyVulkanWorkspace::execute(const PhysiologyRun& r, backend::PhysiologyResult& result) {
    // All checks come before the first upload, so a refused run has changed neither the Buffers
    // nor the result.
    if (r.n_elements < 1) throw std::invalid_argument("n_elements must be positive");
    if (static_cast<uint64_t>(r.n_elements) != n_)
        throw std::invalid_argument("physiology workspace shape does not match request");
    if (r.n_bands < 1) throw std::invalid_argument("n_bands must be positive");
    // With n_ already equal, this holds only for the same band count: 100 elements with 4 bands
    // give 400, with 5 bands 500.
    if (backend::checked_size_product(n_, static_cast<uint64_t>(r.n_bands), "APAR") != n_apar_)
        throw std::invalid_argument("physiology workspace shape does not match request");
    if (r.dynamic_energy_balance != energy_mode_)
        throw std::invalid_argument("physiology workspace cannot change energy-balance mode");

    upload(buffers_[kApar], r.apar);
    upload(buffers_[kTemperature], r.temperature);
    if (energy_mode_) {
        upload(buffers_[kShortwave], r.absorbed_shortwave);
        upload(buffers_[kLongwave], r.absorbed_longwave);
    }
    // The Buffers still hold the last run's outputs; clearing 10 to 14 and 25 to 28 keeps them
    // from showing through where the shader writes nothing.
    for (std::size_t b = kAn; b <= kConverged; ++b) buffers_[b].zero();
    for (std::size_t b = kTemperatureOut; b <= kLatentOut; ++b) buffers_[b].zero();

    const PhysiologyPushConstants push{r.n_elements,           r.n_bands, r.max_iterations, r.tolerance,
                                       energy_mode_ ? 1u : 0u, r.solve_temperature ? 1u : 0u};
    last_grid_ = linear_dispatch_grid(n_, kGroupSize);
    submit_one_dispatch(context_, pipelines_, *set_, last_grid_, &push);

    const std::vector<uint32_t> flags = download_values<uint32_t>(buffers_[kConverged], n_);
    result.converged.resize(n_);
    for (uint64_t i = 0; i < n_; ++i) result.converged[i] = flags[i] != 0 ? 1 : 0;
    auto read = [&](std::vector<float>& column, std::size_t binding) {
        column.resize(n_);
        buffers_[binding].download(column.data(), n_ * sizeof(float));
    };
    // Read even without return_outputs; leaving that off spares a run up to seven further
    // downloads.
    if (energy_mode_) read(result.temperature, kTemperatureOut);
    if (!r.return_outputs) return;
    read(result.an, kAn);
    read(result.gs, kAn + 1);
    read(result.ci, kAn + 2);
    read(result.phi_f, kAn + 3);
    if (energy_mode_) {
        read(result.net_radiation, kTemperatureOut + 1);
        read(result.sensible_heat, kTemperatureOut + 2);
        read(result.latent_heat, kTemperatureOut + 3);
    }
}

}  // namespace tarn::vulkan
