/*
 * Gives the fields of a candidate store their device buffers and installs store and buffer table
 * in the scene as one step. A commit walks the candidate in id order, keeps the buffers of
 * unchanged revisions, and otherwise either mirrors a host-built field or has the device assemble
 * its cells, as the scene's hook decides. New entries collect in local tables while numbered
 * checkpoints allow a failure at each allocation and counted upload; the scene's store and table
 * are swapped after the last checkpoint. Capacity planning and bounds packing supply the sizes and
 * words both routes rely on, and the scene's field counters record what was made and released.
 */
#include "common/turbid/turbid_field_residency.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/transport/turbid_collision_selection.h"
#include "common/turbid/turbid_field_device_records.h"
#include "common/turbid/turbid_sorted_keys.h"

namespace tarn::backend {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The test b > kMax / a holds exactly when the product would wrap; a zero factor is passed first
// because it cannot be a divisor.
uint64_t checked_product(uint64_t a, uint64_t b, const char* message) {
    if (a != 0 && b > kMax / a) throw std::overflow_error(message);
    return a * b;
}

uint64_t checked_sum(uint64_t a, uint64_t b, const char* message) {
    // kMax - b cannot wrap, so the overflow is found before the addition is made.
    if (a > kMax - b) throw std::overflow_error(message);
    return a + b;
}

// Every owner of the field names an authoritative scene owner; the map
// below could not tell an owner without one from an instance it does not serve.
void require_owner_relations(const TurbidSceneRelations& relations, const OwnedTurbidField& field) {
    for (const TurbidFieldOwnerKey& key : field.owner_keys) {
        const TurbidSceneOwnerRelation* owner = nullptr;
        for (const TurbidSceneOwnerRelation& o : relations.owners) {
            // The match uses instance and model without the medium. Both a missing relation and
            // one whose owner_id is 0 are refused below.
            if (o.instance_id == key.instance_id && o.model_id == key.model_id) {
                owner = &o;
                break;
            }
        }
        if (owner == nullptr || owner->owner_id == 0) {
            throw std::runtime_error("Turbid field owner has no authoritative scene relation. No fallback was performed.");
        }
    }
}

// One word per scene instance: the owner of `field` (an entry of `fields`)
// that serves the instance's leaf collisions by the renderers' own choice,
// -1 where the field serves none, or the fault word its collisions end on.
std::vector<int32_t> instance_owner_map(const TurbidSceneResidency& scene, const TurbidFieldStorage& fields,
                                        const OwnedTurbidField& field, uint64_t instance_count) {
    require_owner_relations(scene.domains.relations, field);
    // Refused before the cast to int32_t further down, which would otherwise change the count.
    if (instance_count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        throw std::overflow_error("Turbid field instance map exceeds device indexing");
    }
    transport::TurbidCollisionSelection chosen = transport::select_turbid_collision_sources(
        fields, scene.domains, static_cast<int32_t>(field.spectral_source_kind), static_cast<int32_t>(instance_count));
    // The map answers for this field alone: an instance that another field
    // serves, or whose field the store cannot tell, is not this field's.
    for (int32_t& slot : chosen.slot) {
        // Negative words pass through as they are. Fields are compared by address, so `field` has
        // to be the entry inside `fields` and not a copy of it.
        if (slot >= 0 && chosen.choices[static_cast<std::size_t>(slot)].field != &field) slot = -1;
    }
    return transport::collision_instance_map(chosen, {&field}, instance_count);
}

// One field's buffers made step by step: each allocation and upload is
// announced as field_allocation:k or field_upload:k (k counting this
// commit's), then counted; `created` counts what a failure releases.
struct FieldBufferSteps {
    // The counters are references to the commit's own, so numbering runs on across fields: if the
    // first field makes three allocations, the second starts at field_allocation:4.
    TurbidSceneResidency& scene;
    TurbidFieldResidentBuffers& made;
    uint64_t& allocations;
    uint64_t& uploads;
    uint64_t& created;

