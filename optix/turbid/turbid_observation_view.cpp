/*
 * Presents the resident fields of one spectral source kind as a single set of device arrays, with
 * a map from instance to owner. A view is cached under a hash of all it depends on and rebuilt
 * when that changes. A lone field is viewed in place and only its map is uploaded; several are
 * joined, with cells and bounds renumbered on the host and bins and spectra copied on the device.
 * The order of the gathered list fixes owner numbers and array offsets alike, so the map and every
 * array must be built from that same list.
 */
#include "optix/turbid/turbid_observation_view.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/transport/turbid_collision_selection.h"
#include "common/turbid/turbid_field_device_records.h"
#include "common/turbid/turbid_field_residency.h"
#include "common/turbid/turbid_sorted_keys.h"
#include "optix/context/optix_context.h"
#include "optix/turbid/optix_turbid_buffers.h"

namespace tarn::optix {
namespace {

using backend::TurbidFieldResidentBuffers;

// Borrowed pointers into the scene's residency tables, good for the length of one view() call.
struct Resident {
    const backend::OwnedTurbidField* field;
    const backend::TurbidFieldBufferEntry* entry;
    const OptixTurbidFieldBuffers* buffers;
};

// The running hash is shifted into each step, so the result depends on the order of the values as
// well as on the values. The unsigned sums wrap by definition.
void mix(uint64_t& h, uint64_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); }

// The addresses stay the property of the field's bundle, so the view is good only while that
// bundle lives. The map address is left for view() to set; the map length taken here has already
// been checked there against the instance count.
TurbidObservationView own_view(const Resident& r) {
    TurbidObservationView v;
    v.cells = r.buffers->address(TurbidFieldResidentBuffers::kCells);
    v.bounds = r.buffers->address(TurbidFieldResidentBuffers::kOwnerBounds);
    v.bins = r.buffers->address(TurbidFieldResidentBuffers::kBins);
    v.front_sources = r.buffers->address(TurbidFieldResidentBuffers::kSourceFront);
    v.back_sources = r.buffers->address(TurbidFieldResidentBuffers::kSourceBack);
    v.cell_count = r.entry->cell_count;
    v.owner_count = r.entry->owner_count;
    v.band_count = r.entry->band_count;
    v.instance_map_length = r.entry->owner_map_words;
    return v;
}

// Per instance, the owner of the merged fields (owners numbered through the
// fields in `resident`'s order) that serves it by the CPU's rule, -1 for
// none, or the fault word its collisions end on.
std::vector<int32_t> instance_map(const std::vector<Resident>& resident, const backend::TurbidSceneResidency& turbid,
                                  uint8_t mode, uint64_t instance_count) {
    std::vector<const backend::OwnedTurbidField*> fields;
    for (const Resident& r : resident) fields.push_back(r.field);
    return transport::collision_instance_map(
        transport::select_turbid_collision_sources(turbid.fields, turbid.domains, mode,
                                                   static_cast<int32_t>(instance_count)),
        fields, instance_count);
}

// Empty input leaves the buffer as it was, which after release() means address 0 in the view.
// Allocation and upload fail with separate messages.
template <class T>
void allocate_or(cuda::DeviceBuffer<uint8_t>& buffer, const std::vector<T>& values, const char* failure,
                 const char* upload_step) {
    const uint64_t bytes = values.size() * sizeof(T);
    if (bytes == 0) return;
    if (buffer.allocate(bytes) != cuda::kSuccess) throw std::runtime_error(failure);
    check_cuda(cuda::copy_to_device(buffer.data(), values.data(), bytes), upload_step);
}

// Only reserves the memory: its contents are undefined until the device copies fill it.
void allocate_or(cuda::DeviceBuffer<uint8_t>& buffer, uint64_t bytes, const char* failure) {
    if (bytes != 0 && buffer.allocate(bytes) != cuda::kSuccess) throw std::runtime_error(failure);
}

}  // namespace

// The hash is cleared along with the arrays, because 0 marks "nothing cached" and keeps view()
// from returning addresses that were just freed.
void TurbidObservationMerge::release() noexcept {
    for (cuda::DeviceBuffer<uint8_t>* b : {&cells_, &bounds_, &bins_, &front_, &back_, &map_}) b->reset();
    combined_ = {};
    hash_ = 0;
}

