#pragma once
// "transport.turbid_domain" as every module offers it: builds, extends and
// batches the turbid domains of a scene and reports on them. Every build
// works on a copy of the scene's domain store and commits it whole (the
// scene's commit makes what the backend keeps resident), so a failure leaves
// the scene as it was.
//
// Builds change the scene and take its use guard exclusively; the reports
// take it shared. Sampling runs with the interpreter lock held: the work is
// bounded by the sample budget limit.
//
// The module's Offer names its scene (`Scene`), the identity its handles
// carry (`identity()`, a TurbidDomainLifecycleIdentity) and its candidate
// sampler, a backend::TurbidDomainSampler: `sampler()` for a sampler of its
// own, or, for a device sampler, `sampler(context, artifact)` with its
// context type as `Context`. The sampling functions of a device module then
// take the context before the scene and the sampling shader's path after it.
// `kCommitsRepeatedDomainOnce`: whether a domain that two items of a batch
// name is committed once (the CPU module) or handed to the commit twice,
// which refuses it ("duplicate TurbidDomain in atomic commit", the device
// modules).

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/module/module_attributes.h"
#include "common/turbid/turbid_domain_batch.h"
#include "common/turbid/turbid_domain_compile.h"
#include "common/turbid/turbid_domain_extension.h"
#include "common/turbid/turbid_identifiers.h"
#include "common/turbid/turbid_sorted_keys.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/turbid/turbid_domain_batch_parser.h"
#include "shared_bindings/turbid/turbid_domain_packing.h"
#include "shared_bindings/turbid/turbid_domain_request_parser.h"
#include "shared_bindings/turbid/turbid_leaf_area_sample_packing.h"

namespace tarn::bindings {

// Identifier-space probe of the process-wide domain counter; the same in every module.
pybind11::dict turbid_domain_id_exhaustion();

template <class Offer>
struct TurbidDomainUnit {
    using Scene = typename Offer::Scene;

    static pybind11::dict pack(const backend::TurbidDomainHandle& handle) {
        return pack_turbid_domain_lifecycle(handle, Offer::identity());
    }

    // The last fallible step, then the commit of the working store.
    static void commit(Scene& scene, backend::TurbidDomainStorage&& store, const std::vector<uint64_t>& domain_ids) {
        scene.fail_turbid_commit_if("packaging");
        scene.commit_turbid_domains(std::move(store), domain_ids);
    }

    static pybind11::dict build(Scene& scene, const backend::TurbidDomainSampler& sampler, pybind11::dict request,
                                pybind11::dict config) {
        backend::TurbidDomainStorage store = scene.turbid_domains();
        const auto parsed = parse_turbid_domain_request(request, config);
        pybind11::dict handle = pack(backend::compile_turbid_domain(store, parsed->request, sampler));
        const std::vector<uint64_t> ids = backend::sorted_keys(store.domain_index);
        commit(scene, std::move(store), ids);
        return handle;
    }

    static pybind11::dict extend(Scene& scene, const backend::TurbidDomainSampler& sampler, uint64_t domain_id,
                                 pybind11::dict config) {
        backend::TurbidDomainStorage store = scene.turbid_domains();
        const turbid::TurbidSamplingConfig parsed = parse_turbid_sampling_config(config);
        pybind11::dict handle = pack(backend::extend_turbid_samples(store, domain_id, parsed, sampler));
        const std::vector<uint64_t> ids = backend::sorted_keys(store.domain_index);
        commit(scene, std::move(store), ids);
        return handle;
    }

    static pybind11::list build_batch(Scene& scene, const backend::TurbidDomainSampler& sampler,
                                      pybind11::sequence descriptions, pybind11::object relations) {
        backend::TurbidDomainStorage store = scene.turbid_domains();
        ParsedTurbidDomainBatch batch = parse_turbid_domain_batch(descriptions, relations);
        const std::vector<backend::TurbidDomainHandle> handles = backend::compile_turbid_domain_batch(
            store, batch.request_views(), std::move(batch.relations), sampler);
        pybind11::list result;
        for (const backend::TurbidDomainHandle& h : handles) result.append(pack(h));
        commit(scene, std::move(store),
               backend::turbid_batch_domain_ids(handles, Offer::kCommitsRepeatedDomainOnce));
        return result;
    }

    static void set_commit_failure(Scene& scene, std::string stage) { scene.set_turbid_commit_failure(std::move(stage)); }

