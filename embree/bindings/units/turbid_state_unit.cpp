// The turbid state unit: builds a state of a resident domain from per-sample
// arrays, checks state tokens, reduces a state to per-owner moments or raw
// per-sample values, and reports the state store. A build publishes into a
// copy of the scene's state store and commits the copy whole, so a failure
// leaves the scene as it was.
//
// Builds and aggregations change the scene (the store, or a download counter)
// and take its use guard exclusively; validation and the report take it
// shared. All run with the interpreter lock held.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/turbid/turbid_host_aggregation.h"
#include "common/turbid/turbid_state_residency.h"
#include "common/turbid/turbid_state_samples.h"
#include "common/turbid/turbid_weighted_reduction.h"
#include "embree/bindings/units/unit_binders.h"
#include "embree/embree_scene_manager.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/turbid/turbid_state_aggregation_request.h"
#include "shared_bindings/turbid/turbid_state_packing.h"
#include "shared_bindings/turbid/turbid_state_request_parser.h"
#include "shared_bindings/turbid/turbid_state_token_dict.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using backend::TurbidDomainStorage;
using backend::TurbidStateStorage;
using embree::EmbreeSceneManager;

constexpr const char* kBackend = "embree";

py::dict build_turbid_state(EmbreeSceneManager& scene, uint64_t domain_id, py::dict request) {
    const TurbidDomainStorage::Resident& resident = scene.turbid_domains().resident(domain_id);
    backend::TurbidStateCandidate candidate = parse_turbid_state_request(request, resident.accepted.samples.size());
    TurbidStateStorage store = scene.turbid_residency().states;
    const turbid::TurbidStateToken token = store.publish(resident, std::move(candidate));
    py::dict result = pack_turbid_state_token(token, kBackend, "embree.cpp.turbid_state");
    scene.fail_turbid_commit_if("state_packaging");
    scene.commit_turbid_states(std::move(store));
    return result;
}

py::dict validate_turbid_state_token(const EmbreeSceneManager& scene, py::dict token) {
    const backend::OwnedTurbidState& state =
        scene.turbid_residency().states.resolve(parse_turbid_state_token(token), scene.turbid_domains());
    py::dict result = pack_turbid_state_token(state.token, kBackend, "embree.cpp.turbid_state_validation");
    result["workflow"] = "turbid_state_validation";  // keeps its place
    return result;
}

py::dict aggregate_turbid_state_payload(EmbreeSceneManager& scene, py::dict token, py::sequence fields,
                                        std::string mode, py::object requested) {
    const TurbidDiagnosticsMode diagnostics = parse_turbid_diagnostics_mode(mode, requested);
    const turbid::TurbidStateToken parsed = parse_turbid_state_token(token);
    const std::vector<backend::TurbidStateField> wanted = parse_turbid_aggregation_fields(fields);
    const backend::TurbidSceneResidency& turbid = scene.turbid_residency();
    const std::vector<backend::TurbidAggregationGroup> groups =
        backend::aggregate_turbid_state_host(turbid.states, parsed, turbid.domains, wanted);

    py::dict result;
    result["state_token"] = token;
    result["groups"] = pack_turbid_aggregation_groups(groups);
    result["diagnostics"] = mode;
    add_turbid_state_execution(result, kBackend, "turbid_state_aggregation", "embree.cpp.turbid_state_reduction");
    if (diagnostics == TurbidDiagnosticsMode::kSamples) {
        const backend::OwnedTurbidState& state = turbid.states.resolve(parsed, turbid.domains);
        std::vector<uint64_t> ids;
        const std::vector<std::size_t> indices =
            read_requested_turbid_samples(requested, backend::TurbidStateSampleIndex(state), ids);
        result["samples"] = pack_turbid_state_samples(ids, backend::gather_turbid_state_samples(state, indices, wanted));
    }
    // Last, so that a failed call counts nothing.
    backend::TurbidStateResidencyCounters& counters = scene.turbid_state_counters();
    ++(diagnostics == TurbidDiagnosticsMode::kSamples ? counters.sample_download_count
                                                      : counters.aggregate_download_count);
    return result;
}

py::dict turbid_state_residency(const EmbreeSceneManager& scene) {
    return pack_turbid_state_residency(backend::turbid_state_residency_diagnostics(scene.turbid_residency()));
}

// The scene is part of the call's signature only.
py::dict test_turbid_weighted_reduction(const EmbreeSceneManager&, std::vector<float> values,
                                        std::vector<float> weights) {
    py::dict result;
    add_turbid_field_moments(result, backend::turbid_weighted_reduction(values, weights));
    add_turbid_state_execution(result, kBackend, "turbid_state_weighted_reduction_test",
                               "embree.cpp.turbid_state_weighted_test");
    return result;
}

}  // namespace

void bind_turbid_state(py::module_& m) {
    m.def("_build_turbid_state_embree", guarded(&build_turbid_state));
    m.def("_aggregate_turbid_state_embree", guarded(&aggregate_turbid_state_payload));
    m.def("_debug_turbid_state_residency_embree", guarded(&turbid_state_residency));
    m.def("_validate_turbid_state_token_embree", guarded(&validate_turbid_state_token));
    m.def("_test_turbid_weighted_reduction_embree", &test_turbid_weighted_reduction);
}

}  // namespace tarn::bindings
