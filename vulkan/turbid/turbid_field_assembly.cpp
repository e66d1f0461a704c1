/*
 * Builds an adaptive cell hierarchy for each owner's samples on the device and turns the result
 * into the host's output. One submission keys and sorts the samples, counts and places the cells,
 * writes them and fills their bins; the fill's size is computed on the device and read from the
 * status buffer. The host then checks the status before trusting any count, verifies owner ranges,
 * cells and parents, and only after that derives leaf marks, fallback statistics and the
 * integrated source. A failed check throws, so no partial output is returned.
 */
#include "vulkan/turbid/turbid_field_assembly.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "common/turbid/turbid_field_geometry.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/turbid/pinned_turbid_kernel.h"

namespace tarn::vulkan {
namespace {

constexpr uint32_t kGroupSize = 128;
// Parent value of a cell that has no parent; it ends each walk towards the ancestors.
constexpr uint32_t kRoot = backend::kTurbidRootParent;
// Top bit of the step word, set on the first step of each sorting stage. The bits below it carry
// the step's half size.
constexpr uint32_t kFlip = 0x80000000u;
// Floats per direction bin. The first decides whether a bin counts as populated, and the first two
// are multiplied for the integrated source.
constexpr uint32_t kBinFloats = 8;

// Selects the kernel's stage through the push constants, in the order the stages are recorded; one
// pipeline runs all six.
enum Mode : uint32_t { kKey = 1, kSortStep = 2, kCount = 3, kLayOut = 4, kWrite = 5, kFill = 6 };

// Read back byte for byte from the cell buffer, hence the size check below. The 64-bit path
// travels as two 32-bit words and is joined again on the host.
struct DeviceCell {
    uint32_t path_low;
    uint32_t path_high;
    uint32_t parent;
    uint32_t owner;
    uint32_t depth;
    uint32_t sample_count;
};
static_assert(sizeof(DeviceCell) == 24);

struct OwnerRange {
    uint32_t first_cell;
    uint32_t reserved_cells;
    uint32_t cell_count;
    uint32_t reserved;
};

// An error of 0 means success, 1 that the depth limit defeated the leaf sample cap, and anything
// else that the cell budget was too small. The counts are meaningful only without an error.
struct Status {
    uint32_t error;
    uint32_t counters[3];
    uint32_t produced;
    uint32_t fill_grid[3];  // the fill's workgroups, laid out on the device
};
// Comes to 20: 4 bytes of error, 12 of counters and 4 of produced. Vulkan requires an indirect
// offset to be a multiple of 4.
constexpr uint64_t kFillGridOffset = offsetof(Status, fill_grid);

// Shader writes before the next dispatch reads them, its indirect grid too,
// and the host.
void barrier_to_dispatch_indirect_and_host(VkCommandBuffer cmd) {
    VkMemoryBarrier b{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    b.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_INDIRECT_COMMAND_READ_BIT |
                      VK_ACCESS_HOST_READ_BIT;
    // Vulkan reads indirect arguments in the DRAW_INDIRECT stage even for compute dispatches, so
    // that stage must be named for the fill's grid.
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT |
                             VK_PIPELINE_STAGE_HOST_BIT,
                         0, 1, &b, 0, nullptr, 0, nullptr);
}

[[noreturn]] void invalid_output(const char* what) {
    throw std::runtime_error(std::string("Vulkan Turbid field produced ") + what);
}

// The dispatches of the whole assembly, each followed by a barrier.
void record(VkCommandBuffer cmd, const PassPipelines& pipelines, const PassDescriptorSet& set, const Buffer& status,
            const backend::TurbidFieldAssemblyInputs& in) {
    bind_pass(cmd, pipelines, set);
    TurbidFieldAssemblePushConstants push{};
    push.sample_count = in.sample_count;
    push.owner_count = in.owner_count;
    push.cell_capacity = in.cell_capacity;
    push.channels[0] = static_cast<uint32_t>(in.channels.source);
    push.channels[1] = static_cast<uint32_t>(in.channels.direct);
    push.channels[2] = static_cast<uint32_t>(in.channels.diffuse);
    push.leaf_cap = in.leaf_sample_cap;
    // Pushes the whole block again each time, so push.step must be set before a sorting run. At
    // least one invocation is dispatched even for a count of zero.
    const auto run = [&](uint32_t mode, uint64_t invocations) {
        push.mode = mode;
        push_record(cmd, pipelines, push);
        dispatch(cmd, linear_dispatch_grid(invocations > 0 ? invocations : 1, kGroupSize));
        barrier_to_dispatch_indirect_and_host(cmd);
    };
    run(kKey, in.sample_count);
    // All samples sorted by (owner, key, sample index): every owner's run
    // stays in its place, sorted. log2 stages of log2 steps each.
    if (in.sample_count > 1) {
        uint64_t padded = 1;
        while (padded < in.sample_count) padded *= 2;
        // A bitonic-style network over the count rounded up to a power of two. Five samples pad to
        // 8: size 2 runs half 1, size 4 runs 2 and 1, size 8 runs 4, 2 and 1, which makes 6
        // dispatches of 4 pairs. For size 2 the inner loop starts at 0 and is skipped.
        for (uint64_t size = 2; size <= padded; size *= 2) {
            push.step = static_cast<uint32_t>(size / 2) | kFlip;
            run(kSortStep, padded / 2);
            for (uint64_t half = size / 4; half >= 1; half /= 2) {
                push.step = static_cast<uint32_t>(half);
                run(kSortStep, padded / 2);
            }
        }
    }
    run(kCount, in.owner_count);
    // A single invocation between counting and writing, since an owner's first cell depends on the
    // counts of the owners before it.
    run(kLayOut, 1);
    run(kWrite, in.owner_count);
    push.mode = kFill;
    push_record(cmd, pipelines, push);
    // The number of cells is unknown while recording, so the device supplies the workgroup counts.
    // The barrier after the earlier stages makes them visible to this command.
    vkCmdDispatchIndirect(cmd, status.buffer, kFillGridOffset);
    barrier_dispatch_to_host(cmd);
}

// Leaf statistics and the first leaf bin that an ancestor answers, as the
// processor's assembly notes them.
void note_fallbacks(backend::TurbidFieldAssemblyOutput& out, const std::vector<float>& bins,
                    const std::vector<backend::TurbidFieldBounds>& bounds) {
    // Bins lie cell by cell, 32 to a cell: cell 2, bin 3 is bin 67 and starts at float 536.
    const auto populated = [&](uint64_t cell, int bin) { return bins[(cell * 32 + bin) * kBinFloats] > 0.0f; };
    for (uint64_t c = 0; c < out.cells.size(); ++c) {
        const backend::TurbidFieldCell& leaf = out.cells[c];
        if (!leaf.is_leaf) continue;
        out.max_leaf_samples = std::max(out.max_leaf_samples, leaf.sample_count);
        for (int b = 0; b < backend::kTurbidFieldBins; ++b) {
            if (populated(c, b)) continue;
            // The walk ends because the caller has already checked that each parent index is
            // smaller than its child's. The nearest populated ancestor counts once and stops the
            // search; a bin with no populated ancestor is not counted.
            for (uint32_t up = leaf.parent_index; up != kRoot; up = out.cells[up].parent_index) {
                if (!populated(up, b)) continue;
                if (++out.ancestor_fallback_count == 1) {
                    out.fallback_probe_position =
                        backend::turbid_field_cell_centre(leaf.morton_code, leaf.depth, bounds[leaf.owner_index]);
                    out.fallback_probe_normal = backend::turbid_field_bin_centre(b);
                }
                break;
            }
        }
    }
}

}  // namespace

// The 11 is the number of buffers in the descriptor list of assemble_turbid_field_vulkan and has
// to change with it.
PassLayout turbid_field_assemble_layout() {
    return {{"Turbid field"}, false, 11, sizeof(TurbidFieldAssemblePushConstants)};
}

// Offsets must start at 0, end at the sample count and never fall. For 3 owners and 10 samples,
// {0, 4, 4, 10} passes and {0, 6, 4, 10} is refused by the loop.
void check_turbid_field_assembly_inputs(const backend::TurbidFieldAssemblyInputs& in) {
    const std::vector<uint64_t>* offsets = in.owner_offsets;
    if (in.owner_count == 0 || in.sample_count == 0 || offsets == nullptr ||
        offsets->size() != uint64_t{in.owner_count} + 1 || offsets->front() != 0 ||
        offsets->back() != in.sample_count) {
        throw std::invalid_argument("Vulkan Turbid field owner topology contract is inconsistent");
    }
    for (uint64_t o = 0; o < in.owner_count; ++o) {
        if ((*offsets)[o + 1] < (*offsets)[o]) {
            throw std::invalid_argument("Vulkan Turbid field owner topology contract is inconsistent");
        }
    }
    if (in.cell_capacity > kTurbidFieldMaxCellCapacity) {
        throw std::overflow_error("Vulkan Turbid field reduction dispatch product overflow");
    }
}

backend::TurbidFieldAssemblyOutput assemble_turbid_field_vulkan(const VulkanContext& context, PassPipelines& pipelines,
                                                                const std::string& shader_path,
                                                                const TurbidFieldAssemblyBuffers& buffers,
                                                                const backend::TurbidFieldAssemblyInputs& in) {
    check_turbid_field_assembly_inputs(in);
    // An exact match is required, not just enough room, so a buffer made for another owner count
    // is refused before any device work.
    if (buffers.owner_ranges->size != uint64_t{in.owner_count} * sizeof(OwnerRange)) {
        throw std::invalid_argument("Vulkan Turbid field owner-range buffer has the wrong size");
    }
    const std::string& pass = pipelines.layout_description().calls.pass;
    const uint64_t n = in.sample_count;
    Buffer keys = pass_storage_buffer(context, n * 4, pass);
    Buffer payload = pass_storage_buffer(context, n * 4, pass);
    // Read as the fill's indirect grid too.
    Buffer status(context, sizeof(Status), kWorkspaceUsage | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT,
                  kHostVisibleMemory.required, kHostVisibleMemory.preferred);
    // The host takes a nonzero error word as failure, so leftover memory must not be mistaken for
    // one.
    status.zero();
    Buffer work = pass_storage_buffer(context, n * 12, pass);

    ensure_pinned_turbid_pipeline(context, pipelines, shader_path, "turbid_field_assemble");
    // The position in this list is the binding number, 0 for samples to 10 for work, so reordering
    // it would feed the kernel the wrong buffers.
    const PassDescriptorSet set(pipelines,
                                std::vector<const Buffer*>{buffers.samples, buffers.values, buffers.owner_offsets,
                                                           buffers.cells, buffers.owner_bounds, buffers.bins, &keys,
                                                           &payload, buffers.owner_ranges, &status, &work});
    context.immediate_submit([&](VkCommandBuffer cmd) { record(cmd, pipelines, set, status, in); });

    const Status s = download_values<Status>(status, 1).front();
    if (s.error == 1) throw std::invalid_argument("Vulkan Turbid field depth cannot satisfy its leaf sample cap");
    if (s.error != 0) throw std::invalid_argument("Vulkan Turbid field hard budget cannot hold adaptive topology");
    // Checked before the downloads below, whose sizes come from this count.
    if (s.produced > in.cell_capacity) {
        throw std::runtime_error("Vulkan Turbid field device count exceeded its shared capacity");
    }
    const std::vector<OwnerRange> ranges = download_values<OwnerRange>(*buffers.owner_ranges, in.owner_count);
    const std::vector<DeviceCell> cells = download_values<DeviceCell>(*buffers.cells, s.produced);
    const std::vector<float> bins = download_values<float>(*buffers.bins, uint64_t{s.produced} * 32 * kBinFloats);
    const std::vector<float> bound_floats = download_values<float>(*buffers.owner_bounds, uint64_t{in.owner_count} * 8);

    backend::TurbidFieldAssemblyOutput out;
    out.invocation_counts = {s.counters[0], s.counters[1], s.counters[2]};
    out.owner_cell_offsets.push_back(0);
    std::vector<backend::TurbidFieldBounds> bounds(in.owner_count);
    for (uint32_t o = 0; o < in.owner_count; ++o) {
        for (int k = 0; k < 3; ++k) {
            // Each owner takes 8 floats, of which the fourth and eighth are skipped: owner 1 reads
            // floats 8 to 10 and 12 to 14.
            bounds[o][k] = bound_floats[o * 8 + k];
            bounds[o][k + 3] = bound_floats[o * 8 + 4 + k];
        }
        // The cells of every owner lie at its host offset, back to back:
        // bounds, lookups and spectra index cells by that offset.
        const OwnerRange& r = ranges[o];
        // With counts 5 and 3 the owners must start at 0 and 5, and the offsets become 0, 5, 8.
        // The 64-bit sum cannot wrap as a 32-bit one could.
        const uint64_t first = out.owner_cell_offsets.back();
        if (r.first_cell != first || r.reserved_cells != r.cell_count || r.cell_count == 0 ||
            first + r.cell_count > s.produced) {
            invalid_output("an invalid owner cell range");
        }
        out.owner_root_cells.push_back(r.first_cell);
        for (uint64_t i = first; i < first + r.cell_count; ++i) {
            const DeviceCell& d = cells[i];
            if (d.owner != o || d.sample_count == 0xFFFFFFFFu || d.depth > backend::kTurbidFieldMaxDepth) {
                invalid_output("invalid cell metadata");
            }
            // Ranges are gapless from 0, so each cell lands at its device index, and the device's
            // parent indices hold for out.cells unchanged.
            backend::TurbidFieldCell& cell = out.cells.emplace_back();
            cell.morton_code = (uint64_t{d.path_high} << 32) | d.path_low;
            cell.sort_key = backend::turbid_field_sort_key(cell.morton_code, d.depth);
            cell.parent_index = d.parent;
            cell.owner_index = o;
            cell.depth = d.depth;
            cell.sample_count = d.sample_count;
        }
        out.owner_cell_offsets.push_back(first + r.cell_count);
    }
    for (uint64_t c = 0; c < out.cells.size(); ++c) {
        const uint32_t parent = out.cells[c].parent_index;
        if (parent == kRoot) continue;
        // This also keeps the write below in bounds and rules out cycles, which the ancestor walk
        // in note_fallbacks depends on.
        if (parent >= c) invalid_output("an invalid parent index");  // pre-order: parents come first
        out.cells[parent].is_leaf = false;
    }
    // Has to follow the loop above, which finishes the leaf marks.
    note_fallbacks(out, bins, bounds);
    for (const uint32_t root : out.owner_root_cells) {
        for (uint64_t b = 0; b < 32; ++b) {
            const float* bin = &bins[(uint64_t{root} * 32 + b) * kBinFloats];
            // Widened before multiplying, so the product of two floats is exact in double and only
            // the running sum rounds.
            out.integrated_source += static_cast<double>(bin[0]) * static_cast<double>(bin[1]);
        }
    }
    return out;
}

}  // namespace tarn::vulkan
