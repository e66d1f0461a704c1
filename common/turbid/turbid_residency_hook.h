#pragma once
// Where a backend keeps turbid domains and states in buffers of its own: the
// shared commits ask it for the buffers of each new or changed domain and
// state, create and fill them step by step (announcing every step, so an
// armed failure can hit any of them) and swap the tables whole. The CPU
// keeps nothing beside its stores and sets no hook.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/state_fields/state_field_metadata.h"
#include "common/turbid/owned_turbid_state.h"
#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_field_storage.h"

namespace tarn::backend {

// The two buffers of one domain (samples, owner offsets) or one state
// (values, flags). Nothing is allocated until `allocate`; `upload` fills a
// slot from the data the bundle was made for, which must live until then.
class TurbidResidentBuffers {
public:
    static constexpr int kSlots = 2;

    virtual ~TurbidResidentBuffers() = default;
    virtual void allocate(int slot) = 0;
    virtual void upload(int slot) = 0;
    // The slots that hold a buffer.
    virtual uint64_t held_buffers() const noexcept = 0;
    // The buffers that go when `next` (null: nothing) takes this bundle's
    // place: all of them unless `next` shares some.
    virtual uint64_t released_by(const TurbidResidentBuffers* next) const noexcept {
        return next == this ? 0 : held_buffers();
    }
    // A bundle over device arrays its caller made owns them from here on.
    virtual void adopt() noexcept {}
    // A state's bundle without spectra of its own shares those of the bundle
    // it replaces (null: none), as a physiology state keeps its radiation's.
    virtual void keep_spectra_of(const TurbidResidentBuffers* replaced) noexcept { (void)replaced; }
};

// The device arrays of a state its backend's device computed (0: none).
struct TurbidDeviceStateArrays {
    uint64_t state_array = 0;
    uint64_t status_words = 0;
    uint64_t sunlit_spectra = 0;
    uint64_t shaded_spectra = 0;
    uint32_t spectral_band_count = 0;
};

// What a device assembly of one field hands back: the produced cells in host
// order (owner after owner, each tree in pre-order; bins not filled, they
// stay on the device), their statistics and the first leaf bin an ancestor
// answers, as the host assembly reports them.
struct TurbidFieldAssemblyOutput {
    std::vector<TurbidFieldCell> cells;
    std::vector<uint64_t> owner_cell_offsets;  // owners + 1
    std::vector<uint32_t> owner_root_cells;    // device index of each owner's root
    uint32_t max_leaf_samples = 0;
    uint32_t ancestor_fallback_count = 0;
    std::array<float, 3> fallback_probe_position = {0, 0, 0};
    std::array<float, 3> fallback_probe_normal = {0, 0, 1};
    std::array<uint64_t, 3> invocation_counts = {0, 0, 0};  // classify, scan, fill
    double integrated_source = 0.0;  // weight x mean source over the roots' bins
};

// What the device assembly of one field reads beside its buffers.
struct TurbidFieldAssemblyInputs {
    const std::vector<uint64_t>* owner_offsets = nullptr;  // the resident's, owners + 1
    uint32_t sample_count = 0;
    uint32_t owner_count = 0;
    uint32_t cell_capacity = 0;
    uint32_t leaf_sample_cap = 0;
    TurbidFieldChannels channels;
};

// The device buffers of one resident field (slots below), made step by step
// by the field commit, which assembles the field into them.
class TurbidFieldResidentBuffers {
public:
    enum Slot : int { kCells = 0, kOwnerBounds = 1, kBins = 2, kSourceFront = 3, kSourceBack = 4, kOwnerMap = 5 };
    static constexpr int kSlots = 6;

    virtual ~TurbidFieldResidentBuffers() = default;
    virtual void allocate(int slot, uint64_t bytes) = 0;
    virtual void upload(int slot, const void* data, uint64_t bytes) = 0;
    // The owner ranges the assembly writes: made and zeroed, never counted.
    virtual void make_owner_ranges(uint64_t owners) = 0;
    virtual TurbidFieldAssemblyOutput assemble(const TurbidFieldAssemblyInputs& inputs) = 0;
    // The spectra of a source field just assembled, from its state over the
    // domain's `sample_count` samples, into the kSourceFront and kSourceBack
    // slots (allocated) and into the field's host copies.
    virtual void integrate_source(OwnedTurbidField& field, const OwnedTurbidState& state, uint64_t sample_count) = 0;
    // After the assembly and the source: drops the owner ranges and lets go
    // of the domain's and the state's buffers.
    virtual void drop_assembly_inputs() noexcept = 0;
    // Where the host built the field: fills the bins of the uploaded cells
    // from the domain's samples and the state's values.
    virtual void assemble_bins(const TurbidFieldAssemblyInputs& inputs) {
        (void)inputs;
        throw std::logic_error("this backend assembles its fields' cells on its device");
    }
    virtual uint64_t held_buffers() const noexcept = 0;
};

class TurbidResidencyHook {
public:
    virtual ~TurbidResidencyHook() = default;
    // The backend the state-field catalog is compiled for.
    virtual StateFieldBackend catalog_backend() const noexcept = 0;
    virtual std::unique_ptr<TurbidResidentBuffers> domain_buffers(const TurbidDomainStorage::Resident& resident) = 0;
    virtual std::unique_ptr<TurbidResidentBuffers> state_buffers(const OwnedTurbidState& state) = 0;
    // A bundle over a device state's arrays, owned by the caller until
    // adopt(); zero spectral addresses keep those of `kept` (the state's
    // current bundle, or null).
    virtual std::unique_ptr<TurbidResidentBuffers> device_state_buffers(const TurbidDeviceStateArrays& arrays,
                                                                        const TurbidResidentBuffers* kept) {
        (void)arrays;
        (void)kept;
        throw std::logic_error("this backend keeps no device-computed turbid states");
    }
    // Fields built for this backend carry this topology name until their
    // commit assembles them on its device, and the second one after; null:
    // fields are assembled on the host when built.
    virtual const char* pending_field_topology() const noexcept { return nullptr; }
    virtual const char* device_field_topology() const noexcept { return nullptr; }
    // Fields are built on the host, cells and bins, and each new one is
    // mirrored on the device when committed (its bins filled there again).
    virtual bool mirrors_host_fields() const noexcept { return false; }
    // Buffers for a field over the buffers of its resident domain and state.
    virtual std::unique_ptr<TurbidFieldResidentBuffers> field_buffers(
        const std::shared_ptr<TurbidResidentBuffers>& domain, const std::shared_ptr<TurbidResidentBuffers>& state) {
        (void)domain;
        (void)state;
        return nullptr;
    }
};

// One resident field's buffers as a field commit installs them.
struct TurbidFieldBufferEntry {
    std::shared_ptr<TurbidFieldResidentBuffers> buffers;
    uint64_t field_revision = 0;
    uint64_t buffer_generation_id = 0;
    uint64_t domain_id = 0;
    uint64_t state_id = 0;
    uint32_t band_count = 0;
    uint32_t owner_map_words = 0;
    std::vector<uint32_t> owner_root_cells;
    uint32_t owner_count = 0;
    uint32_t cell_count = 0;
};

// One resident state's buffers as a state commit installs them.
struct TurbidStateBufferEntry {
    std::shared_ptr<TurbidResidentBuffers> buffers;
    uint64_t state_revision = 0;
    uint64_t buffer_generation_id = 0;
    uint64_t domain_id = 0;
};

}  // namespace tarn::backend
