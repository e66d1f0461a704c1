// Reading a resident turbid field on the Vulkan scene: lookups on the device.
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "common/execution/caller_check.h"

#include "vulkan/device/shader_identity.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/turbid/turbid_field_buffers.h"
#include "vulkan/turbid/turbid_field_lookup.h"

namespace tarn::vulkan {
namespace {

[[noreturn]] void no_ancestor() {
    throw std::invalid_argument("Turbid field lookup has no populated spatial/orientation ancestor");
}

}  // namespace

// Resolves the token to the host field, finds its device buffers by field id, chooses an owner for
// each row on the host and then has the device answer the rows in batches. Positions and normals
// hold three floats per row.
backend::TurbidFieldLookupResult VulkanSceneManager::lookup_turbid_field(
    const backend::TurbidFieldToken& token, const float* positions, const float* normals, uint64_t count,
    backend::TurbidFieldSourceKind kind, const backend::TurbidFieldOwnerSelectors& selectors) {
    backend::TurbidFieldLookupResult result = backend::turbid_field_lookup_rows(count);
    // Returns before the token is resolved, so an empty call succeeds whatever its token.
    if (count == 0) return result;
    const backend::OwnedTurbidField& field = turbid_.fields.resolve(token, turbid_.domains, turbid_.states);
    const auto entry = turbid_.field_buffers.find(field.field_id);
    if (entry == turbid_.field_buffers.end() || entry->second.buffers == nullptr) {
        throw std::runtime_error("Resident Vulkan TurbidField has no device buffers. No fallback was performed.");
    }
    // The cast is unchecked: the map stores the base type, and this scene must put nothing but
    // TurbidFieldBuffers in it.
    const auto& buffers = static_cast<const TurbidFieldBuffers&>(*entry->second.buffers);

    // Owners first; a row whose owner cannot be chosen ends the call, after
    // the rows before it have been answered (their failure comes first).
    std::vector<TurbidFieldLookupRow> rows;
    rows.reserve(count);
    std::exception_ptr refused;
    for (uint64_t i = 0; i < count; ++i) {
        backend::check_caller_when_due();
        const float* p = positions + 3 * i;
        const float* n = normals + 3 * i;
        // Only std::invalid_argument is held back; any other exception leaves at once. If row 5 is
        // refused, rows 0 to 4 still go to the device, and should row 2 have no ancestor, that
        // error is the one the caller sees.
        try {
            const uint64_t owner = backend::choose_turbid_field_owner(turbid_, field, selectors, i, p);
            rows.push_back({{p[0], p[1], p[2]}, {n[0], n[1], n[2]}, static_cast<uint32_t>(owner)});
        } catch (const std::invalid_argument&) {
            refused = std::current_exception();
            break;
        }
    }
    // Rows in submissions of a bounded size, the caller checked between them.
    const std::string shader = resolve_shader_path(trace_shader_, "turbid_field_lookup.spv");
    // 20,000 rows make three submissions, of 8,192, 8,192 and 3,616 rows. With no accepted rows
    // the loop does not run and the held refusal is thrown below.
    for (std::size_t first = 0; first < rows.size(); first += kTurbidFieldLookupRowsPerSubmission) {
        if (first > 0) backend::check_caller();
        const std::size_t end = std::min(rows.size(), first + kTurbidFieldLookupRowsPerSubmission);
        const std::vector<TurbidFieldLookupAnswer> answers = lookup_turbid_field_vulkan(
            context_, turbid_field_lookup_pipeline_, shader,
            *buffers.slot(backend::TurbidFieldResidentBuffers::kCells),
            *buffers.slot(backend::TurbidFieldResidentBuffers::kOwnerBounds),
            *buffers.slot(backend::TurbidFieldResidentBuffers::kBins), entry->second.owner_count,
            entry->second.cell_count, static_cast<uint32_t>(kind),
            std::vector<TurbidFieldLookupRow>(rows.begin() + first, rows.begin() + end));
        // Answers are numbered from 0 in each batch, so first + k restores the row's place in the
        // whole call.
        for (std::size_t k = 0; k < answers.size(); ++k) {
            // Rows are tested in order, so the lowest failing row of the batch ends the call. The
            // partial result is discarded, but the counter keeps the rows counted before it.
            if (answers[k].found == 0) no_ancestor();
            result.values[first + k] = answers[k].value;
            result.matched_depth[first + k] = answers[k].matched_depth;
            result.fallback_depth[first + k] = answers[k].fallback_depth;
            ++turbid_.field_counters.device_lookup_count;
        }
    }
    // Reached only when every row ahead of the refused one was answered.
    if (refused) std::rethrow_exception(refused);
    return result;
}

}  // namespace tarn::vulkan