// Returns an empty view for other modes and where no field matches. The addresses returned hold
// until the next rebuild or release().
TurbidObservationView TurbidObservationMerge::view(uint8_t mode, const backend::TurbidSceneResidency& turbid,
                                                   uint64_t instance_count, uint64_t geometry_build_revision) {
    if (mode != 1 && mode != 2) return {};
    std::vector<Resident> resident;
    // Sorted ids make the order independent of how the table iterates, so the same fields give the
    // same hash and the same owner numbers on every call.
    for (const uint64_t id : backend::sorted_keys(turbid.fields.fields)) {
        const backend::OwnedTurbidField& field =
            turbid.fields.resolve(turbid.fields.fields.at(id).token(), turbid.domains, turbid.states);
        // Skipped before the residency test, so a field of the other kind may lack device buffers
        // without stopping this view.
        if (field.spectral_source_kind != mode) continue;
        const auto found = turbid.field_buffers.find(id);
        // A map made for another instance count would send instances to the
        // wrong owners, or read past its end.
        const uint64_t map_length = instance_count;
        if (found == turbid.field_buffers.end() || found->second.buffers == nullptr ||
            found->second.owner_map_words != map_length) {
            throw std::runtime_error("Passive Turbid observation field is not resident. No fallback was performed.");
        }
        resident.push_back({&field, &found->second, static_cast<const OptixTurbidFieldBuffers*>(found->second.buffers.get())});
    }
    if (resident.empty()) return {};
    // The joined spectra have one band count for all cells, so fields with different counts could
    // not share a row stride.
    for (const Resident& r : resident) {
        if (r.entry->band_count != resident.front().entry->band_count) {
            throw std::runtime_error(
                "Resident Turbid observation domains have mismatched spectral bands. No fallback was performed.");
        }
    }
    // Made on every call, even when the cache then hits, because its words are part of the hash.
    const std::vector<int32_t> map = instance_map(resident, turbid, mode, instance_count);

    // The instance count, the geometry build revision and the map are hashed
    // too: a view is only right for the instances it was made over.
    uint64_t h = mode;
    for (const Resident& r : resident) {
        mix(h, r.field->field_id);
        mix(h, r.field->field_revision);
    }
    mix(h, instance_count);
    mix(h, geometry_build_revision);
    // The cast to 32 bits first makes -1 enter as 0xFFFFFFFF instead of being sign-extended to 64
    // bits.
    for (const int32_t word : map) mix(h, static_cast<uint32_t>(word));
    // A hash of 0 never hits, even if the new one happens to be 0; the view is then simply made
    // again.
    if (h == hash_ && hash_ != 0) return combined_;

    // Cells, bounds, bins and spectra need no renumbering with one field, so its own arrays serve
    // directly and only the map is held here.
    if (resident.size() == 1) {
        release();
        allocate_or(map_, map, "resident Turbid observation map allocation failed",
                    "resident Turbid observation map upload");
        combined_ = own_view(resident.front());
        combined_.instance_map = reinterpret_cast<uint64_t>(map_.data());
        hash_ = h;
        return combined_;
    }

    // The old arrays go before the new ones are allocated, so the device never has to hold both
    // sets.
    release();
    const uint32_t bands = resident.front().entry->band_count;
    std::vector<backend::TurbidFieldDeviceCell> cells;
    std::vector<backend::TurbidFieldDeviceBounds> bounds;
    for (const Resident& r : resident) {
        // Cells and owners already joined, added to the indices of this field. After a field of 5
        // cells and 2 owners, the next field's cell 3 with parent 1 and owner 0 becomes cell 8
        // with parent 6 and owner 2.
        const auto c = static_cast<uint32_t>(cells.size());
        const auto o = static_cast<uint32_t>(bounds.size());
        // The root marker is kept as it is: shifted, it would read as an ordinary parent index.
        for (const backend::TurbidFieldCell& h_cell : r.field->cells) {
            cells.push_back({h_cell.morton_code,
                             h_cell.parent_index == backend::kTurbidRootParent ? h_cell.parent_index : h_cell.parent_index + c,
                             h_cell.owner_index + o, h_cell.depth, h_cell.sample_count});
        }
        const std::vector<uint32_t> words =
            backend::pack_turbid_field_owner_bounds(r.field->owner_bounds, r.field->owner_cell_offsets);
        // The cell ranges are shifted only if the field has an offset per owner plus the closing
        // one; otherwise the packed words are passed on unchanged. With 5 cells before it, a range
        // of 0 to 4 becomes 5 to 9.
        const bool with_offsets = r.field->owner_cell_offsets.size() == r.field->owner_bounds.size() + 1;
        for (std::size_t k = 0; k + 8 <= words.size(); k += 8) {
            backend::TurbidFieldDeviceBounds b;
            static_assert(sizeof(b) == 8 * sizeof(uint32_t), "eight words per owner");
            std::memcpy(&b, &words[k], sizeof(b));
            if (with_offsets) {
                b.first_cell += c;
                b.end_cell += c;
            }
            bounds.push_back(b);
        }
    }
    // Starting from a 64-bit factor keeps the product from wrapping at 32 bits. With zero bands it
    // is 0, and both source arrays stay unallocated.
    const uint64_t source_bytes = uint64_t{bands} * cells.size() * backend::kTurbidFieldBins * sizeof(float);
    allocate_or(cells_, cells, "resident Turbid observation cell allocation failed", "resident Turbid observation cell upload");
    allocate_or(bounds_, bounds, "resident Turbid observation bounds allocation failed",
                "resident Turbid observation bounds upload");
    allocate_or(bins_, cells.size() * backend::kTurbidFieldBins * sizeof(backend::TurbidFieldDeviceBin),
                "resident Turbid observation bin allocation failed");
    allocate_or(front_, source_bytes, "resident Turbid front-source allocation failed");
    allocate_or(back_, source_bytes, "resident Turbid back-source allocation failed");
    allocate_or(map_, map, "resident Turbid observation map allocation failed", "resident Turbid observation map upload");
    // Counts cells copied so far, in the same field order as the loop above, so that bins land
    // beside their renumbered cells. Each entry's cell count must equal the number of host cells
    // joined for it, or the later offsets would drift.
    uint64_t c = 0;
    for (const Resident& r : resident) {
        const uint64_t n = r.entry->cell_count;
        const uint64_t bin_bytes = n * backend::kTurbidFieldBins * sizeof(backend::TurbidFieldDeviceBin);
        // With 10 bands and 5 cells before it, a field's spectra start 5 * 10 * kTurbidFieldBins
        // floats in.
        const uint64_t spectral_offset = c * bands * backend::kTurbidFieldBins * sizeof(float);
        const uint64_t spectral_bytes = n * bands * backend::kTurbidFieldBins * sizeof(float);
        if (bin_bytes > 0) {
            check_cuda(cuda::copy_on_device(bins_.data() + c * backend::kTurbidFieldBins * sizeof(backend::TurbidFieldDeviceBin),
                                            reinterpret_cast<const void*>(r.buffers->address(TurbidFieldResidentBuffers::kBins)),
                                            bin_bytes),
                       "resident Turbid observation bin copy");
        }
        // Without bands there is neither a source nor a target array, so nothing is copied.
        if (spectral_bytes > 0) {
            check_cuda(cuda::copy_on_device(front_.data() + spectral_offset,
                                            reinterpret_cast<const void*>(r.buffers->address(TurbidFieldResidentBuffers::kSourceFront)),
                                            spectral_bytes),
                       "resident Turbid observation spectral copy");
            check_cuda(cuda::copy_on_device(back_.data() + spectral_offset,
                                            reinterpret_cast<const void*>(r.buffers->address(TurbidFieldResidentBuffers::kSourceBack)),
                                            spectral_bytes),
                       "resident Turbid observation spectral copy");
        }
        c += n;
    }
    combined_.cells = reinterpret_cast<uint64_t>(cells_.data());
    combined_.bounds = reinterpret_cast<uint64_t>(bounds_.data());
    combined_.bins = reinterpret_cast<uint64_t>(bins_.data());
    combined_.front_sources = reinterpret_cast<uint64_t>(front_.data());
    combined_.back_sources = reinterpret_cast<uint64_t>(back_.data());
    combined_.instance_map = reinterpret_cast<uint64_t>(map_.data());
    combined_.cell_count = static_cast<uint32_t>(cells.size());
    combined_.owner_count = static_cast<uint32_t>(bounds.size());
    combined_.band_count = bands;
    combined_.instance_map_length = static_cast<uint32_t>(instance_count);
    // Set last: if an allocation or copy above throws, the hash is still 0 from release() and the
    // next call rebuilds instead of returning a half-filled view.
    hash_ = h;
    // Counts joins only, not cache hits or views of a lone field.
    ++merges_;
    return combined_;
}

}  // namespace tarn::optix
