#pragma once
// What the flux and forward radiation passes share: their scene tables as
// Buffers, the field-program contract and variant of the flux shader
// family, and the batch loop that dispatches the photons and collects the
// shader's transport abort bits.

#include <cstdint>
#include <string>
#include <vector>

#include "vulkan/device/buffer.h"
#include "vulkan/passes/common/field_program_contract.h"
#include "vulkan/passes/photons/flux_pass_params.h"
#include "vulkan/passes/photons/photon_tallies.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_execution.h"
#include "vulkan/scene/scene_tables.h"

namespace tarn::vulkan {

class VulkanContext;

// The contract against the variant's shader file: artifact profile constant
// for the constant-profile variant, reconstructed otherwise.
struct PhotonPassContract {
    FluxVariantChoice variant;
    FieldProgramSelection selection;
};
PhotonPassContract photon_pass_contract(const VulkanSceneManager& scene);

// Binding numbers of the tables in the flux layout.
enum FluxTableBinding : uint32_t {
    kBindNormals = 1, kBindTriangles = 2, kBindMeshes = 3, kBindInstances = 4, kBindMaterials = 5,
    kBindSpectral = 6, kBindParams = 11, kBindBounds = 15, kBindPrimitiveOffsets = 16, kBindPositions = 17,
    kBindMedia = 18, kBindMediumIds = 19, kBindFieldDescriptors = 24, kBindOpticalProperties = 25,
    kBindTexcoords = 26, kBindTextures = 27, kBindTexels = 28, kBindTextureWavelengths = 29,
};

// Bindings of the layout the photon passes leave to a placeholder: their
// shader keeps the direct and diffuse splits in the sources' own elements of
// downwelling and grid.
inline constexpr uint32_t kUnusedPhotonBindings[] = {9, 10, 22, 23};

// The scene tables: normal-form instances, registered surfaces only (`pass`
// names the refusals).
SceneTables photon_scene_tables(const VulkanSceneManager& scene, const std::string& pass);

// The tables uploaded into Buffers; media and medium ids only when the scene
// has media, the texel and texture-wavelength tables with their one-zero
// placeholders.
struct PhotonSceneBuffers {
    std::vector<Buffer> buffers;          // kept alive for the call
    std::vector<BufferBinding> bindings;  // 29 entries, bindings 1-29; accumulators and params left null
    bool has_media = false;
};
PhotonSceneBuffers photon_scene_buffers(const VulkanContext& context, const SceneTables& tables,
                                        const std::string& pass);

// The parameter Buffer: the record, then the bands' tally scales.
Buffer photon_params_buffer(const VulkanContext& context, const std::vector<float>& band_scales,
                            const std::string& pass);

// Dispatches `num_photons` in batches of at most `batch_limit`: the batch
// size and first index written into `params` and the record uploaded into
// `params_buffer` before each batch, the abort and tally words read after it
// (the run stops at the first batch that reports an abort; a tally that
// passed its range throws, naming `pass`; `tallies` are drained when the
// shader asks), `progress` after each batch. Returns the abort bits;
// `dispatch_seconds` the time of the loop. The caller drains `tallies` once
// more after it.
uint32_t dispatch_photon_batches(const VulkanContext& context, const PassPipelines& pipelines, FluxVariant variant,
                                 const PassDescriptorSet& set, Buffer& params_buffer, FluxPassParams params,
                                 int64_t num_photons, uint32_t batch_limit, const ProgressCallback& progress,
                                 PhotonTallies& tallies, const std::string& pass, double& dispatch_seconds);

}  // namespace tarn::vulkan