    void allocate(int slot, uint64_t bytes) {
        // The checkpoint comes before the allocation and `created` is raised after it, so a
        // failure at either point leaves `created` at the number of buffers that exist.
        scene.fail_commit_if(("field_allocation:" + std::to_string(++allocations)).c_str());
        made.allocate(slot, bytes);
        ++scene.field_counters.allocation_count;
        ++created;
    }
    // A negative slot counts an upload the buffers made themselves.
    void upload(int slot, const void* data, uint64_t bytes) {
        scene.fail_commit_if(("field_upload:" + std::to_string(++uploads)).c_str());
        if (slot >= 0) made.upload(slot, data, bytes);
        ++scene.field_counters.upload_count;
    }
};

// The table entry of a field's new buffers (generation set by the commit).
TurbidFieldBufferEntry new_field_entry(const OwnedTurbidField& field, std::unique_ptr<TurbidFieldResidentBuffers> made,
                                       uint64_t bands, uint64_t map_words, std::vector<uint32_t> root_cells) {
    TurbidFieldBufferEntry entry;
    entry.buffers = std::move(made);
    // The revision recorded here is what a later commit compares to decide whether these buffers
    // can be kept.
    entry.field_revision = field.field_revision;
    entry.domain_id = field.domain_id;
    entry.state_id = field.state.state_id;
    entry.band_count = static_cast<uint32_t>(bands);
    entry.owner_map_words = static_cast<uint32_t>(map_words);
    entry.owner_root_cells = std::move(root_cells);
    entry.owner_count = static_cast<uint32_t>(field.owner_keys.size());
    // Read from the field's cells, so on the device route the entry has to be made after assembly
    // has written its cells back.
    entry.cell_count = static_cast<uint32_t>(field.cells.size());
    return entry;
}

// Makes, fills and assembles one field's buffers; writes the device results
// into `field` and returns its table entry (generation not yet set).
TurbidFieldBufferEntry assemble_field(TurbidSceneResidency& scene, const TurbidFieldStorage& fields,
                                      OwnedTurbidField& field, uint64_t instance_count, uint64_t& allocations,
                                      uint64_t& uploads, uint64_t& created) {
    const auto domain = scene.domain_buffers.find(field.domain_id);
    const auto state = scene.state_buffers.find(field.state.state_id);
    // Both lookups are tested before either iterator is used; the field's buffers are made from
    // the domain's and the state's.
    if (domain == scene.domain_buffers.end() || state == scene.state_buffers.end()) {
        throw std::runtime_error("TurbidField requires resident Vulkan domain/state buffers. No fallback was performed.");
    }
    const TurbidDomainStorage::Resident& resident = scene.domains.resident(field.domain_id);
    const turbid::TurbidLeafAreaSampleSet& accepted = resident.accepted;
    const uint64_t owners = field.owner_keys.size();
    // A plain field has no bands, which leaves out the spectral buffers and their share of the
    // cell size.
    const uint64_t bands = field.spectral_source_kind != kTurbidPlainField ? field.spectral_band_count() : 0;
    // The device decides the number of cells while it assembles, so the buffers are sized
    // beforehand for the largest number that budget and samples allow.
    const TurbidFieldCapacity capacity = plan_turbid_field_capacity(field.memory_budget, owners, instance_count,
                                                                    accepted.samples.size(), bands);

    // Cell offsets from a first assembly are not known yet and are packed as 0. These bounds are
    // replaced once the device has returned the real offsets.
    std::vector<uint32_t> bounds = pack_turbid_field_owner_bounds(field.owner_bounds, field.owner_cell_offsets);
    std::unique_ptr<TurbidFieldResidentBuffers> made = scene.hook->field_buffers(domain->second, state->second.buffers);
    FieldBufferSteps steps{scene, *made, allocations, uploads, created};
    const auto allocate = [&steps](int slot, uint64_t bytes) { steps.allocate(slot, bytes); };
    const auto upload = [&steps](int slot, const void* data, uint64_t bytes) { steps.upload(slot, data, bytes); };
    const uint64_t cells = capacity.cells;
    // 24 bytes is one TurbidFieldDeviceCell, and the 1024 below is a cell's 32 bins of 32 bytes: a
    // capacity of 1000 cells takes 24000 and 1024000 bytes.
    allocate(TurbidFieldResidentBuffers::kCells, cells * 24);
    allocate(TurbidFieldResidentBuffers::kOwnerBounds, bounds.size() * sizeof(uint32_t));
    allocate(TurbidFieldResidentBuffers::kBins, cells * 1024);
    made->make_owner_ranges(owners);
    upload(TurbidFieldResidentBuffers::kOwnerBounds, bounds.data(), bounds.size() * sizeof(uint32_t));
    // The buffers make the ranges themselves; the negative slot still gives that step its
    // checkpoint and its place in the upload count.
    upload(-1, nullptr, 0);  // the owner ranges, made zero

    scene.fail_commit_if("field_assembly");
    TurbidFieldAssemblyInputs inputs;
    inputs.owner_offsets = &accepted.owner_offsets;
    inputs.sample_count = static_cast<uint32_t>(accepted.samples.size());
    inputs.owner_count = static_cast<uint32_t>(owners);
    // The upper limit for the cells the device may produce, equal to the size of the buffers
    // allocated above.
    inputs.cell_capacity = capacity.cells;
    inputs.leaf_sample_cap = accepted.sampling.max_samples_per_leaf_cell;
    inputs.channels = field.channels;
    TurbidFieldAssemblyOutput out = made->assemble(inputs);

    // The offsets are known now. Without this second upload deepest_cell would find no owner range
    // and would have to test every cell. It goes straight to the buffers, so it has no checkpoint
    // and is not counted.
    bounds = pack_turbid_field_owner_bounds(field.owner_bounds, out.owner_cell_offsets);
    made->upload(TurbidFieldResidentBuffers::kOwnerBounds, bounds.data(), bounds.size() * sizeof(uint32_t));

    // Written back before the spectra and the instance map are made, since both are given this
    // field and work on its new cells.
    field.cells = std::move(out.cells);
    field.owner_cell_offsets = out.owner_cell_offsets;
    if (bands > 0) {
        // The spectra of the cells just produced (a source built again on a
        // device field is integrated again over its reassembled cells).
        if (bands > kMax / 128 / cells) {
            throw std::invalid_argument("Vulkan Turbid observation field size overflows size_t");
        }
        // A band takes 32 bins of one 4-byte float per cell, hence 128. With 3 bands and a
        // capacity of 1000 cells, front and back take 384000 bytes apiece.
        const uint64_t bytes = bands * cells * 128;
        allocate(TurbidFieldResidentBuffers::kSourceFront, bytes);
        allocate(TurbidFieldResidentBuffers::kSourceBack, bytes);
        scene.fail_commit_if("field_observation_source");
        made->integrate_source(field, scene.states.resolve(field.state, scene.domains), accepted.samples.size());
    }
    // Assembly and integration are finished, so what they alone needed can be released before the
    // map is allocated.
    made->drop_assembly_inputs();

    // Made over the cells just produced: the choice checks that the owner has them.
    const std::vector<int32_t> map = instance_owner_map(scene, fields, field, instance_count);
    // An empty map gets no buffer, and the entry then records owner_map_words as 0.
    if (!map.empty()) {
        allocate(TurbidFieldResidentBuffers::kOwnerMap, map.size() * sizeof(int32_t));
        upload(TurbidFieldResidentBuffers::kOwnerMap, map.data(), map.size() * sizeof(int32_t));
    }

    // The charge is for the whole capacity, because the buffers were allocated at that size. The
    // minimum below is worked out from the cells actually produced and tells how small the budget
    // could have been.
    const uint64_t resident_bytes = capacity.resident_bytes(capacity.cells);
    if (field.memory_budget < resident_bytes) {
        throw std::invalid_argument("Vulkan Turbid field resident buffers exceed the hard budget");
    }
    field.resident_bytes = resident_bytes;
    field.minimum_resident_bytes = capacity.resident_bytes(field.cells.size());
    field.max_leaf_samples = out.max_leaf_samples;
    field.ancestor_fallback_count = out.ancestor_fallback_count;
    field.fallback_probe_position = out.fallback_probe_position;
    field.fallback_probe_normal = out.fallback_probe_normal;
    field.integrated_source = out.integrated_source;
    // From here the field counts as built. A later revision gets past the topology check in the
    // commit because topology_source, set below, names the device's own.
    field.assembly_pending = false;
    TurbidFieldDeviceAssemblyCounts& counts = field.device_assembly;
    // The host planned no cells; key generation, sort and split are recorded as one pass apiece,
    // while the invocation counts come from the device.
    counts.host_plan_cell_count = 0;
    counts.device_key_generation_count = 1;
    counts.device_sort_count = 1;
    counts.device_split_count = 1;
    counts.device_classify_invocation_count = out.invocation_counts[0];
    counts.device_scan_invocation_count = out.invocation_counts[1];
    counts.device_fill_invocation_count = out.invocation_counts[2];
    field.topology_source = scene.hook->device_field_topology();
    ++scene.field_counters.device_assembly_count;

    return new_field_entry(field, std::move(made), bands, map.size(), std::move(out.owner_root_cells));
}

// The device mirror of a field the host built: its cells and owner bounds
// uploaded, its bins filled on the device from the resident samples and
// state, its instance owner map and the host's spectra of a source field.
// Every size is refused before the first allocation.
TurbidFieldBufferEntry mirror_field(TurbidSceneResidency& scene, const TurbidFieldStorage& fields,
                                    const OwnedTurbidField& field, uint64_t instance_count, uint64_t& allocations, uint64_t& uploads,
                                    uint64_t& created) {
    const std::string backend = scene.backend_name;
    const auto domain = scene.domain_buffers.find(field.domain_id);
    const auto state = scene.state_buffers.find(field.state.state_id);
    // A null buffer pointer is refused like a missing entry, before anything is made from it.
    if (domain == scene.domain_buffers.end() || state == scene.state_buffers.end() || domain->second == nullptr ||
        state->second.buffers == nullptr) {
        throw std::invalid_argument("TurbidField requires resident " + backend +
                                    " domain/state buffers. No fallback was performed.");
    }
    const TurbidDomainStorage::Resident& resident = scene.domains.resident(field.domain_id);
    const uint64_t cells = field.cells.size();
    const uint64_t owners = field.owner_keys.size();
    // Keys are cell * 32 + bin in one 32-bit word.
    if (cells >= (uint64_t{1} << 27)) {
        // 2^27 cells of 32 bins would make 2^32 bins, a count one past what a 32-bit word can
        // hold.
        throw std::invalid_argument(backend + " Turbid field cell count exceeds native device indexing");
    }
    const uint64_t bands = field.spectral_source_kind != kTurbidPlainField ? field.spectral_band_count() : 0;
    // Dividing keeps the test itself from overflowing. For 1000000 cells there are 32000000 bins,
    // so 67 bands pass and 68 are refused. The test for zero cells guards the division.
    if (bands > 0 && cells > 0 && bands > uint64_t{2147483647} / (cells * kTurbidFieldBins)) {
        throw std::invalid_argument(backend + " Turbid observation field exceeds native device indexing");
    }
    // The upload further down reads this many floats from the host's vector, so the size must
    // agree before its data pointer is handed over.
    if (bands > 0 && field.spectral_source_front.size() != cells * kTurbidFieldBins * bands) {
        throw std::invalid_argument(backend + " Turbid observation field has no host spectra to mirror");
    }
    // The host's cells already exist, so the map can be made ahead of the buffers and its size
    // included in the budget test.
    const std::vector<int32_t> map = instance_owner_map(scene, fields, field, instance_count);
    const uint64_t map_bytes = map.size() * sizeof(int32_t);
    const uint64_t source_bytes = bands * cells * kTurbidFieldBins * sizeof(float);
    const std::string over_budget = backend + " Turbid observation field exceeds its hard resident memory budget";
    // The order matters: each subtraction is reached after the test that keeps it from wrapping
    // below zero. With a budget of 1000, 600 resident bytes and a 40-byte map, 360 remain, so the
    // front and back spectra may take 180 each.
    if (field.resident_bytes > field.memory_budget || map_bytes > field.memory_budget - field.resident_bytes ||
        source_bytes > (field.memory_budget - field.resident_bytes - map_bytes) / 2) {
        throw std::invalid_argument(over_budget);
    }

    std::vector<TurbidFieldDeviceCell> device_cells(cells);
    for (uint64_t c = 0; c < cells; ++c) {
        const TurbidFieldCell& h = field.cells[c];
        // Filled by position, in the member order of TurbidFieldDeviceCell. Cells keep their host
        // order, so parent indices stay valid without translation.
        device_cells[c] = {h.morton_code, h.parent_index, h.owner_index, h.depth, h.sample_count};
    }
    const std::vector<uint32_t> bounds = pack_turbid_field_owner_bounds(field.owner_bounds, field.owner_cell_offsets);

    std::unique_ptr<TurbidFieldResidentBuffers> made = scene.hook->field_buffers(domain->second, state->second.buffers);
    FieldBufferSteps steps{scene, *made, allocations, uploads, created};
    const auto allocate = [&steps](int slot, uint64_t bytes) { steps.allocate(slot, bytes); };
    const auto upload = [&steps](int slot, const void* data, uint64_t bytes) { steps.upload(slot, data, bytes); };
    allocate(TurbidFieldResidentBuffers::kCells, cells * sizeof(TurbidFieldDeviceCell));
    allocate(TurbidFieldResidentBuffers::kOwnerBounds, bounds.size() * sizeof(uint32_t));
    allocate(TurbidFieldResidentBuffers::kBins, cells * kTurbidFieldBins * sizeof(TurbidFieldDeviceBin));
    // Cells and bounds are uploaded before assemble_bins, which is left with the bins to fill;
    // they are the tree it works against.
    upload(TurbidFieldResidentBuffers::kCells, device_cells.data(), cells * sizeof(TurbidFieldDeviceCell));
    upload(TurbidFieldResidentBuffers::kOwnerBounds, bounds.data(), bounds.size() * sizeof(uint32_t));

    scene.fail_commit_if("field_assembly");
    TurbidFieldAssemblyInputs inputs;
    inputs.owner_offsets = &resident.accepted.owner_offsets;
    inputs.sample_count = static_cast<uint32_t>(resident.accepted.samples.size());
    inputs.owner_count = static_cast<uint32_t>(owners);
    // The exact number of cells, unlike on the assembling route, because the host's tree is
    // already complete.
    inputs.cell_capacity = static_cast<uint32_t>(cells);
    inputs.channels = field.channels;
    made->assemble_bins(inputs);

    if (!map.empty()) {
        allocate(TurbidFieldResidentBuffers::kOwnerMap, map_bytes);
        upload(TurbidFieldResidentBuffers::kOwnerMap, map.data(), map_bytes);
    }
    if (bands > 0) {
        allocate(TurbidFieldResidentBuffers::kSourceFront, source_bytes);
        allocate(TurbidFieldResidentBuffers::kSourceBack, source_bytes);
        upload(TurbidFieldResidentBuffers::kSourceFront, field.spectral_source_front.data(), source_bytes);
        upload(TurbidFieldResidentBuffers::kSourceBack, field.spectral_source_back.data(), source_bytes);
    }
    ++scene.field_counters.device_assembly_count;

    std::vector<uint32_t> roots;
    // An owner's tree is stored in pre-order, so its first cell is its root. With offsets {0, 5,
    // 9} the roots are 0 and 5; the closing 9 is an end and is left out by the owner count.
    for (uint64_t o = 0; o < owners && o < field.owner_cell_offsets.size(); ++o) {
        roots.push_back(static_cast<uint32_t>(field.owner_cell_offsets[o]));
    }
    return new_field_entry(field, std::move(made), bands, map.size(), std::move(roots));
}

}  // namespace

