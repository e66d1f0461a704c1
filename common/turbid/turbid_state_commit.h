#pragma once
// Installs a working copy of the state store into a scene, with the catalog
// and the field store that derive from the states.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "common/turbid/turbid_scene_residency.h"
#include "common/turbid/turbid_staged_device_state.h"

namespace tarn::backend {

// The buffers a prepared commit made, counted as freed when it is dropped
// without being installed (whichever step of the caller failed).
class TurbidStagedBuffers {
public:
    TurbidStagedBuffers() = default;
    explicit TurbidStagedBuffers(uint64_t* free_count) noexcept : free_count_(free_count) {}
    TurbidStagedBuffers(TurbidStagedBuffers&& other) noexcept
        : created(std::exchange(other.created, 0)), free_count_(std::exchange(other.free_count_, nullptr)) {}
    TurbidStagedBuffers& operator=(TurbidStagedBuffers&& other) noexcept {
        settle();
        created = std::exchange(other.created, 0);
        free_count_ = std::exchange(other.free_count_, nullptr);
        return *this;
    }
    ~TurbidStagedBuffers() { settle(); }
    void installed() noexcept { free_count_ = nullptr; }

    uint64_t created = 0;

private:
    void settle() noexcept {
        if (free_count_ != nullptr) *free_count_ += created;
        free_count_ = nullptr;
    }
    uint64_t* free_count_ = nullptr;
};

// What a state commit derives from the new store before it changes anything.
struct PreparedTurbidStateCommit {
    turbid::TurbidStateFieldCatalog catalog;
    uint64_t changed = 0;  // new or revised states
    TurbidFieldStorage fields;
    // With a hook: the state buffer table to install, each new or revised
    // state with buffers of its own.
    std::unordered_map<uint64_t, TurbidStateBufferEntry> buffers;
    TurbidStagedBuffers made;
    uint64_t device_allocations = 0;  // buffers of a staged device state, counted when installed
};

// Every step that can fail: the new catalog, the count of new or revised
// states (each checked against the scene's domains), the pruned copy of the
// field store, "derived_prune_stage", with a hook the buffers of each new or
// revised state ("state_allocation:k", "state_upload:k"; a device-resident
// state cannot be packed; a new state of a later stage than radiation
// shares the spectra of the entry it replaces), then "state_table_stage",
// "state_table_replace" and "state_removal". Changes nothing but the
// checkpoint, which fires once, and the counters of the buffers it made
// (allocated and uploaded; freed again when the result is dropped
// uninstalled).
//
// With staged device states (`devices`, `count` of them, their buffers
// taken): each that holds buffers must name a state of `next` of its kind (a
// radiation state with its four buffers and bands, or a static-physiology or
// energy-balance state with values and flags), else std::invalid_argument
// "invalid staged <backend> device radiation state" or "invalid staged
// <backend> device physiology/energy-balance state" before anything else;
// when that state is new or revised its entry takes the staged buffers
// (sharing the replaced entry's spectra where it has none) instead of
// packing the host values, which the store keeps as well.
PreparedTurbidStateCommit prepare_turbid_state_commit(TurbidSceneResidency& scene, const TurbidStateStorage& next,
                                                      TurbidStagedDeviceState* devices = nullptr,
                                                      std::size_t count = 1);

// Moves `next` (left empty), the catalog and the pruned fields into the
// scene and advances the state counters.
void install_turbid_state_commit(TurbidSceneResidency& scene, TurbidStateStorage& next,
                                 PreparedTurbidStateCommit& prepared) noexcept;

// Prepares, then installs; a failure changes nothing.
void commit_turbid_states(TurbidSceneResidency& scene, TurbidStateStorage&& next);
// The same with a staged device state; its buffers count as allocations
// (and one device reduction) when installed, and are released, uncounted,
// by a failure.
void commit_turbid_states(TurbidSceneResidency& scene, TurbidStateStorage&& next, TurbidStagedDeviceState&& device);

enum class TurbidDeviceStateKind { kStaticPhysiology, kRadiation };

// Installs `next`, in which the state `token` names lives on the device in
// `arrays`: the state resolved and the catalog compiled first; a state not
// device-authoritative, a null address, a static physiology state of
// another stage than static physiology or energy balance ("invalid staged
// device physiology/energy-balance state") or a radiation state of another
// stage or without bands ("invalid staged <backend> device radiation
// state") is a std::invalid_argument; then the pruned fields,
// "derived_prune_stage", the new state table (the named state's entry over
// the arrays, static physiology keeping the spectra the state had; every
// other state its entry, a missing one a std::logic_error),
// "state_table_stage", "state_table_replace" and "state_removal". Only then
// does the scene own the arrays and install it all; a failure changes
// nothing and leaves the arrays to the caller.
void commit_device_turbid_state(TurbidSceneResidency& scene, TurbidStateStorage&& next,
                                const turbid::TurbidStateToken& token, const TurbidDeviceStateArrays& arrays,
                                TurbidDeviceStateKind kind);

}  // namespace tarn::backend
