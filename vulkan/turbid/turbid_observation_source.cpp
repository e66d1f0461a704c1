/*
 * Computes the front and back source spectra of a field's cells with one kernel run three times in
 * a single submission: it places samples, sums their emission and turns the sums into means.
 * Host-side lists are validated and uploaded first, and the intermediate places, weights and sums
 * live in scratch buffers made for each call. Each pass reads what the one before it wrote, so
 * their order and the barriers between them are essential.
 */
#include "vulkan/turbid/turbid_observation_source.h"

#include <limits>
#include <stdexcept>

#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/turbid/pinned_turbid_kernel.h"

namespace tarn::vulkan {
namespace {

// Has to agree with the kernel's own workgroup size, since the dispatch grid is derived from it:
// 1,000 invocations need 16 groups.
constexpr uint32_t kGroupSize = 64;
constexpr uint32_t kThermal = 1;
constexpr uint64_t kBins = 32;

// Pushed to the kernel as plain numbers, so the values are shared with the shader and cannot be
// renumbered here alone.
enum Mode : uint32_t { kPlace = 0, kSum = 1, kMean = 2 };

}  // namespace

PassLayout turbid_observation_source_layout() {
    // The 17 bindings are the caller's ten buffers, three uploaded lists and four scratch buffers.
    return {{"Turbid observation source"}, false, 17, sizeof(TurbidObservationSourcePushConstants)};
}

void check_turbid_observation_source_inputs(const TurbidObservationSourceInputs& in) {
    if (in.kind == 0 || in.bands.empty() || in.sample_count == 0 || in.cell_count == 0) {
        throw std::invalid_argument("invalid Vulkan Turbid observation source");
    }
    const uint64_t bands = in.bands.size();
    // Any other nonzero kind is held to the SIF rules.
    if (in.kind == kThermal) {
        if (in.emissivity.size() != 1 && in.emissivity.size() != bands) {
            throw std::invalid_argument("invalid Vulkan thermal emissivity");
        }
    } else if (in.excitation_count == 0 || in.first_matrix.size() != bands * in.excitation_count ||
               in.second_matrix.size() != in.first_matrix.size()) {
        throw std::invalid_argument("invalid Vulkan SIF source matrices");
    }
    // Both products stay below 2^64: the counts are 32-bit and the bands a host list.
    constexpr uint64_t kWords = std::numeric_limits<uint32_t>::max();
    // The band test comes first and also makes the later cast to 32 bits exact. For 1,000,000
    // cells, 100 bands give 3.2 billion invocations and pass; 200 bands give 6.4 billion, above
    // 4,294,967,295, and are refused.
    if (bands > kWords || uint64_t{in.cell_count} * kBins * bands > kWords ||
        uint64_t{in.owner_count} * kBins * bands > kWords) {
        throw std::overflow_error("Vulkan Turbid observation source dispatch overflow");
    }
}

void assemble_turbid_observation_source_vulkan(const VulkanContext& context, PassPipelines& pipelines,
                                               const std::string& shader_path,
                                               const TurbidObservationSourceBuffers& buffers,
                                               const TurbidObservationSourceInputs& in) {
    check_turbid_observation_source_inputs(in);
    const std::string& pass = pipelines.layout_description().calls.pass;
    const uint64_t bands = in.bands.size();
    const uint64_t rows = uint64_t{in.cell_count} * kBins;
    const bool thermal = in.kind == kThermal;
    // Thermal: the emissivity of every band, and a single 0 in the second
    // matrix's place.
    std::vector<float> first = in.first_matrix;
    // A single emissivity is repeated so that the kernel can index by band in both cases: 0.98
    // with 3 bands becomes 0.98, 0.98, 0.98.
    if (thermal) first = in.emissivity.size() == bands ? in.emissivity : std::vector<float>(bands, in.emissivity.front());
    const std::vector<float> second = thermal ? std::vector<float>{0.0f} : in.second_matrix;
    Buffer band_buffer = pass_input_buffer(context, in.bands, pass);
    Buffer first_buffer = pass_input_buffer(context, first, pass);
    Buffer second_buffer = pass_input_buffer(context, second, pass);
    Buffer places = pass_storage_buffer(context, uint64_t{in.sample_count} * 4, pass);
    // Zeroed so that entries no sample contributes to read as zero. With 10 cells and 4 bands
    // there are 320 rows, hence 2,560 bytes of weights and 10,240 bytes for each sums buffer.
    Buffer weights = pass_zero_buffer(context, rows * 8, pass);
    Buffer front_sums = pass_zero_buffer(context, rows * bands * 8, pass);
    Buffer back_sums = pass_zero_buffer(context, rows * bands * 8, pass);

    ensure_pinned_turbid_pipeline(context, pipelines, shader_path, "turbid_observation_source");
    // The position in this list is the binding number, so it must follow the kernel's
    // declarations.
    const PassDescriptorSet set(
        pipelines, std::vector<const Buffer*>{buffers.samples, buffers.values, buffers.sunlit_absorbed,
                                              buffers.shaded_absorbed, buffers.owner_offsets, buffers.cells,
                                              buffers.owner_bounds, buffers.bins, &band_buffer, &first_buffer,
                                              &second_buffer, buffers.front, buffers.back, &places, &weights,
                                              &front_sums, &back_sums});
    TurbidObservationSourcePushConstants push{};
    push.kind = in.kind;
    push.sample_count = in.sample_count;
    push.cell_count = in.cell_count;
    push.band_count = static_cast<uint32_t>(bands);
    push.excitation_count = in.excitation_count;
    push.owner_count = in.owner_count;
    push.static_yield_override = in.static_yield_override;
    context.immediate_submit([&](VkCommandBuffer cmd) {
        bind_pass(cmd, pipelines, set);
        // Changes only the mode between passes; each recording keeps its own copy of the push
        // constants.
        const auto run = [&](Mode mode, uint64_t invocations) {
            push.mode = mode;
            push_record(cmd, pipelines, push);
            dispatch(cmd, linear_dispatch_grid(invocations, kGroupSize));
        };
        run(kPlace, in.sample_count);
        barrier_dispatch_to_dispatch(cmd);
        // Sized by owners rather than cells, unlike the mean pass, which has one invocation per
        // cell, bin and band.
        run(kSum, uint64_t{in.owner_count} * kBins * bands);
        barrier_dispatch_to_dispatch(cmd);
        run(kMean, rows * bands);
        // The caller downloads the front and back buffers straight after this submission.
        barrier_dispatch_to_host(cmd);
    });
}

}  // namespace tarn::vulkan