    static pybind11::dict residency(const Scene& scene) {
        return pack_turbid_residency(scene.turbid_residency_diagnostics());
    }

    static pybind11::dict relations(const Scene& scene) {
        return pack_turbid_scene_relations(scene.turbid_domains().relations);
    }

    static pybind11::dict samples(const Scene& scene, uint64_t domain_id) {
        return pack_turbid_leaf_area_samples(scene.turbid_domains().resident(domain_id).accepted);
    }

    static pybind11::dict revisions(const Scene& scene, uint64_t domain_id) {
        return pack(backend::make_turbid_domain_handle(scene.turbid_domains(), domain_id));
    }

    // The configuration is checked as a build would check it; the scene is not read.
    static uint32_t preflight(const Scene&, pybind11::dict config) {
        parse_turbid_sampling_config(config);
        return kTurbidMaxSampleBudget;
    }
};

template <class Offer, class = void>
struct SamplesOnDevice : std::false_type {};
template <class Offer>
struct SamplesOnDevice<Offer, std::void_t<typename Offer::Context>> : std::true_type {};

// A function that samples: the scene taken exclusively, the sampler made
// from the module's arguments, `extra` naming the arguments after them.
template <class Offer, class R, class... A, class... Extra>
void def_turbid_sampling_function(pybind11::module_& m, const std::string& name,
                                  R (*body)(typename Offer::Scene&, const backend::TurbidDomainSampler&, A...),
                                  const Extra&... extra) {
    namespace py = pybind11;
    using Scene = typename Offer::Scene;
    if constexpr (SamplesOnDevice<Offer>::value) {
        m.def(
            name.c_str(),
            [body](typename Offer::Context& context, Scene& scene, const std::string& artifact, A... a) -> R {
                backend::SceneChange use(scene.use_guard());
                return body(scene, Offer::sampler(context, artifact), std::forward<A>(a)...);
            },
            py::arg("context"), py::arg("scene"), py::arg("artifact"), extra...);
    } else {
        m.def(
            name.c_str(),
            [body](Scene& scene, A... a) -> R {
                backend::SceneChange use(scene.use_guard());
                return body(scene, Offer::sampler(), std::forward<A>(a)...);
            },
            py::arg("scene"), extra...);
    }
}

// TURBID_MAX_SAMPLE_BUDGET, then the unit's functions in order, named with
// the module's suffix.
template <class Offer>
void bind_turbid_domain_unit(pybind11::module_& m, const std::string& suffix) {
    namespace py = pybind11;
    using Unit = TurbidDomainUnit<Offer>;
    const auto name = [&](const char* stem) { return stem + suffix; };
    m.attr("TURBID_MAX_SAMPLE_BUDGET") = kTurbidMaxSampleBudget;
    m.def("_test_turbid_domain_id_exhaustion", &turbid_domain_id_exhaustion);
    m.def(name("_preflight_turbid_sampling_").c_str(), &Unit::preflight, py::arg("scene"), py::arg("config"));
    m.def(name("_set_turbid_commit_failure_").c_str(), guarded(&Unit::set_commit_failure), py::arg("scene"),
          py::arg("stage"), py::pos_only());
    m.def(name("_debug_turbid_residency_").c_str(), guarded(&Unit::residency), py::arg("scene"), py::pos_only());
    def_turbid_sampling_function<Offer>(m, name("_build_turbid_domains_"), &Unit::build_batch,
                                        py::arg("descriptions"), py::arg("scene_relations") = py::none());
    def_turbid_sampling_function<Offer>(m, name("_build_turbid_domain_"), &Unit::build, py::arg("request"),
                                        py::arg("config"));
    def_turbid_sampling_function<Offer>(m, name("_extend_turbid_samples_"), &Unit::extend, py::arg("domain_id"),
                                        py::arg("config"));
    m.def(name("_turbid_domain_revisions_").c_str(), guarded(&Unit::revisions), py::arg("scene"), py::arg("domain_id"),
          py::pos_only());
    m.def(name("_debug_turbid_domain_samples_").c_str(), guarded(&Unit::samples), py::arg("scene"),
          py::arg("domain_id"), py::pos_only());
    m.def(name("_debug_turbid_scene_relations_").c_str(), guarded(&Unit::relations), py::arg("scene"),
          py::pos_only());
}

}  // namespace tarn::bindings
