#pragma once
// The turbid leaf radiative transfer on the device: for every leaf sample
// and band, the radiation absorbed by the leaf's two faces, their direct
// parts and the sample's sunlit probability, from host arrays. The pass
// owns its pipeline and its grow-only workspace.

#include <array>
#include <cstdint>
#include <vector>

#include "common/contract/field_program_selection.h"
#include "common/results/turbid_leaf_rrt_result.h"
#include "common/turbid/processes/turbid_radiation_transport.h"
#include "vulkan/device/buffer.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

class VulkanSceneManager;
using backend::FieldProgramSelection;

// The arguments as the Python method takes them; positions and normals hold
// three floats per sample.
struct TurbidLeafRRTGpuRequest {
    std::vector<float> positions, normals;
    std::vector<int32_t> medium_ids, instance_ids;
    std::vector<int32_t> active_medium_offsets, active_medium_ids, active_instance_ids;
    int32_t n_bands = 0;
    int32_t rays_per_sample = 64;
    int32_t max_depth = 8;
    std::vector<float> sun_irradiance, sky_diffuse_radiance, sky_directional_table;
    std::vector<float> medium_reflectance, medium_back_reflectance, medium_transmittance;
    bool thermal_mode = false;
    std::vector<float> instance_lw_radiance, instance_emissivity;
    // Per primitive, each in place of the scene's when given (a solve's own
    // sources, not yet published).
    std::vector<float> primitive_temperatures, primitive_emissivities;
    float sun_dir_x = 0.0f, sun_dir_y = 0.0f, sun_dir_z = 1.0f;
    uint32_t seed_word = 0;  // the stream's sequence is seed_word * 7919 + 17
};

inline constexpr uint32_t kTurbidLeafRRTStorageBuffers = 41;  // bindings 1 to 41
inline constexpr uint32_t kTurbidLeafRRTPushBytes = 104;
// Ray walks of one submission: Ctrl-C is looked for between submissions.
inline constexpr uint64_t kTurbidLeafRRTRaysPerBatch = 1u << 16;
// Rays one invocation walks in a submission: an invocation walks its cell's
// rays one after another, so a request of few cells would otherwise make a
// submission of long serial walks (1024 of a small leaf cube's took 1.5 s on
// a CPU device, all of it past a Ctrl-C).
inline constexpr uint64_t kTurbidLeafRRTRaysPerCellPerBatch = 1u << 8;

class TurbidRadiationAssembly;

// The samples of a committed domain: its device records and owner offsets,
// and the owners' transport to spread over them.
struct TurbidLeafRRTResidentSamples {
    const Buffer* domain_samples = nullptr;
    const Buffer* domain_owners = nullptr;
    const backend::TurbidRadiationOwnerTransport* transport = nullptr;
    uint32_t n_samples = 0;
    uint32_t n_owners = 0;
    // Longwave inputs already on the device, each optional: per instance
    // (used when both are given, in place of the request's vectors) and per
    // primitive (each in place of the scene's).
    const Buffer* instance_lw_radiance = nullptr;
    const Buffer* instance_emissivity = nullptr;
    const Buffer* temperatures = nullptr;
    const Buffer* emissivities = nullptr;
    // The process that runs the pass, named in its owner refusals.
    const char* process = "Turbid radiation";
};

// The five outputs of a resident pass, left in the assembly's workspace
// (band-major, as the host pass returns them); valid until a later call
// grows those slots.
struct TurbidLeafRRTDeviceResult {
    const Buffer* absorbed_top = nullptr;
    const Buffer* absorbed_bottom = nullptr;
    const Buffer* direct_top = nullptr;
    const Buffer* direct_bottom = nullptr;
    const Buffer* sunlit_probability = nullptr;
};

class TurbidLeafRRTPass {
public:
    explicit TurbidLeafRRTPass(const VulkanContext& context);

    // Checks the request (before any Buffer), runs the field-program
    // contract, packs, dispatches and reads the five outputs back. No
    // samples: five empty vectors, nothing else checked.
    backend::TurbidLeafRRTResult run(VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& request,
                                     FieldProgramSelection* contract);

    // The same transfer over a committed domain's samples, which never pass
    // through the host: phase 0 of the assembly spreads the owners over the
    // samples, then the transfer runs with `settings` (its per-sample
    // arrays and medium optics unused: the optics are the transport's).
    // Checks, then the owners against the scene's instances and media,
    // before any Buffer.
    TurbidLeafRRTDeviceResult run_resident(VulkanSceneManager& scene, TurbidRadiationAssembly& assembly,
                                           const TurbidLeafRRTGpuRequest& settings,
                                           const TurbidLeafRRTResidentSamples& samples);

    // The transfer from host samples with longwave inputs already on the
    // device (each of `longwave` in place of bindings 28 to 31 where given),
    // the results left in the pass's workspace until its next run. Checks as
    // run does; the caller ran the contract. Needs at least one sample.
    TurbidLeafRRTDeviceResult run_device(VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& request,
                                         const std::array<const Buffer*, 4>& longwave);

    PassPipelines& pipelines() noexcept { return pipelines_; }

private:
    // The scene's tables packed and the push record of `n` samples; every
    // refusal of the packing comes here, before any Buffer.
    struct Plan;
    Plan plan(VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r, uint32_t n) const;
    // The plan, the optics and lights into the workspace, then the batches
    // over the samples whose tables (bindings 10 to 16) and outputs (23 to
    // 27) are `sample_tables` and `outputs`, the outputs zeroed first.
    // `longwave`, where given, stands for bindings 28 to 31.
    void trace(VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r, Plan& plan,
               const std::array<const Buffer*, 7>& sample_tables, const std::array<const Buffer*, 5>& outputs,
               const std::array<const Buffer*, 4>& longwave = {});

    // The request's samples into the workspace, then the trace into the
    // workspace's outputs.
    void trace_host_samples(VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r, Plan& plan,
                            const std::array<const Buffer*, 4>& longwave);

    PassPipelines pipelines_;
    std::array<Buffer, kTurbidLeafRRTStorageBuffers> slots_{};
};

// A walk that could not be followed leaves its fault, negated, in the
// absorbed top: raised as the processor raises it.
void raise_turbid_leaf_rrt_faults(const std::vector<float>& absorbed_top);

// The request's checks, in their order; the scene's tables are only read.
void check_turbid_leaf_rrt_request(const VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r);
// The resident pass's checks, in their order, and its owners' against the
// scene.
void check_resident_turbid_leaf_rrt(const VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r,
                                    const TurbidLeafRRTResidentSamples& samples);

}  // namespace tarn::vulkan
