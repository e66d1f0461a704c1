#pragma once
// Turbid domain handles and the domain diagnostics as Python dictionaries.

#include <pybind11/pybind11.h>

#include "common/turbid/turbid_domain_handle.h"
#include "common/turbid/turbid_scene_relations.h"
#include "common/turbid/turbid_scene_residency.h"

namespace tarn::bindings {

// Who keeps a backend's domains; flattened into every handle dictionary.
struct TurbidDomainLifecycleIdentity {
    const char* backend;
    const char* executor;
    const char* residency;
};

// The 16 handle fields, then "backend", "workflow" ("_turbid_domain_lifecycle"),
// "executor", "native" and "residency".
pybind11::dict pack_turbid_domain_lifecycle(const backend::TurbidDomainHandle& handle,
                                            const TurbidDomainLifecycleIdentity& identity);

// "domains" (records in the report's order) and "counters".
pybind11::dict pack_turbid_residency(const backend::TurbidResidencyDiagnostics& report);

// The relation revision and the owner, part and overlap records; not the
// geometry arrays.
pybind11::dict pack_turbid_scene_relations(const backend::TurbidSceneRelations& relations);

}  // namespace tarn::bindings