TurbidFieldCapacity plan_turbid_field_capacity(uint64_t budget, uint64_t owner_ranges, uint64_t instances,
                                               uint64_t samples, uint64_t bands) {
    TurbidFieldCapacity plan;
    // The price of one more cell: its fixed part plus a share for every spectral band. Owner and
    // instance costs below do not grow with the cells.
    plan.cell_bytes = checked_sum(
        kDeviceFieldCellBytes,
        checked_product(bands, kDeviceFieldBandBytes, "Vulkan Turbid observation field capacity overflow"),
        "Vulkan Turbid observation field capacity overflow");
    plan.fixed_bytes =
        checked_sum(checked_product(owner_ranges, kDeviceFieldOwnerBytes, "Vulkan Turbid field capacity planning overflow"),
                    checked_product(instances, kDeviceFieldInstanceBytes, "Vulkan Turbid field capacity planning overflow"),
                    "Vulkan Turbid field capacity planning overflow");
    // The first test keeps the subtraction in the second from wrapping. Every owner needs at least
    // a root, so room for 3 cells with 4 owners is refused.
    if (budget < plan.fixed_bytes || (budget - plan.fixed_bytes) / plan.cell_bytes < owner_ranges) {
        throw std::invalid_argument("Vulkan Turbid field hard budget cannot hold mandatory roots");
    }
    const uint64_t fit = (budget - plan.fixed_bytes) / plan.cell_bytes;
    // A sample can open at most one cell on each of the 10 levels below its root. Two owners and
    // 100 samples never need more than 1002 cells, so a budget that fits 5000 gives 1002 and one
    // that fits 300 gives 300.
    const uint64_t wanted = checked_sum(owner_ranges, checked_product(samples, 10, "Vulkan Turbid field capacity planning overflow"),
                                        "Vulkan Turbid field capacity planning overflow");
    const uint64_t cells = fit < wanted ? fit : wanted;
    if (cells > std::numeric_limits<uint32_t>::max()) {
        throw std::overflow_error("Vulkan Turbid field cell capacity exceeds device indexing");
    }
    plan.cells = static_cast<uint32_t>(cells);
    return plan;
}

