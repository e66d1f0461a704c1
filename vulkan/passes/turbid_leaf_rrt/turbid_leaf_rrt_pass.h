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
    float sun_dir_x = 0.0f, sun_dir_y = 0.0f, sun_dir_z = 1.0f;
    uint32_t seed_word = 0;  // the stream's sequence is seed_word * 7919 + 17
};

inline constexpr uint32_t kTurbidLeafRRTStorageBuffers = 41;  // bindings 1 to 41
inline constexpr uint32_t kTurbidLeafRRTPushBytes = 88;
// Ray walks of one submission: Ctrl-C is looked for between submissions.
inline constexpr uint64_t kTurbidLeafRRTRaysPerBatch = 1u << 16;

class TurbidLeafRRTPass {
public:
    explicit TurbidLeafRRTPass(const VulkanContext& context);

    // Checks the request (before any Buffer), runs the field-program
    // contract, packs, dispatches and reads the five outputs back. No
    // samples: five empty vectors, nothing else checked.
    backend::TurbidLeafRRTResult run(VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& request,
                                     FieldProgramSelection* contract);

    PassPipelines& pipelines() noexcept { return pipelines_; }

private:
    PassPipelines pipelines_;
    std::array<Buffer, kTurbidLeafRRTStorageBuffers> slots_{};
};

// The request's checks, in their order; the scene's tables are only read.
void check_turbid_leaf_rrt_request(const VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r);

}  // namespace tarn::vulkan
