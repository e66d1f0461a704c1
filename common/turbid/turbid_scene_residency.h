#pragma once
// The turbid data a scene keeps: its domain, state and field stores, the
// state-field catalog of its stored states, three residency counter sets and
// a commit failure a test can arm. Each backend's scene manager holds one.
//
// The counters live beside the stores, not in them: a commit installs a
// copied store whole, and that must never roll a counter back.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_field_storage.h"
#include "common/turbid/turbid_residency_hook.h"
#include "common/turbid/turbid_state_field_catalog.h"
#include "common/turbid/turbid_state_storage.h"

namespace tarn::backend {

// What every residency counter set counts; the domain commits count these.
struct TurbidResidencyCounters {
    uint64_t allocation_count = 0;
    uint64_t upload_count = 0;
    uint64_t free_count = 0;
    uint64_t generation_count = 0;
    uint64_t commit_count = 0;
};
using TurbidDomainResidencyCounters = TurbidResidencyCounters;

// State commits and aggregations.
struct TurbidStateResidencyCounters : TurbidResidencyCounters {
    uint64_t aggregate_download_count = 0;
    uint64_t sample_download_count = 0;
    uint64_t device_reduction_count = 0;
};

// Field commits.
struct TurbidFieldResidencyCounters : TurbidResidencyCounters {
    uint64_t device_assembly_count = 0;
    uint64_t device_lookup_count = 0;
};

// What the scene keeps resident for one committed domain. The generation
// changes whenever the domain's resident revision does, so a backend knows
// which resident buffers went stale.
struct TurbidResidentBufferDiagnostics {
    uint64_t domain_id = 0;
    uint64_t resident_revision = 0;
    uint64_t buffer_generation_id = 0;
};

struct TurbidResidencyDiagnostics {
    std::vector<TurbidResidentBufferDiagnostics> domains;  // ascending domain_id
    TurbidDomainResidencyCounters counters;
};

struct TurbidSceneResidency {
    // `backend` names the backend in injected failures ("Embree", ...).
    explicit TurbidSceneResidency(const char* backend) : backend_name(backend) {}

    const char* backend_name;
    TurbidDomainStorage domains;
    std::unordered_map<uint64_t, TurbidResidentBufferDiagnostics> residency;  // by domain_id, one per domain
    TurbidStateStorage states;
    turbid::TurbidStateFieldCatalog catalog;  // describes `states`
    TurbidFieldStorage fields;
    TurbidDomainResidencyCounters domain_counters;
    TurbidStateResidencyCounters state_counters;
    TurbidFieldResidencyCounters field_counters;
    std::string armed_commit_failure;  // empty: none armed
    std::vector<std::string>* announced_stages = nullptr;  // test hook: every checkpoint reached, in order
    // A backend's own buffers of the resident domains and states; none, and
    // both tables empty, without a hook.
    TurbidResidencyHook* hook = nullptr;
    std::unordered_map<uint64_t, std::shared_ptr<TurbidResidentBuffers>> domain_buffers;  // by domain_id
    std::unordered_map<uint64_t, TurbidStateBufferEntry> state_buffers;                  // by state_id
    std::unordered_map<uint64_t, TurbidFieldBufferEntry> field_buffers;                  // by field_id

    StateFieldBackend catalog_backend() const noexcept {
        return hook != nullptr ? hook->catalog_backend() : StateFieldBackend::Cpu;
    }

    // Commit checkpoint: when `stage` is the armed name, disarms it and throws
    // std::runtime_error "Injected <backend> Turbid commit failure: <stage>".
    void fail_commit_if(const char* stage);
};

}  // namespace tarn::backend
