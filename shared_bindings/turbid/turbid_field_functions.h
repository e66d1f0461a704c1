#pragma once
// The bodies of the turbid field unit's functions that every backend shares:
// parsing, the work on a copy of the scene's field store, lookups, the
// diagnostics and the result dictionaries. A build returns its stage and its
// result; the backend's unit passes its commit checkpoint and commits.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/turbid/turbid_field_commit.h"
#include "common/turbid/turbid_field_lookup.h"

namespace tarn::bindings {

using FieldFloatArray = pybind11::array_t<float, pybind11::array::c_style | pybind11::array::forcecast>;

// The names a backend gives its field results.
struct TurbidFieldExecutors {
    const char* backend;
    const char* field;           // a plain build
    const char* thermal_source;  // a thermal source build
    const char* sif_source;      // a SIF source build
    const char* lookup;
};

struct StagedTurbidField {
    backend::TurbidFieldStage stage;
    pybind11::dict result;
};

// _build_turbid_field: the state token, the "source", "direct" and
// "diffuse" channel names and the memory budget.
StagedTurbidField stage_turbid_field_build(const backend::TurbidSceneResidency& scene, const pybind11::dict& state,
                                           const pybind11::dict& channels, uint64_t memory_budget,
                                           const TurbidFieldExecutors& names);

StagedTurbidField stage_turbid_thermal_source_build(const backend::TurbidSceneResidency& scene,
                                                    const pybind11::dict& state, const FieldFloatArray& wavelengths,
                                                    const FieldFloatArray& emissivity, uint64_t memory_budget,
                                                    const TurbidFieldExecutors& names);

StagedTurbidField stage_turbid_sif_source_build(const backend::TurbidSceneResidency& scene, const pybind11::dict& state,
                                                const FieldFloatArray& emission, const FieldFloatArray& excitation,
                                                const FieldFloatArray& first_matrix,
                                                const FieldFloatArray& second_matrix, double static_yield_override,
                                                uint64_t memory_budget, const TurbidFieldExecutors& names);

// How a backend answers checked queries.
using TurbidFieldLookupRun = std::function<backend::TurbidFieldLookupResult(
    const backend::TurbidFieldToken&, const float* positions, const float* normals, uint64_t count,
    backend::TurbidFieldSourceKind, const backend::TurbidFieldOwnerSelectors&)>;

// _lookup_turbid_field: values and depths at [N, 3] positions and normals,
// every argument checked before `run` answers.
pybind11::dict lookup_turbid_field_values(const pybind11::dict& token, const pybind11::object& positions,
                                          const pybind11::object& normals, const std::string& kind,
                                          const pybind11::object& owner_ids, const pybind11::object& medium_ids,
                                          const pybind11::object& resolved_alias_medium_ids,
                                          const TurbidFieldExecutors& names, const TurbidFieldLookupRun& run);

// _debug_turbid_field and _debug_turbid_field_residency.
pybind11::dict turbid_field_dump(const backend::TurbidSceneResidency& scene, const pybind11::dict& token);
pybind11::dict turbid_field_residency(const backend::TurbidSceneResidency& scene);

}  // namespace tarn::bindings