std::vector<uint32_t> pack_turbid_field_owner_bounds(const std::vector<TurbidFieldBounds>& bounds,
                                                     const std::vector<uint64_t>& offsets) {
    // Offsets hold one entry more than there are owners. Any other length writes 0 for both
    // indices, which the device descent takes as an unknown range.
    const bool with_offsets = offsets.size() == bounds.size() + 1;
    std::vector<uint32_t> words;
    words.reserve(bounds.size() * 8);
    const auto offset_word = [&](uint64_t k) -> uint32_t {
        if (!with_offsets) return 0;
        if (offsets[k] > std::numeric_limits<uint32_t>::max()) {
            throw std::overflow_error("Vulkan Turbid field owner cell offset exceeds device indexing");
        }
        return static_cast<uint32_t>(offsets[k]);
    };
    for (uint64_t k = 0; k < bounds.size(); ++k) {
        for (int corner = 0; corner < 2; ++corner) {
            for (int axis = 0; axis < 3; ++axis) {
                uint32_t bits = 0;
                // Copies the float's bit pattern, so the device reads back the same value rather
                // than a converted integer.
                std::memcpy(&bits, &bounds[k][corner * 3 + axis], sizeof(bits));
                words.push_back(bits);
            }
            // Closes the group of four words: the lower corner carries the owner's first cell, the
            // upper one its end. With offsets {0, 5, 9}, owner 1 gets 5 and 9.
            words.push_back(offset_word(k + corner));
        }
    }
    return words;
}

