#include "vulkan/processes/vulkan_turbid_energy_balance.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/validation/request_validators.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/processes/vulkan_turbid_radiation.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/turbid/turbid_domain_buffers.h"

namespace tarn::vulkan {
namespace {

constexpr uint32_t kBindings = 9;
enum Slot : uint32_t { kOwners, kShortwave, kLongwave, kSunlit, kShaded, kResults, kConverged, kChange, kSlots };
constexpr uint32_t kResultValues = 8;

template <class T>
std::vector<T> values(const requests::ArrayView<T>& a) {
    return a.data == nullptr ? std::vector<T>{} : std::vector<T>(a.data, a.data + a.size);
}

std::vector<GpuTurbidEnergyBalanceOwner> owner_records(const backend::OwnedTurbidEnergyBalanceRequest& r) {
    std::vector<GpuTurbidEnergyBalanceOwner> records;
    for (const backend::TurbidEnergyBalanceOwnerParameters& o : r.owners)
        records.push_back({o.transport_medium_id, o.transport_instance_id, o.active != 0 ? 1u : 0u, o.emissivity,
                           o.sidedness, o.leaf_width, o.stomata_sides, o.sensible_derivative, o.latent_coefficient,
                           o.ground_heat, o.ground_heat_fraction});
    return records;
}

}  // namespace

backend::TurbidLeafRRTResult trace_turbid_leaf_rrt_on_device(VulkanSceneManager& scene,
                                                             const requests::LeafRRTRequest& q) {
    TurbidLeafRRTGpuRequest r;
    r.positions = values(q.positions);
    r.normals = values(q.normals);
    r.medium_ids = values(q.medium_ids);
    r.instance_ids = values(q.instance_ids);
    r.active_medium_offsets = values(q.active_medium_offsets);
    r.active_medium_ids = values(q.active_medium_ids);
    r.active_instance_ids = values(q.active_instance_ids);
    r.n_bands = q.n_bands;
    r.rays_per_sample = q.rays_per_sample;
    r.max_depth = q.max_depth;
    r.sun_irradiance = values(q.sun_irradiance);
    // No sun is a sun of no irradiance to the device pass.
    if (r.sun_irradiance.empty()) r.sun_irradiance.assign(static_cast<std::size_t>(std::max(q.n_bands, 0)), 0.0f);
    r.sky_diffuse_radiance = values(q.sky_diffuse_radiance);
    r.sky_directional_table = values(q.sky_directional_table);
    r.medium_reflectance = values(q.medium_reflectance);
    r.medium_back_reflectance = values(q.medium_back_reflectance);
    r.medium_transmittance = values(q.medium_transmittance);
    r.thermal_mode = q.thermal_mode;
    r.instance_lw_radiance = values(q.instance_lw_radiance);
    r.instance_emissivity = values(q.instance_emissivity);
    const auto primitive_values = static_cast<std::size_t>(std::max(q.n_primitive_values, 0));
    if (q.primitive_temperatures != nullptr)
        r.primitive_temperatures.assign(q.primitive_temperatures, q.primitive_temperatures + primitive_values);
    if (q.primitive_emissivities != nullptr)
        r.primitive_emissivities.assign(q.primitive_emissivities, q.primitive_emissivities + primitive_values);
    r.sun_dir_x = q.sun_direction.x;
    r.sun_dir_y = q.sun_direction.y;
    r.sun_dir_z = q.sun_direction.z;
    r.seed_word = turbid_radiation_seed_word(q.seed);
    return scene.run_turbid_leaf_rrt_gpu(r);
}

void run_turbid_coupling_kernel_on_device(VulkanSceneManager& scene, backend::TurbidEnergyBalanceCoupling& c,
                                          backend::TurbidCouplingKernel kernel) {
    const uint64_t n = c.n, owners = c.r.owners.count;
    const TurbidDomainBuffers* domain = scene.turbid_domain_buffers(c.resident.domain_id);
    if (domain == nullptr || domain->owner_offsets == nullptr)
        throw std::runtime_error("Resident Vulkan TurbidDomain has no device owner table. No fallback was performed.");

    TurbidSamplePass& pass = scene.turbid_energy_balance_pass();
    const std::vector<GpuTurbidEnergyBalanceOwner> records = owner_records(c.r);
    pass.put(kOwners, records.data(), records.size());
    static_assert(sizeof(backend::TurbidEnergyBalanceBranchFluxes) == 2 * sizeof(float));
    pass.put(kShortwave, c.shortwave.data(), n);
    std::vector<float> longwave(n), results(kResultValues * n);
    std::vector<uint32_t> converged(n);
    for (uint64_t k = 0; k < n; ++k) {
        const backend::TurbidEnergyBalanceSampleResult& s = c.results[k];
        longwave[k] = s.absorbed_longwave;
        const float row[kResultValues] = {s.temperature_sunlit,   s.temperature_shaded,     s.sensible_heat_sunlit,
                                          s.sensible_heat_shaded, s.latent_heat_sunlit,     s.latent_heat_shaded,
                                          s.emitted_longwave_sunlit, s.emitted_longwave_shaded};
        std::copy(row, row + kResultValues, results.begin() + static_cast<std::ptrdiff_t>(kResultValues * k));
        converged[k] = s.converged;
    }
    pass.put(kLongwave, longwave.data(), n);
    pass.put(kSunlit, c.sunlit.data(), n);
    pass.put(kShaded, c.shaded.data(), n);
    pass.put(kResults, results.data(), results.size());
    pass.put(kConverged, converged.data(), n);
    pass.grow(kChange, 4 * n);
    pass.ensure(scene.trace_shader());

    std::vector<const Buffer*> bound{domain->owner_offsets.get()};
    for (uint32_t s = kOwners; s < kSlots; ++s) bound.push_back(&pass.slot(s));
    {
        const PassDescriptorSet set(pass.pipelines(), bound);
        const TurbidEnergyBalanceAssemblePushConstants push{static_cast<uint32_t>(n),
                                                            static_cast<uint32_t>(owners),
                                                            kernel == backend::TurbidCouplingKernel::kSolve ? 0u : 1u,
                                                            c.r.air_temperature,
                                                            c.r.vapor_pressure,
                                                            static_cast<uint32_t>(c.r.newton_max_iterations),
                                                            c.r.newton_tolerance,
                                                            c.r.damping,
                                                            c.r.convergence_tolerance};
        scene.context().immediate_submit([&](VkCommandBuffer cmd) { pass.record(cmd, set, push, n); });
    }

    c.sunlit = download_values<float>(pass.slot(kSunlit), n);
    c.shaded = download_values<float>(pass.slot(kShaded), n);
    c.change = download_values<float>(pass.slot(kChange), n);
    results = download_values<float>(pass.slot(kResults), kResultValues * n);
    converged = download_values<uint32_t>(pass.slot(kConverged), n);
    for (uint64_t k = 0; k < n; ++k) {
        backend::TurbidEnergyBalanceSampleResult& s = c.results[k];
        const float* row = results.data() + kResultValues * k;
        s.temperature_sunlit = row[0];
        s.temperature_shaded = row[1];
        s.sensible_heat_sunlit = row[2];
        s.sensible_heat_shaded = row[3];
        s.latent_heat_sunlit = row[4];
        s.latent_heat_shaded = row[5];
        s.emitted_longwave_sunlit = row[6];
        s.emitted_longwave_shaded = row[7];
        s.converged = converged[k] != 0 ? 1 : 0;
    }
}

TurbidSamplePass& VulkanSceneManager::turbid_energy_balance_pass() {
    if (!turbid_energy_balance_)
        turbid_energy_balance_ = std::make_unique<TurbidSamplePass>(
            context_, "turbid energy balance assemble", "turbid_energy_balance_assemble.spv", kBindings,
            sizeof(TurbidEnergyBalanceAssemblePushConstants), kSlots);
    return *turbid_energy_balance_;
}

void VulkanSceneManager::destroy_turbid_energy_balance_assemble_pipeline() noexcept {
    if (turbid_energy_balance_) turbid_energy_balance_->pipelines().release();
}

}  // namespace tarn::vulkan
