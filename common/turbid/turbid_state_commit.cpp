/*
 * Replaces a scene's turbid states together with what derives from them: the state-field catalog,
 * the compatible fields and the device buffers. The work is split in two. A prepare step does all
 * that can throw and builds its results beside the scene, and a noexcept install step moves them
 * in and advances the counters. A separate path takes one state whose values already sit in device
 * arrays and follows the same order, with its checks and checkpoints ahead of the first change to
 * the scene's tables.
 */
#include "common/turbid/turbid_state_commit.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/turbid/turbid_buffer_steps.h"
#include "common/turbid/turbid_field_residency.h"
#include "common/turbid/turbid_sorted_keys.h"

namespace tarn::backend {
namespace {

// The buffer table of `next`: an unchanged state keeps its entry, a new or
// revised one gets buffers made now and the next generation, in ascending
// state_id order.
void stage_state_buffers(TurbidSceneResidency& scene, const TurbidStateStorage& next,
                         PreparedTurbidStateCommit& prepared, TurbidStagedDeviceState* devices, std::size_t count) {
    TurbidStateResidencyCounters& counters = scene.state_counters;
    // Generations are numbered from the scene's counter without advancing it: at 10, two revised
    // states get 11 and 12, and the install then adds 2. A commit that fails before that uses up
    // no number.
    uint64_t issued = 0;
    prepared.buffers.reserve(next.states.size());
    for (const uint64_t state_id : sorted_keys(next.states)) {
        const OwnedTurbidState& state = next.resolve(next.states.at(state_id).token, scene.domains);
        const uint64_t revision = state.token.state_revision;
        const auto current = scene.state_buffers.find(state_id);
        if (current != scene.state_buffers.end() && current->second.state_revision == revision) {
            // The copied entry shares the buffers with the scene's current table, so nothing is
            // uploaded again.
            prepared.buffers.emplace(state_id, current->second);
            continue;
        }
        std::shared_ptr<TurbidResidentBuffers> buffers;
        TurbidStagedDeviceState* device = nullptr;
        // Buffers already moved out are null and are passed over, so each staged device state is
        // used at most once.
        for (std::size_t k = 0; k < count && device == nullptr; ++k)
            if (devices[k].buffers != nullptr && devices[k].state_id == state_id) device = &devices[k];
        if (device != nullptr) {
            // Counted before the move below empties the pointer.
            prepared.device_allocations += device->buffers->held_buffers();
            buffers = std::move(device->buffers);
        } else {
            // A device state without staged buffers has no host values to pack, so a revised one
            // must bring its own.
            if (state.device_resident) throw std::logic_error("device-authoritative TurbidState cannot be host-packed");
            buffers = scene.hook->state_buffers(state);
            make_turbid_resident_buffers(scene, *buffers, "state_", counters, prepared.made.created);
        }
        // A later stage keeps the spectra of the radiation it was made from.
        if (state.token.stage != turbid::TurbidWorkflowStage::kRadiation && current != scene.state_buffers.end())
            buffers->keep_spectra_of(current->second.buffers.get());
        prepared.buffers.emplace(
            state_id, TurbidStateBufferEntry{std::move(buffers), revision,
                                             counters.generation_count + ++issued, state.domain_id});
    }
    // Replaces the count the prepare step made against the state store. It has to equal the
    // generations issued here, because the install advances the counter by it.
    prepared.changed = issued;
}

// A staged device state names a state of `next` of its kind, with its buffers.
void check_staged_device_state(const TurbidSceneResidency& scene, const TurbidStateStorage& next,
                               const TurbidStagedDeviceState& device) {
    const auto found = next.states.find(device.state_id);
    const bool radiation = device.kind == TurbidStagedDeviceKind::kRadiation;
    // The null test comes first, as held_buffers() is called through this pointer below.
    bool sound = found != next.states.end() && device.buffers != nullptr;
    if (sound) {
        const turbid::TurbidWorkflowStage stage = found->second.token.stage;
        const uint64_t held = device.buffers->held_buffers();
        // The buffer count must fit the kind: four for radiation (values, flags and two spectra),
        // two for the later stages (values and flags). Radiation also needs at least one band.
        sound = radiation ? stage == turbid::TurbidWorkflowStage::kRadiation && held == 4 && device.band_count != 0
                          : (stage == turbid::TurbidWorkflowStage::kStaticPhysiology ||
                             stage == turbid::TurbidWorkflowStage::kEnergyBalance) &&
                                held == 2;
    }
    if (!sound)
        throw std::invalid_argument(std::string("invalid staged ") + scene.backend_name +
                                    (radiation ? " device radiation state"
                                               : " device physiology/energy-balance state"));
}

}  // namespace

// Does the failing part of a commit. The scene's states, catalog, fields and buffer table are not
// replaced here, so after a throw they are still the ones in use.
PreparedTurbidStateCommit prepare_turbid_state_commit(TurbidSceneResidency& scene, const TurbidStateStorage& next,
                                                      TurbidStagedDeviceState* devices, std::size_t count) {
    PreparedTurbidStateCommit prepared{next.compile_state_field_catalog(scene.catalog_backend()), 0, {}, {}, {}, 0};
    // A null array forces the count to 0, so the loops over `devices` do not index it.
    if (devices == nullptr) count = 0;
    // All staged device states are checked before buffers are made or moved. An entry without
    // buffers is skipped, and its state is packed from host values.
    for (std::size_t k = 0; k < count; ++k) {
        if (devices[k].buffers == nullptr) continue;
        if (scene.hook == nullptr) throw std::logic_error("a scene without device buffers holds no device states");
        check_staged_device_state(scene, next, devices[k]);
    }
    // Counts new and revised states, not removed ones. If the scene holds state 1 at revision 4
    // and state 2, and `next` holds state 1 at revision 5 and state 3, the count is 2.
    for (const uint64_t state_id : sorted_keys(next.states)) {
        const auto current = scene.states.states.find(state_id);
        if (current == scene.states.states.end()) {
            ++prepared.changed;
            continue;
        }
        const OwnedTurbidState& before = scene.states.resolve(current->second.token, scene.domains);
        const OwnedTurbidState& after = next.resolve(next.states.at(state_id).token, scene.domains);
        if (before.token.state_revision != after.token.state_revision) ++prepared.changed;
    }
    // Pruned on a copy, so that a later throw leaves the scene's own fields complete.
    prepared.fields = scene.fields;
    prepared.fields.retain_compatible(scene.domains, next);
    scene.fail_commit_if("derived_prune_stage");
    // Assigned before the buffers are staged, because staging records what it makes in this object
    // and a later assignment would discard that record.
    prepared.made = TurbidStagedBuffers(&scene.state_counters.free_count);
    if (scene.hook != nullptr) stage_state_buffers(scene, next, prepared, devices, count);
    // These checkpoints come after all the staging, so an armed failure strikes with everything
    // built and nothing installed.
    for (const char* stage : {"state_table_stage", "state_table_replace", "state_removal"}) {
        scene.fail_commit_if(stage);
    }
    return prepared;
}

// Takes only what the prepare step built for the same scene and the same `next`; in between,
// neither may change.
void install_turbid_state_commit(TurbidSceneResidency& scene, TurbidStateStorage& next,
                                 PreparedTurbidStateCommit& prepared) noexcept {
    prepared.made.installed();
    // `next` may be the scene's own store. Moving it onto itself and clearing it would then lose
    // every state, so only the derived data is replaced in that case.
    if (&next != &scene.states) {
        scene.states.states = std::move(next.states);
        scene.states.domain_index = std::move(next.domain_index);
        next.states.clear();
        next.domain_index.clear();
    }
    scene.catalog = std::move(prepared.catalog);
    scene.fields.fields = std::move(prepared.fields.fields);
    scene.fields.field_by_domain = std::move(prepared.fields.field_by_domain);
    // Runs after the field store is replaced, since it works from the scene alone and would
    // otherwise see the old fields.
    prune_turbid_field_buffers(scene);
    if (scene.hook != nullptr) {
        // The swap leaves the old table in `prepared.buffers`, where it is compared with the new
        // one to count the frees before its references are dropped.
        scene.state_buffers.swap(prepared.buffers);
        scene.state_counters.free_count += released_turbid_buffers(
            prepared.buffers, scene.state_buffers, [](const TurbidStateBufferEntry& e) { return e.buffers.get(); });
        prepared.buffers.clear();
    }
    scene.state_counters.generation_count += prepared.changed;
    // Counted even when no state changed.
    scene.state_counters.commit_count += 1;
    // Non-zero only if staged device buffers were taken over. The reduction count rises by one per
    // commit, however many states brought buffers.
    if (prepared.device_allocations != 0) {
        scene.state_counters.allocation_count += prepared.device_allocations;
        scene.state_counters.device_reduction_count += 1;
    }
}

void commit_turbid_states(TurbidSceneResidency& scene, TurbidStateStorage&& next) {
    // Reads `next` without changing it, so after a throw the caller still holds its states.
    PreparedTurbidStateCommit prepared = prepare_turbid_state_commit(scene, next);
    install_turbid_state_commit(scene, next, prepared);
}

void commit_turbid_states(TurbidSceneResidency& scene, TurbidStateStorage&& next, TurbidStagedDeviceState&& device) {
    // Taken into a local first, so the staged buffers are released here if the prepare step
    // throws.
    TurbidStagedDeviceState staged = std::move(device);
    PreparedTurbidStateCommit prepared = prepare_turbid_state_commit(scene, next, &staged);
    install_turbid_state_commit(scene, next, prepared);
}

// Commits `next` with the buffers of the state named by `token` taken from device arrays. Nothing
// is packed from host values, so every other state must already have an entry in the scene's
// table.
void commit_device_turbid_state(TurbidSceneResidency& scene, TurbidStateStorage&& next,
                                const turbid::TurbidStateToken& token, const TurbidDeviceStateArrays& arrays,
                                TurbidDeviceStateKind kind) {
    if (scene.hook == nullptr) throw std::logic_error("a scene without device buffers holds no device states");
    const bool radiation = kind == TurbidDeviceStateKind::kRadiation;
    const OwnedTurbidState& state = next.resolve(token, scene.domains);
    turbid::TurbidStateFieldCatalog catalog = next.compile_state_field_catalog(scene.catalog_backend());
    // A zero handle counts as missing. The two spectra are required only for radiation.
    const bool addressed = arrays.state_array != 0 && arrays.status_words != 0 &&
                           (!radiation || (arrays.sunlit_spectra != 0 && arrays.shaded_spectra != 0));
    if (radiation) {
        if (!state.device_resident || !addressed || state.token.stage != turbid::TurbidWorkflowStage::kRadiation ||
            arrays.spectral_band_count == 0) {
            throw std::invalid_argument(std::string("invalid staged ") + scene.backend_name + " device radiation state");
        }
    } else if (!state.device_resident || !addressed ||
               (state.token.stage != turbid::TurbidWorkflowStage::kStaticPhysiology &&
                state.token.stage != turbid::TurbidWorkflowStage::kEnergyBalance)) {
        throw std::invalid_argument("invalid staged device physiology/energy-balance state");
    }
    TurbidFieldStorage fields = scene.fields;
    fields.retain_compatible(scene.domains, next);
    scene.fail_commit_if("derived_prune_stage");

    std::unordered_map<uint64_t, TurbidStateBufferEntry> table;
    std::shared_ptr<TurbidResidentBuffers> made;
    for (const uint64_t state_id : sorted_keys(next.states)) {
        const auto current = scene.state_buffers.find(state_id);
        if (state_id == token.state_id) {
            // The hook also gets the state's previous buffers, or null if it had none.
            made = scene.hook->device_state_buffers(
                arrays, current != scene.state_buffers.end() ? current->second.buffers.get() : nullptr);
            // The revision is read through `state`, which refers into `next`, so this must come
            // before `next` is moved into the scene.
            table.emplace(state_id, TurbidStateBufferEntry{made, state.token.state_revision,
                                                           scene.state_counters.generation_count + 1, token.domain_id});
        } else if (current != scene.state_buffers.end()) {
            // Carried over without comparing revisions, as only the state of `token` gets new
            // buffers in this commit.
            table.emplace(state_id, current->second);
        } else {
            throw std::logic_error(radiation ? "device radiation transaction lost retained state"
                                             : "device static-physiology transaction lost retained state");
        }
    }
    for (const char* stage : {"state_table_stage", "state_table_replace", "state_removal"}) scene.fail_commit_if(stage);

    // Nothing below can fail.
    made->adopt();
    // From here on `table` holds the old entries, which the free count below compares with the
    // installed ones.
    scene.state_buffers.swap(table);
    scene.states.states = std::move(next.states);
    scene.states.domain_index = std::move(next.domain_index);
    next.states.clear();
    next.domain_index.clear();
    scene.catalog = std::move(catalog);
    scene.fields.fields = std::move(fields.fields);
    scene.fields.field_by_domain = std::move(fields.field_by_domain);
    prune_turbid_field_buffers(scene);
    scene.state_counters.free_count += released_turbid_buffers(
        table, scene.state_buffers, [](const TurbidStateBufferEntry& e) { return e.buffers.get(); });
    // Four buffers for radiation (values, flags and both spectra), two otherwise.
    scene.state_counters.allocation_count += radiation ? 4 : 2;
    // Matches the single generation given to the new entry above.
    scene.state_counters.generation_count += 1;
    scene.state_counters.commit_count += 1;
    scene.state_counters.device_reduction_count += 1;
}

}  // namespace tarn::backend
