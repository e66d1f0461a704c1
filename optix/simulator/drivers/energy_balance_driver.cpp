// The single-band energy-balance driver: one launch index per (triangle slot
// of a mesh, instance, ray) accumulates what each primitive face receives;
// long runs go in launch batches.
// The result buffers are kept between calls and reallocated only when the
// primitive count changes; every request check runs before any upload.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "common/scene/request_scene_reads.h"
#include "common/validation/requests/thermal_request_checks.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/drivers/built_scene_check.h"
#include "optix/simulator/drivers/energy_balance_geometry.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {
namespace {

void release(void*& pointer) noexcept {
    if (pointer != nullptr) cuda::release(pointer);
    pointer = nullptr;
}

// Frees `pointer` and allocates `bytes` of it anew.
void reallocate(void*& pointer, std::size_t bytes, const char* step) {
    release(pointer);
    check_cuda(cuda::allocate(&pointer, bytes), step);
}

}  // namespace

void Simulator::free_energy_balance() noexcept {
    for (void** p : {&eb_.top, &eb_.bottom, &eb_.albedos}) release(*p);
    eb_.primitives = -1;
    eb_.albedo_count = -1;
}

Simulator::EnergyBalanceFaces Simulator::run_energy_balance_device(SceneManager& scene,
                                                                   const requests::EnergyBalanceRequest& request,
                                                                   const SceneData* data) {
    require_built_scene(scene);
    scene.check_spectral_reads(HostScene::SpectralReads::materials_and_media);  // its light comes with the request
    if (data == nullptr) check_scene_reads(scene, request);  // a process's launch record brings its own state
    init();
    init_eb_pipeline();
    build_sbt_eb(HitGroupDataList(scene.get_hitgroup_data()));
    const std::int32_t n = scene.n_primitives();
    if (n <= 0) throw std::runtime_error("run_energy_balance: scene has 0 primitives");
    if (request.n_samples <= 0) throw std::runtime_error("run_energy_balance: n_samples must be > 0");
    // A shorter table would be read past its end by the device program.
    if (request.sw_albedos.given() && request.sw_albedos.size != n)
        throw std::runtime_error("run_energy_balance: sw_albedos must have n_primitives values");
    // The value rules every backend shares (finite, non-negative, albedos in
    // [0, 1], a usable sun direction), on a copy that settles the direction.
    requests::EnergyBalanceRequest r = request;
    validation::check_energy_balance_request(r, n);

    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    if (n != eb_.primitives) {
        eb_.primitives = -1;
        reallocate(eb_.top, bytes, "eb top alloc");
        reallocate(eb_.bottom, bytes, "eb bot alloc");
        eb_.primitives = n;
    }
    check_cuda(cuda::fill_zero(eb_.top, bytes), "eb top zero");
    check_cuda(cuda::fill_zero(eb_.bottom, bytes), "eb bot zero");

    const SceneData scene_data = data != nullptr ? *data : scene.get_scene_data();
    if (buffers_.params == nullptr) allocate_buffers(1, std::max<std::int32_t>(1, scene_data.band_count));
    if (r.sw_albedos.given()) {
        if (r.sw_albedos.size != eb_.albedo_count) {
            eb_.albedo_count = -1;
            reallocate(eb_.albedos, bytes, "eb sw_albedos alloc");
            eb_.albedo_count = r.sw_albedos.size;
        }
        check_cuda(cuda::copy_to_device(eb_.albedos, r.sw_albedos.data, bytes), "eb sw_albedos upload");
    }

    const auto address = [](const void* pointer) { return reinterpret_cast<DevicePointer>(pointer); };
    LaunchParams params{};
    params.scene = scene_data;
    params.eb_band_type = r.band_type;
    params.samples_per_element = r.n_samples;
    params.sun_irradiance = r.sun_irradiance.given() ? r.sun_irradiance.data[0] : 0.0f;
    params.sky_diffuse_radiance = r.sky_diffuse_radiance.given() ? r.sky_diffuse_radiance.data[0] : 0.0f;
    params.sky_longwave_radiance = r.sky_lw_radiance;
    params.sun_direction[0] = r.sun_direction.x;
    params.sun_direction[1] = r.sun_direction.y;
    params.sun_direction[2] = r.sun_direction.z;
    params.eb_top = address(eb_.top);
    params.eb_bottom = r.two_sided ? address(eb_.bottom) : 0;
    params.eb_albedos = r.sw_albedos.given() ? address(eb_.albedos) : 0;
    check_cuda(cuda::copy_to_device(buffers_.params, &params, kLaunchParamsBytes), "params eb");
    if (scene_data.instance_count == 0 || scene_data.max_mesh_triangles == 0)
        refuse_scene_without_geometry("run_energy_balance", scene);
    launch_batches(pipeline(PipelineVariant::energy_balance), table(PipelineVariant::energy_balance), params,
                   scene_data.max_mesh_triangles, scene_data.instance_count, static_cast<unsigned>(r.n_samples),
                   context().stream, {"params eb", "launch eb", "sync eb"});
    return {eb_.top, r.two_sided ? eb_.bottom : nullptr, n};
}

void Simulator::run_energy_balance(SceneManager& scene, const requests::EnergyBalanceRequest& request,
                                   std::vector<float>& top, std::vector<float>& bottom) {
    const EnergyBalanceFaces faces = run_energy_balance_device(scene, request);
    const std::size_t n = static_cast<std::size_t>(faces.primitives);
    top.resize(n);
    check_cuda(cuda::copy_to_host(top.data(), faces.top, n * sizeof(float)), "download eb top");
    bottom.clear();
    if (faces.bottom != nullptr) {
        bottom.resize(n);
        check_cuda(cuda::copy_to_host(bottom.data(), faces.bottom, n * sizeof(float)), "download eb bot");
    }
}

}  // namespace tarn::optix
