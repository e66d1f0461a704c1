#pragma once
// Where a backend keeps turbid domains and states in buffers of its own: the
// shared commits ask it for the buffers of each new or changed domain and
// state, create and fill them step by step (announcing every step, so an
// armed failure can hit any of them) and swap the tables whole. The CPU
// keeps nothing beside its stores and sets no hook.

#include <cstdint>
#include <memory>

#include "common/state_fields/state_field_metadata.h"
#include "common/turbid/owned_turbid_state.h"
#include "common/turbid/turbid_domain_storage.h"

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
};

class TurbidResidencyHook {
public:
    virtual ~TurbidResidencyHook() = default;
    // The backend the state-field catalog is compiled for.
    virtual StateFieldBackend catalog_backend() const noexcept = 0;
    virtual std::unique_ptr<TurbidResidentBuffers> domain_buffers(const TurbidDomainStorage::Resident& resident) = 0;
    virtual std::unique_ptr<TurbidResidentBuffers> state_buffers(const OwnedTurbidState& state) = 0;
};

// One resident state's buffers as a state commit installs them.
struct TurbidStateBufferEntry {
    std::shared_ptr<TurbidResidentBuffers> buffers;
    uint64_t state_revision = 0;
    uint64_t buffer_generation_id = 0;
    uint64_t domain_id = 0;
};

}  // namespace tarn::backend
