#pragma once
// "transport.turbid_state" as every module offers it: builds a state of a
// resident domain from per-sample arrays, checks state tokens, reduces a
// state to per-owner moments or raw per-sample values, reports the state
// store and runs the weighted-reduction self-test. A build publishes into a
// copy of the scene's state store and commits the copy whole (the scene's
// commit makes what the backend keeps resident), so a failure leaves the
// scene as it was.
//
// Builds and aggregations change the scene (the store, or a download counter)
// and take its use guard exclusively; validation and the report take it
// shared. All run with the interpreter lock held.
//
// The module's Offer names its scene (`Scene`), its backend name and
// executors (`backend`, `build_executor`, `validation_executor`,
// `reduction_executor`, `weighted_executor`) and the three steps that run
// on its backend:
//   aggregate(Scene&, token, fields) -> the owner groups,
//   samples(Scene&, token, state, indices, fields) -> the sample values,
//   weighted_reduction(Scene&, values, weights) -> the self-test moments.
// An Offer whose `aggregate` reduces on the device and leaves the counting
// to the unit sets `counts_device_reductions` true.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/turbid/turbid_host_aggregation.h"
#include "common/turbid/turbid_state_residency.h"
#include "common/turbid/turbid_state_samples.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/turbid/turbid_state_aggregation_request.h"
#include "shared_bindings/turbid/turbid_state_packing.h"
#include "shared_bindings/turbid/turbid_state_request_parser.h"
#include "shared_bindings/turbid/turbid_state_token_dict.h"

namespace tarn::bindings {

// The `samples` step of a module whose scene reads single sample values of
// a resident state from its device; an Offer takes it by deriving from this.
template <class Scene>
struct DeviceTurbidStateSamples {
    static backend::TurbidStateSampleValuesByField samples(Scene& scene, const turbid::TurbidStateToken& token,
                                                           const backend::OwnedTurbidState&,
                                                           const std::vector<std::size_t>& indices,
                                                           const std::vector<backend::TurbidStateField>& fields) {
        return scene.diagnostic_turbid_state_samples(token, std::vector<uint64_t>(indices.begin(), indices.end()),
                                                     fields);
    }
};

template <class Offer, class = void>
struct CountsDeviceReductions : std::false_type {};
template <class Offer>
struct CountsDeviceReductions<Offer, std::void_t<decltype(Offer::counts_device_reductions)>>
    : std::bool_constant<Offer::counts_device_reductions> {};

template <class Offer>
struct TurbidStateUnit {
    using Scene = typename Offer::Scene;

    static pybind11::dict build(Scene& scene, uint64_t domain_id, pybind11::dict request) {
        const backend::TurbidDomainStorage::Resident& resident = scene.turbid_domains().resident(domain_id);
        backend::TurbidStateCandidate candidate =
            parse_turbid_state_request(request, resident.accepted.samples.size());
        backend::TurbidStateStorage store = scene.turbid_residency().states;
        const turbid::TurbidStateToken token = store.publish(resident, std::move(candidate));
        pybind11::dict result = pack_turbid_state_token(token, Offer::backend, Offer::build_executor);
        scene.fail_turbid_commit_if("state_packaging");
        scene.commit_turbid_states(std::move(store));
        return result;
    }

    static pybind11::dict validate(const Scene& scene, pybind11::dict token) {
        const backend::OwnedTurbidState& state =
            scene.turbid_residency().states.resolve(parse_turbid_state_token(token), scene.turbid_domains());
        pybind11::dict result = pack_turbid_state_token(state.token, Offer::backend, Offer::validation_executor);
        result["workflow"] = "turbid_state_validation";  // keeps its place
        return result;
    }

    static pybind11::dict aggregate(Scene& scene, pybind11::dict token, pybind11::sequence fields, std::string mode,
                                    pybind11::object requested) {
        const TurbidDiagnosticsMode diagnostics = parse_turbid_diagnostics_mode(mode, requested);
        const turbid::TurbidStateToken parsed = parse_turbid_state_token(token);
        const std::vector<backend::TurbidStateField> wanted = parse_turbid_aggregation_fields(fields);
        const std::vector<backend::TurbidAggregationGroup> groups = Offer::aggregate(scene, parsed, wanted);

        pybind11::dict result;
        result["state_token"] = token;
        result["groups"] = pack_turbid_aggregation_groups(groups);
        result["diagnostics"] = mode;
        add_turbid_state_execution(result, Offer::backend, "turbid_state_aggregation", Offer::reduction_executor);
        if (diagnostics == TurbidDiagnosticsMode::kSamples) {
            const backend::TurbidSceneResidency& turbid = scene.turbid_residency();
            const backend::OwnedTurbidState& state = turbid.states.resolve(parsed, turbid.domains);
            std::vector<uint64_t> ids;
            const std::vector<std::size_t> indices =
                read_requested_turbid_samples(requested, backend::TurbidStateSampleIndex(state), ids);
            result["samples"] = pack_turbid_state_samples(ids, Offer::samples(scene, parsed, state, indices, wanted));
        }
        // Last, so that a failed call counts nothing.
        backend::TurbidStateResidencyCounters& counters = scene.turbid_state_counters();
        ++(diagnostics == TurbidDiagnosticsMode::kSamples ? counters.sample_download_count
                                                          : counters.aggregate_download_count);
        if constexpr (CountsDeviceReductions<Offer>::value) ++counters.device_reduction_count;
        return result;
    }

    static pybind11::dict residency(const Scene& scene) {
        return pack_turbid_state_residency(backend::turbid_state_residency_diagnostics(scene.turbid_residency()));
    }

    static pybind11::dict weighted_reduction(Scene& scene, std::vector<float> values, std::vector<float> weights) {
        pybind11::dict result;
        add_turbid_field_moments(result, Offer::weighted_reduction(scene, values, weights));
        add_turbid_state_execution(result, Offer::backend, "turbid_state_weighted_reduction_test",
                                   Offer::weighted_executor);
        return result;
    }
};

// The five functions in order, named with the module's suffix; their
// arguments are positional only.
template <class Offer>
void bind_turbid_state_unit(pybind11::module_& m, const std::string& suffix) {
    namespace py = pybind11;
    using Unit = TurbidStateUnit<Offer>;
    m.def(("_build_turbid_state_" + suffix).c_str(), guarded(&Unit::build), py::arg("scene"), py::arg("domain_id"),
          py::arg("request"), py::pos_only());
    m.def(("_aggregate_turbid_state_" + suffix).c_str(), guarded(&Unit::aggregate), py::arg("scene"),
          py::arg("state_token"), py::arg("fields"), py::arg("diagnostics"), py::arg("requested_sample_ids"),
          py::pos_only());
    m.def(("_debug_turbid_state_residency_" + suffix).c_str(), guarded(&Unit::residency), py::arg("scene"),
          py::pos_only());
    m.def(("_validate_turbid_state_token_" + suffix).c_str(), guarded(&Unit::validate), py::arg("scene"),
          py::arg("state_token"), py::pos_only());
    // The scene lends its backend only: no store is read or changed.
    m.def(("_test_turbid_weighted_reduction_" + suffix).c_str(), &Unit::weighted_reduction, py::arg("scene"),
          py::arg("values"), py::arg("weights"), py::pos_only());
}

}  // namespace tarn::bindings