void commit_device_turbid_fields(TurbidSceneResidency& scene, TurbidFieldStorage&& candidate, uint64_t instance_count) {
    // Sorted ids make checkpoint numbers and generation ids independent of the hash map's
    // iteration order.
    const std::vector<uint64_t> ids = sorted_keys(candidate.fields);
    uint64_t created = 0, allocations = 0, uploads = 0;
    // Declared outside the try block because after the swap it holds the scene's former entries,
    // which are still needed to count releases.
    std::unordered_map<uint64_t, TurbidFieldBufferEntry> table;
    uint64_t issued = 0;
    try {
        std::unordered_map<uint64_t, TurbidFieldBufferEntry> staged;
        for (const uint64_t id : ids) {
            OwnedTurbidField& field = candidate.fields.at(id);
            // Resolved ahead of the revision test, so a stale field stops the commit even if its
            // buffers would have been kept.
            candidate.resolve(field.token(), scene.domains, scene.states);
            const auto current = scene.field_buffers.find(id);
            if (current != scene.field_buffers.end() && current->second.field_revision == field.field_revision) {
                continue;
            }
            TurbidFieldBufferEntry entry;
            if (scene.hook->mirrors_host_fields()) {
                entry = mirror_field(scene, candidate, field, instance_count, allocations, uploads, created);
            } else {
                // A device field whose revision moved (a source built again
                // on it) is assembled again: the same samples give the same cells.
                if (!field.assembly_pending && field.topology_source != scene.hook->device_field_topology()) {
                    throw std::logic_error("device topology cannot replace an authoritative host field");
                }
                // The device's results are written into the candidate's field, so the scene's own
                // field is untouched if a later step fails.
                entry = assemble_field(scene, candidate, field, instance_count, allocations, uploads, created);
            }
            if (!staged.emplace(id, std::move(entry)).second) {
                throw std::logic_error("duplicate TurbidField in atomic commit");
            }
        }
        for (const uint64_t id : ids) {
            if (auto made = staged.find(id); made != staged.end()) {
                // Ids continue from the scene's count, which itself advances after the swap: at a
                // count of 7, two new fields get 8 and 9.
                made->second.buffer_generation_id = scene.field_counters.generation_count + ++issued;
                table.emplace(id, std::move(made->second));
            } else if (auto kept = scene.field_buffers.find(id); kept != scene.field_buffers.end()) {
                // Copied, not moved, so that the scene's table stays whole if a checkpoint still
                // fails. The copy refers to the same buffers, which is how the release count below
                // recognises them.
                table.emplace(id, kept->second);
            } else {
                throw std::logic_error("TurbidField buffer table lost an unchanged field");
            }
        }
        for (const char* stage : {"field_table_stage", "field_table_replace", "field_removal"}) {
            scene.fail_commit_if(stage);
        }
    } catch (...) {
        // The buffers made so far are destroyed with the local tables. allocation_count has
        // already counted them, so their release is recorded to match.
        scene.field_counters.free_count += created;
        throw;
    }

    // Nothing below can fail.
    scene.field_buffers.swap(table);
    scene.fields.fields = std::move(candidate.fields);
    scene.fields.field_by_domain = std::move(candidate.field_by_domain);
    // A moved-from map has unspecified contents; clearing makes the candidate reliably empty.
    candidate.fields.clear();
    candidate.field_by_domain.clear();
    // `table` now holds the former entries. Buffers that the new table still refers to are
    // skipped; those of removed or replaced fields are counted as freed and go when `table` is
    // destroyed.
    for (const auto& [id, old] : table) {
        const auto kept = scene.field_buffers.find(id);
        if (old.buffers == nullptr) continue;
        if (kept == scene.field_buffers.end() || kept->second.buffers != old.buffers) {
            scene.field_counters.free_count += old.buffers->held_buffers();
        }
    }
    scene.field_counters.generation_count += issued;
    scene.field_counters.commit_count += 1;
}

bool turbid_fields_on_device(const TurbidSceneResidency& scene) noexcept {
    // Either kind of hook puts fields on the device: one that assembles them there or one that
    // mirrors the host's. A scene without a hook has neither.
    return scene.hook != nullptr && (scene.hook->pending_field_topology() != nullptr || scene.hook->mirrors_host_fields());
}

void prune_turbid_field_buffers(TurbidSceneResidency& scene) noexcept {
    for (auto it = scene.field_buffers.begin(); it != scene.field_buffers.end();) {
        if (scene.fields.fields.count(it->first) != 0) {
            ++it;
            continue;
        }
        // Counted before the erase, since the entry may be the last holder of the buffers. erase
        // returns the next position, so the loop advances by hand.
        if (it->second.buffers != nullptr) scene.field_counters.free_count += it->second.buffers->held_buffers();
        it = scene.field_buffers.erase(it);
    }
}

}  // namespace tarn::backend
