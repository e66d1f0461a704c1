/*
 * Gives the backward render one set of buffer bindings for the turbid fields whose spectral source
 * matches the emission mode. bind_backward_source_fields collects those fields in domain order,
 * then takes one of three ways: none leaves the result without bindings, one binds the resident
 * buffers where they are, and several are joined into new buffers, with append_source_field_tables
 * shifting their indices. The result shares ownership of the buffers made here, but in the single
 * case it also points at resident buffers it does not own, so the residency must outlive its use.
 */
#include "vulkan/passes/backward/backward_source_fields.h"

#include <algorithm>
#include <stdexcept>

#include "common/transport/turbid_collision_selection.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/turbid/turbid_field_buffers.h"
#include "vulkan/turbid/turbid_resident_buffer.h"

namespace tarn::vulkan {
namespace {

using Slots = backend::TurbidFieldResidentBuffers;

// Word 2 of a cell is its parent cell and word 3 its owner; the other four are copied unchanged.
constexpr uint32_t kCellWords = 6;
constexpr uint32_t kBoundWords = 8;
// Marks a cell without a parent, so no real cell may have this index.
constexpr uint32_t kNoParent = 0xFFFFFFFFu;

// Points into the residency's maps, so it holds only while they are unchanged.
struct ServingField {
    const backend::OwnedTurbidField* field;
    const TurbidFieldBuffers* buffers;
    const backend::TurbidFieldBufferEntry* entry;
};

// `count` is in elements, not bytes; zero gives an empty vector without a download.
template <typename T>
std::vector<T> download_words(const Buffer& buffer, uint64_t count) {
    std::vector<T> words(count);
    if (count > 0) buffer.download(words.data(), count * sizeof(T));
    return words;
}

// Vulkan does not allow a buffer of size zero, so empty data still gets 4 bytes, left unwritten.
std::shared_ptr<Buffer> filled(const VulkanContext& context, const void* data, uint64_t bytes) {
    std::shared_ptr<Buffer> b = make_turbid_resident_buffer(context, std::max<uint64_t>(bytes, 4));
    if (bytes > 0) b->upload(data, bytes);
    return b;
}

}  // namespace

// Appends one field's tables, moving its indices past the fields already merged. With 3 cells and
// 2 owners before it, a cell with parent 1 and owner 0 becomes parent 4 and owner 2, and an
// owner's cells [0, 5) become [3, 8). The inputs must hold whole records, 6 words per cell and 8
// per owner.
void append_source_field_tables(const std::vector<uint32_t>& cells, const std::vector<uint32_t>& bounds,
                                uint32_t cell_base, uint32_t owner_base, std::vector<uint32_t>& merged_cells,
                                std::vector<uint32_t>& merged_bounds) {
    for (std::size_t i = 0; i < cells.size(); i += kCellWords) {
        for (uint32_t w = 0; w < kCellWords; ++w) merged_cells.push_back(cells[i + w]);
        // Taken after the pushes, since push_back may move the storage.
        uint32_t* cell = &merged_cells[merged_cells.size() - kCellWords];
        // Shifting the mark would wrap it into a real index: 0xFFFFFFFF + 3 is 2.
        if (cell[2] != kNoParent) cell[2] += cell_base;
        cell[3] += owner_base;
    }
    for (std::size_t o = 0; o < bounds.size(); o += kBoundWords) {
        for (uint32_t w = 0; w < kBoundWords; ++w) merged_bounds.push_back(bounds[o + w]);
        uint32_t* bound = &merged_bounds[merged_bounds.size() - kBoundWords];
        bound[3] += cell_base;  // the owner's first cell and its end
        bound[7] += cell_base;
    }
}

BackwardSourceFields bind_backward_source_fields(const VulkanContext& context,
                                                 const backend::TurbidSceneResidency& turbid, int32_t emission_mode,
                                                 uint32_t bands, uint64_t instance_count) {
    BackwardSourceFields out;
    if (emission_mode != 1 && emission_mode != 2) return out;
    std::vector<uint64_t> domains;
    for (const auto& [id, key] : turbid.domains.domain_index) domains.push_back(id);
    // Fixes the merge order by domain id, whatever order the index is walked in; the owner map and
    // both index bases depend on it.
    std::sort(domains.begin(), domains.end());

    std::vector<ServingField> serving;
    for (const uint64_t domain : domains) {
        const auto field_id = turbid.fields.field_by_domain.find(domain);
        if (field_id == turbid.fields.field_by_domain.end()) continue;
        const auto field = turbid.fields.fields.find(field_id->second);
        if (field == turbid.fields.fields.end() ||
            static_cast<int32_t>(field->second.spectral_source_kind) != emission_mode)
            continue;
        const auto entry = turbid.field_buffers.find(field_id->second);
        const auto* buffers = entry == turbid.field_buffers.end()
                                  ? nullptr
                                  : static_cast<const TurbidFieldBuffers*>(entry->second.buffers.get());
        // A domain without a field, or with another source kind, is skipped above, but a matching
        // field must be resident: leaving it out would silently drop its emission.
        if (buffers == nullptr || buffers->slot(Slots::kSourceFront) == nullptr ||
            buffers->slot(Slots::kSourceBack) == nullptr) {
            throw std::runtime_error("Passive Turbid observation field is not resident. No fallback was performed.");
        }
        // The copies below use one spectrum size per cell for all fields, which holds only if
        // their band counts agree.
        if (entry->second.band_count != bands) {
            throw std::runtime_error("Passive Turbid observation bands do not match the sensor. No fallback was performed.");
        }
        serving.push_back({&field->second, buffers, &entry->second});
    }
    if (serving.empty()) return out;
    out.present = true;
    // Which owner serves each instance is the CPU's choice, made for the
    // fields in the order they are merged below.
    std::vector<const backend::OwnedTurbidField*> fields;
    for (const ServingField& f : serving) fields.push_back(f.field);
    const std::vector<int32_t> owners = transport::collision_instance_map(
        transport::select_turbid_collision_sources(turbid.fields, turbid.domains, emission_mode,
                                                   static_cast<int32_t>(instance_count)),
        fields, instance_count);
    const std::shared_ptr<Buffer> owner_map = filled(context, owners.data(), owners.size() * 4);
    out.own.push_back(owner_map);
    if (serving.size() == 1) {
        for (int s = 0; s < Slots::kSlots; ++s) out.bindings[static_cast<std::size_t>(s)] = {serving[0].buffers->slot(s)};
        // Set after the loop, because it replaces the field's own owner map with the one made for
        // this scene's instances.
        out.bindings[Slots::kOwnerMap] = {owner_map.get()};
        return out;
    }

    // Several: cell and owner indices moved past the fields before, the bins
    // and spectra copied behind each other on the device in one submission.
    std::vector<uint32_t> cells, bounds;
    uint32_t cell_base = 0, owner_base = 0;
    for (const ServingField& f : serving) {
        const backend::TurbidFieldBufferEntry& e = *f.entry;
        // Cells and bounds pass through the host because their indices must be rewritten; the
        // bases are still those of the fields before this one.
        append_source_field_tables(download_words<uint32_t>(*f.buffers->slot(Slots::kCells), uint64_t{e.cell_count} * kCellWords),
                                   download_words<uint32_t>(*f.buffers->slot(Slots::kOwnerBounds), uint64_t{e.owner_count} * kBoundWords),
                                   cell_base, owner_base, cells, bounds);
        // The shader indexes cells and owners with 32-bit words.
        if (e.cell_count > kNoParent - cell_base || e.owner_count > 0x7FFFFFFFu - owner_base) {
            // The limits are tested by subtraction because the sums could wrap in 32 bits. A total
            // of 0xFFFFFFFF cells still passes, as its last index is one below the no-parent mark;
            // owners stop at the largest int32_t, the type of the owner map's entries.
            throw std::overflow_error("Resident Turbid observation domains exceed device indexing");
        }
        cell_base += e.cell_count;
        owner_base += e.owner_count;
    }
    // Bytes per cell, in 64 bits so that the sizes below do not wrap. With 4 bands a cell's
    // spectrum takes 512 bytes, so fields of 3 and 5 cells need 4096 for each side.
    const uint64_t bin_bytes = 1024, band_bytes = uint64_t{bands} * 128;
    std::array<std::shared_ptr<Buffer>, Slots::kSlots> made;
    made[Slots::kCells] = filled(context, cells.data(), cells.size() * 4);
    made[Slots::kOwnerBounds] = filled(context, bounds.data(), bounds.size() * 4);
    made[Slots::kBins] = make_turbid_resident_buffer(context, std::max<uint64_t>(cell_base * bin_bytes, 4));
    made[Slots::kSourceFront] = make_turbid_resident_buffer(context, std::max<uint64_t>(cell_base * band_bytes, 4));
    made[Slots::kSourceBack] = make_turbid_resident_buffer(context, std::max<uint64_t>(cell_base * band_bytes, 4));
    made[Slots::kOwnerMap] = owner_map;
    context.immediate_submit([&](VkCommandBuffer cmd) {
        uint64_t at = 0;
        for (const ServingField& f : serving) {
            // `at` counts cells, not bytes, so the same value places all three copies. In the
            // example above the second field's front spectra go to byte 1536 and run for 2560.
            const uint64_t u = f.entry->cell_count;
            const auto copy = [&](int slot, uint64_t unit) {
                // Vulkan forbids a copy region of size zero, which a field without cells would
                // give.
                if (u * unit == 0) return;
                const VkBufferCopy region{0, at * unit, u * unit};
                vkCmdCopyBuffer(cmd, f.buffers->slot(slot)->buffer, made[static_cast<std::size_t>(slot)]->buffer, 1,
                                &region);
            };
            copy(Slots::kBins, bin_bytes);
            copy(Slots::kSourceFront, band_bytes);
            copy(Slots::kSourceBack, band_bytes);
            at += u;
        }
        // Makes the copied data visible to the shaders that read it; without it a dispatch could
        // see old contents.
        barrier_transfer_to_dispatch(cmd);
    });
    for (int s = 0; s < Slots::kSlots; ++s) {
        out.bindings[static_cast<std::size_t>(s)] = {made[static_cast<std::size_t>(s)].get()};
        // The owner map joined `own` when it was made, so it is not added twice.
        if (s != Slots::kOwnerMap) out.own.push_back(made[static_cast<std::size_t>(s)]);
    }
    return out;
}

}  // namespace tarn::vulkan
